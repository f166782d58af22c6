#pragma once
// Builds small TIFF blocks (IFD0 with optional EXIF, GPS and interoperability directories) in
// either byte order, and JPEG files that carry them, for the metadata tests.
#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

class TiffBlockBuilder {
 public:
  enum Dir { kIfd0 = 0, kExif = 1, kGps = 2, kInterop = 3 };
  explicit TiffBlockBuilder(bool bigEndian) : fBigEndian(bigEndian) {}

  // Integer types (1 BYTE, 3 SHORT, 4 LONG, 6/8/9 signed, 7 UNDEFINED) take one number per value.
  void Add(Dir dir, uint16_t tag, uint16_t type, const std::vector<int64_t>& values);
  // Rationals (5, 10): numerator, denominator pairs.
  void AddRational(Dir dir, uint16_t tag, uint16_t type, const std::vector<std::pair<int64_t, int64_t>>& values);
  void AddAscii(Dir dir, uint16_t tag, const std::string& text);
  void AddBytes(Dir dir, uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& raw);

  // The block from its byte-order mark on; the sub-directory links are added as needed.
  std::vector<uint8_t> Build() const;

 private:
  struct Field {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> data;  // already in the block's byte order
  };
  void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) const;
  bool fBigEndian;
  std::vector<Field> fDirs[4];
};

// SOI, optional APP1 EXIF (the block), optional APP1 XMP (the packet), then the sections of a
// real baseline JPEG (its own SOI dropped, APP0 kept). An empty body gives a minimal scan.
std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& tiffBlock, const std::string& xmpPacket,
                              const std::vector<uint8_t>& body);
// A small real JPEG written by Qt at the given quality.
std::vector<uint8_t> QtJpeg(int width, int height, int quality);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tavtest
