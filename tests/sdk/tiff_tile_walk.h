/*
 * A small TIFF reader for tests that finds the main raw image's tiles without the DNG layer. Find
 * reads the byte order and the first IFD offset. Walk scans each IFD's entries with the bounded
 * U16, U32 and Values readers, then descends into SubIFDs until it finds an IFD with subfile type
 * 0 and matching tile lists.
 */
#pragma once
// Test helper: a tiny TIFF walk that finds the tiles of a DNG's main raw image (the first IFD
// with NewSubFileType 0 and tile offsets, looking through SubIFDs), to feed the codecs directly.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tifftest {

struct raw_tiles {
  uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0, bits = 0, compression = 0;
  std::vector<uint64_t> offsets, counts;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class tiff_walk {
 public:
  explicit tiff_walk(const std::vector<uint8_t>& d) : fD(d) {}

  bool Find(raw_tiles& out) {
    if (fD.size() < 8) return false;
    // "MM" marks big-endian TIFF; anything else is read as little-endian.
    fBig = fD[0] == 'M';
    return Walk(U32(4), out, 0);
  }

 private:
  uint32_t U16(uint64_t p) const {
    // Reads past the end give 0, so an offset pointing outside the file ends the walk instead of
    // reading out of bounds.
    if (p + 2 > fD.size()) return 0;
    return fBig ? (fD[p] << 8 | fD[p + 1]) : (fD[p + 1] << 8 | fD[p]);
  }
  uint32_t U32(uint64_t p) const {
    return fBig ? (U16(p) << 16 | U16(p + 2)) : (U16(p + 2) << 16 | U16(p));
  }
  // Values of one entry (SHORT or LONG), inline or out of line.
  std::vector<uint32_t> Values(uint64_t entry) const {
    const uint32_t type = U16(entry + 2), count = U32(entry + 4);
    const uint32_t size = type == 3 ? 2 : 4;
    // Following TIFF, values that fit in 4 bytes sit in the entry itself; larger ones are found
    // through the offset. Any type other than SHORT is read as 4-byte values.
    uint64_t p = (uint64_t)size * count <= 4 ? entry + 8 : U32(entry + 8);
    std::vector<uint32_t> v;
    // At most 100000 values are read, whatever count the entry claims.
    for (uint32_t i = 0; i < count && i < 100000; ++i) v.push_back(size == 2 ? U16(p + 2 * i) : U32(p + 4 * i));
    return v;
  }
  bool Walk(uint64_t ifd, raw_tiles& out, int depth) {
    // Depth above 4, a zero offset or one too short to hold a count stops the walk.
    if (depth > 4 || ifd == 0 || ifd + 2 > fD.size()) return false;
    const uint32_t n = U16(ifd);
    raw_tiles t;
    // With 1 as the default, an IFD without tag 254 is never taken as the main image.
    uint32_t subfile = 1;
    std::vector<uint32_t> subs;
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t e = ifd + 2 + 12ull * i;
      const uint32_t tag = U16(e);
      auto first = [&] { auto v = Values(e); return v.empty() ? 0u : v[0]; };
      switch (tag) {
        case 254: subfile = first(); break;
        case 256: t.width = first(); break;
        case 257: t.height = first(); break;
        case 258: t.bits = first(); break;
        case 259: t.compression = first(); break;
        case 322: t.tileWidth = first(); break;
        case 323: t.tileHeight = first(); break;
        case 324: for (uint32_t v : Values(e)) t.offsets.push_back(v); break;
        case 325: for (uint32_t v : Values(e)) t.counts.push_back(v); break;
        case 330: subs = Values(e); break;
        default: break;
      }
    }
    // Offsets and counts must be non-empty and equal in number before the tiles are returned.
    if (subfile == 0 && !t.offsets.empty() && t.offsets.size() == t.counts.size()) {
      out = t;
      return true;
    }
    for (uint32_t s : subs)
      if (Walk(s, out, depth + 1)) return true;
    return false;
  }

  const std::vector<uint8_t>& fD;
  bool fBig = false;
};

}  // namespace tifftest
