/*
 * Each read is checked against Contains before any copy. Memory reads copy from the viewed block,
 * and file reads use pread, which leaves the descriptor's file position unchanged.
 */
#include "metadata/query/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/regular_file.h"

namespace tav::meta {

bool ByteSource::ReadVector(uint64_t offset, size_t n, std::vector<uint8_t>& out) const {
  if (!Contains(offset, n)) return false;
  try {
    // Failing to allocate a large n returns false instead of throwing.
    out.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // When n is 0, Read is skipped, so an empty vector never has to give out a data pointer.
  return n == 0 || Read(offset, out.data(), n);
}

bool MemorySource::Read(uint64_t offset, void* out, size_t n) const {
  if (!Contains(offset, n)) return false;
  if (n) std::memcpy(out, fData + offset, n);
  return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  const int fd = tav::OpenRegularFile(path);
  if (fd < 0) return nullptr;
  // The size is taken once, at open, and every later read is bounded by it.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fFd); }

bool FileSource::Read(uint64_t offset, void* out, size_t n) const {
  if (!Contains(offset, n)) return false;
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t got = ::pread(fFd, p, n, static_cast<off_t>(offset));
    // A read interrupted by a signal retries the same range.
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank under us reads short: a failure, never a partial value.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace tav::meta
