/*
 * Keeps 24-bit pixels as blue, green and red bytes in rows of StrideFor(width) bytes, and converts
 * them to and from uncompressed BMP data. SaveToBMP writes a 14-byte file header and a 40-byte
 * info header, then the rows in their stored order. LoadFromBMP checks the headers and sizes, then
 * copies each row into a fresh SetSize buffer, reversing the row order for bottom-up files. The
 * file and TMemoryStream methods only move bytes in and out of these two.
 */
#include "platform/core/tbitmap.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/core/tmemorystream.h"

namespace {
// Writes the low `bytes` bytes of v, least significant first; 54 over four bytes becomes 36 00 00
// 00.
void PutLE(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
}  // namespace

void TBitmap::SetSize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  fWidth = width;
  fHeight = height;
  fStride = StrideFor(width);
  fBits.Reset(fStride * static_cast<size_t>(height));
}

void TBitmap::Fill(uint8_t b, uint8_t g, uint8_t r) {
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* row = ScanLine(y);
    for (int x = 0; x < fWidth; ++x) {
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
}

std::vector<uint8_t> TBitmap::SaveToBMP() const {
  const size_t pixels = fBits.size();
  std::vector<uint8_t> out(kFileHeader + kInfoHeader + pixels, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLE(out, 2, static_cast<uint32_t>(out.size()), 4);
  PutLE(out, 10, kFileHeader + kInfoHeader, 4);
  PutLE(out, 14, kInfoHeader, 4);
  PutLE(out, 18, static_cast<uint32_t>(fWidth), 4);
  PutLE(out, 22, static_cast<uint32_t>(fHeight), 4);
  PutLE(out, 26, 1, 2);
  PutLE(out, 28, 24, 2);
  PutLE(out, 34, static_cast<uint32_t>(pixels), 4);
  PutLE(out, 38, 2835, 4);  // 72 dpi
  PutLE(out, 42, 2835, 4);
  if (pixels) std::memcpy(out.data() + kFileHeader + kInfoHeader, fBits.data(), pixels);
  return out;
}

bool TBitmap::LoadFromBMP(const uint8_t* data, size_t size) {
  // Both headers must be present, so anything under 54 bytes is refused before any field is read.
  if (!data || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = GetLE(data + 10, 4);
  const uint32_t infoSize = GetLE(data + 14, 4);
  const int32_t width = static_cast<int32_t>(GetLE(data + 18, 4));
  const int32_t rawHeight = static_cast<int32_t>(GetLE(data + 22, 4));
  const uint32_t planes = GetLE(data + 26, 2);
  const uint32_t bits = GetLE(data + 28, 2);
  const uint32_t compression = GetLE(data + 30, 4);
  if (infoSize < kInfoHeader || planes != 1 || bits != 24 || compression != 0) return false;
  // INT32_MIN has no positive counterpart, so negating it for a top-down file would overflow.
  if (width < 0 || rawHeight == std::numeric_limits<int32_t>::min()) return false;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  // Refuse sizes whose pixel memory would overflow or exceed the data.
  if (width > (1 << 20) || height > (1 << 20)) return false;
  const size_t stride = StrideFor(width);
  // Computed in 64 bits so that the product of the two bounded values cannot wrap before it is
  // compared.
  const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  // offset is checked first so that size - offset cannot underflow; then all rows must fit between
  // offset and the end of the data.
  if (offset > size || need > size - offset) return false;
  // SetSize runs only after every check has passed, so a refused file leaves the bitmap as it was.
  SetSize(width, height);
  for (int32_t r = 0; r < height; ++r) {
    // File row r: bottom-up files start with the bottom row.
    const uint8_t* src = data + offset + static_cast<size_t>(r) * stride;
    // For a bottom-up file of height 4, file row 0 lands in ScanLine(3) and file row 3 in
    // ScanLine(0).
    const int y = topDown ? r : height - 1 - r;
    std::memcpy(ScanLine(y), src, stride);
  }
  return true;
}

bool TBitmap::SaveToFile(const char* path) const {
  const std::vector<uint8_t> bmp = SaveToBMP();
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
  // fclose runs even after a short write, and its own result counts too, since buffered bytes are
  // flushed there.
  return std::fclose(f) == 0 && ok;
}

bool TBitmap::LoadFromFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return LoadFromBMP(data.data(), data.size());
}

void TBitmap::SaveToStream(TMemoryStream& stream) const {
  const std::vector<uint8_t> bmp = SaveToBMP();
  stream.WriteBuffer(bmp.data(), static_cast<int64_t>(bmp.size()));
}

bool TBitmap::LoadFromStream(TMemoryStream& stream) {
  const int64_t at = stream.Position();
  const int64_t avail = stream.Size() - at;
  if (avail <= 0) return false;
  // Parsing into a separate bitmap leaves this one untouched when the stream's data is refused.
  TBitmap loaded;
  if (!loaded.LoadFromBMP(stream.Memory() + at, static_cast<size_t>(avail))) return false;
  // Bytes 2 to 5 hold the BMP's own size, little endian; LoadFromBMP has already ensured at least
  // 54 bytes.
  const uint32_t fileSize = static_cast<uint32_t>(stream.Memory()[at + 2]) | (static_cast<uint32_t>(stream.Memory()[at + 3]) << 8) |
                            (static_cast<uint32_t>(stream.Memory()[at + 4]) << 16) |
                            (static_cast<uint32_t>(stream.Memory()[at + 5]) << 24);
  // The position moves by that size but never past the end: 100 bytes left and a header claiming
  // 120 move it by 100.
  stream.SetPosition(at + std::min<int64_t>(avail, fileSize));
  *this = std::move(loaded);
  return true;
}
