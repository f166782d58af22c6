/*
 * Holds a growable byte vector with a read/write position capped at 2^40. Read and Write work at
 * the position and advance it, and Write grows the data with zero bytes. ReadBuffer and
 * WriteBuffer throw on a short transfer. Seek clamps the position but never resizes, so the
 * position can lie past the end, where Read returns 0.
 */
#include "platform/core/tmemorystream.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/core/class_errors.h"
#include "platform/core/file_bytes.h"

namespace {
// Streams stay well inside what a size_t and the address space can hold.
constexpr int64_t kMaxStreamSize = int64_t(1) << 40;
}  // namespace

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || fPosition >= Size()) return 0;
  const int64_t n = std::min(count, Size() - fPosition);
  std::memcpy(buffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Testing fPosition against kMaxStreamSize - count keeps the sum below from overflowing.
  if (count > kMaxStreamSize || fPosition > kMaxStreamSize - count) return 0;
  const int64_t end = fPosition + count;
  // For example, with a size of 10 and a position of 20, writing 4 bytes gives a size of 24, and
  // bytes 10..19 are zero.
  if (end > Size()) fData.resize(static_cast<size_t>(end), 0);
  std::memmove(fData.data() + fPosition, buffer, static_cast<size_t>(count));
  fPosition = end;
  return count;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TMemoryStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = fPosition;
  if (origin == TSeekOrigin::soEnd) base = Size();
  int64_t target;
  // An overflowing sum clamps toward the side the offset points to instead of wrapping.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : kMaxStreamSize;
  if (target < 0) target = 0;
  if (target > kMaxStreamSize) target = kMaxStreamSize;
  fPosition = target;
  return fPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  if (size > kMaxStreamSize) throw EWriteError("Out of memory while expanding memory stream");
  fData.resize(static_cast<size_t>(size), 0);
  if (fPosition > size) fPosition = size;
}

void TMemoryStream::Clear() {
  fData.clear();
  fData.shrink_to_fit();
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!tav::ReadFileBytes(path, bytes))
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  fData = std::move(bytes);
  fPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  if (!tav::WriteFileBytes(path, fData.data(), fData.size()))
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
}

void TMemoryStream::LoadFromStream(TMemoryStream& other) {
  if (&other == this) {
    fPosition = 0;
    return;
  }
  fData = other.fData;
  fPosition = 0;
  // The whole of other is copied whatever its position, and other then ends at its end.
  other.fPosition = other.Size();
}

void TMemoryStream::SaveToStream(TMemoryStream& other) const {
  if (&other == this) return;
  other.WriteBuffer(fData.data(), Size());
}

int64_t TMemoryStream::CopyFrom(TMemoryStream& other, int64_t count) {
  if (&other == this) throw EStreamError("Stream copy onto itself");
  // A count of 0 means the whole source from its start, not nothing.
  if (count == 0) {
    other.fPosition = 0;
    count = other.Size();
  }
  if (count < 0 || other.fPosition > other.Size() || count > other.Size() - other.fPosition)
    throw EReadError("Stream read error");
  const int64_t at = other.fPosition;
  WriteBuffer(other.fData.data() + at, count);
  other.fPosition += count;
  return count;
}
