/*
 * Builds synthetic metadata inputs for the tests. TiffBlockBuilder collects fields per directory,
 * already encoded in the chosen byte order, and Build lays the directories out as one TIFF block,
 * with the IFD0 and Exif pointer tags filled in with offsets. MakeJpeg places such a block and/or
 * an XMP packet as APP1 segments right after the SOI marker of a real JPEG, which QtJpeg generates
 * when none is given. ReadFile and WriteFile move whole files as raw bytes.
 */
#include "tests/metadata/exif_fixture.h"

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <iterator>

namespace tavtest {

namespace {
// Byte size of one value of each TIFF field type, indexed by type code: BYTE 1, ASCII 1, SHORT 2,
// LONG 4, RATIONAL 8, SBYTE 1, UNDEFINED 1, SSHORT 2, SLONG 4, SRATIONAL 8, FLOAT 4, DOUBLE 8.
// Index 0 is not a type.
constexpr uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
}

// Writes the low `bytes` bytes of v, most significant first when big-endian. For example, 42 in 2
// bytes gives 00 2A big-endian and 2A 00 little-endian.
void TiffBlockBuilder::Put(std::vector<uint8_t>& out, uint64_t v, int bytes) const {
  for (int i = 0; i < bytes; ++i) {
    const int shift = fBigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void TiffBlockBuilder::Add(Dir dir, uint16_t tag, uint16_t type, const std::vector<int64_t>& values) {
  Field f{tag, type, static_cast<uint32_t>(values.size()), {}};
  // Negative values wrap to two's complement and are then truncated, so -1 as an SSHORT becomes FF
  // FF.
  for (int64_t v : values) Put(f.data, static_cast<uint64_t>(v), static_cast<int>(kTypeBytes[type]));
  fDirs[dir].push_back(f);
}

void TiffBlockBuilder::AddRational(Dir dir, uint16_t tag, uint16_t type,
                                   const std::vector<std::pair<int64_t, int64_t>>& values) {
  Field f{tag, type, static_cast<uint32_t>(values.size()), {}};
  // Each rational is a 4-byte numerator followed by a 4-byte denominator, both in the builder's
  // byte order.
  for (auto [n, d] : values) {
    Put(f.data, static_cast<uint64_t>(n), 4);
    Put(f.data, static_cast<uint64_t>(d), 4);
  }
  fDirs[dir].push_back(f);
}

void TiffBlockBuilder::AddAscii(Dir dir, uint16_t tag, const std::string& text) {
  // The count includes the terminating NUL, so "abc" is stored with count 4.
  Field f{tag, 2, static_cast<uint32_t>(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
  f.data.push_back(0);
  fDirs[dir].push_back(f);
}

void TiffBlockBuilder::AddBytes(Dir dir, uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& raw) {
  // The raw bytes are stored as given, and count is not checked against their length.
  fDirs[dir].push_back(Field{tag, type, count, raw});
}

std::vector<uint8_t> TiffBlockBuilder::Build() const {
  // Works on copies because Build is const and must append the pointer fields.
  std::vector<Field> dirs[4] = {fDirs[0], fDirs[1], fDirs[2], fDirs[3]};
  // Links to the sub-directories, patched with their offsets below.
  const bool hasInterop = !dirs[kInterop].empty();
  // The Interop directory is reachable only through the Exif directory, so its presence forces an
  // Exif directory even when that has no fields of its own.
  const bool hasExif = !dirs[kExif].empty() || hasInterop;
  const bool hasGps = !dirs[kGps].empty();
  auto link = [&](int in, uint16_t tag) {
    dirs[in].push_back(Field{tag, 4, 1, std::vector<uint8_t>(4, 0)});
    return dirs[in].size() - 1;
  };
  size_t exifLink = 0, gpsLink = 0, interopLink = 0;
  // These are the standard pointer tags: 34665 for the Exif IFD, 34853 for GPS and 40965 for
  // Interop. Each is a LONG with a zero placeholder.
  if (hasExif) exifLink = link(kIfd0, 34665);
  if (hasGps) gpsLink = link(kIfd0, 34853);
  if (hasInterop) interopLink = link(kExif, 40965);

  // Layout: header, then each present directory followed by its out-of-line values.
  uint32_t dirOffset[4] = {};
  // The first directory starts at 8, just past the header. Each directory takes 2 + 12 per entry +
  // 4 bytes, plus any values over 4 bytes padded to even length. For example, an IFD0 with two
  // inline fields spans 8..37, so the next directory starts at 38.
  uint32_t at = 8;
  for (int d = 0; d < 4; ++d) {
    // IFD0 is always written, even when it is empty.
    if (d != kIfd0 && dirs[d].empty()) continue;
    dirOffset[d] = at;
    at += 2 + 12 * static_cast<uint32_t>(dirs[d].size()) + 4;
    for (const auto& f : dirs[d])
      if (f.data.size() > 4) at += static_cast<uint32_t>((f.data.size() + 1) & ~size_t(1));
  }
  auto patch = [&](int d, size_t index, uint32_t value) {
    std::vector<uint8_t> v;
    Put(v, value, 4);
    dirs[d][index].data = v;
  };
  // Patching after the layout is consistent because the pointer entries were added first and
  // already counted. Their 4-byte values stay inline.
  if (hasExif) patch(kIfd0, exifLink, dirOffset[kExif]);
  if (hasGps) patch(kIfd0, gpsLink, dirOffset[kGps]);
  if (hasInterop) patch(kExif, interopLink, dirOffset[kInterop]);

  std::vector<uint8_t> out;
  out.push_back(fBigEndian ? 'M' : 'I');
  out.push_back(fBigEndian ? 'M' : 'I');
  Put(out, 42, 2);
  Put(out, dirOffset[kIfd0], 4);
  for (int d = 0; d < 4; ++d) {
    if (d != kIfd0 && dirs[d].empty()) continue;
    // Out-of-line values start right after this directory's entry table, matching the layout pass
    // above.
    uint32_t data = dirOffset[d] + 2 + 12 * static_cast<uint32_t>(dirs[d].size()) + 4;
    Put(out, dirs[d].size(), 2);
    std::vector<uint8_t> values;
    for (const auto& f : dirs[d]) {
      Put(out, f.tag, 2);
      Put(out, f.type, 2);
      Put(out, f.count, 4);
      // Values of 4 bytes or fewer sit in the entry itself, zero-padded on the right.
      if (f.data.size() <= 4) {
        std::vector<uint8_t> v = f.data;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        Put(out, data, 4);
        values.insert(values.end(), f.data.begin(), f.data.end());
        if (f.data.size() & 1) values.push_back(0);
        data += static_cast<uint32_t>((f.data.size() + 1) & ~size_t(1));
      }
    }
    Put(out, 0, 4);  // no next directory
    out.insert(out.end(), values.begin(), values.end());
  }
  return out;
}

std::vector<uint8_t> QtJpeg(int width, int height, int quality) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> MakeJpeg(const std::vector<uint8_t>& tiffBlock, const std::string& xmpPacket,
                              const std::vector<uint8_t>& body) {
  // The body must start with the SOI marker, because its first two bytes are dropped and replaced
  // by the one written here.
  std::vector<uint8_t> real = body.empty() ? QtJpeg(16, 8, 90) : body;
  std::vector<uint8_t> out = {0xFF, 0xD8};
  auto section = [&](const std::string& head, const std::vector<uint8_t>& payload) {
    // The APP1 length counts its own two bytes, the identifier and the payload, stored big-endian.
    const size_t len = 2 + head.size() + payload.size();
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
  };
  if (!tiffBlock.empty()) section(std::string("Exif\0\0", 6), tiffBlock);
  if (!xmpPacket.empty())
    section(std::string("http://ns.adobe.com/xap/1.0/\0", 29), std::vector<uint8_t>(xmpPacket.begin(), xmpPacket.end()));
  // The new segments come before all of the body's own segments.
  out.insert(out.end(), real.begin() + 2, real.end());
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tavtest
