#pragma once
// Small TIFF files written by the tests: through libtiff for every layout it writes (strips or
// tiles, planes, depths, codecs, pages), and byte by byte for headers libtiff would never write.
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavtest {

struct TiffShape {
  uint32_t width = 37, height = 23;
  uint16_t bits = 8, samples = 3, photometric = PHOTOMETRIC_RGB;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  int alpha = -1;              // EXTRASAMPLE_ASSOCALPHA / UNASSALPHA / UNSPECIFIED for the last sample, -1 none
  uint32_t tile = 0;           // tile side (a multiple of 16); 0: strips
  uint32_t rowsPerStrip = 5;   // 0: one strip
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t orientation = 0;    // 0: no tag
  uint16_t subsampling = 1;    // YCbCr, uncompressed: 1 or 2 in both directions
  bool bigEndian = false;
  bool bigTiff = false;
  bool zeros = false;          // every sample 0
  uint32_t pages = 1;          // later pages are half the size
};

// The value of sample s of pixel (x, y) as written, bits deep. Colours of associated alpha stay
// at or below the alpha; a palette index spans every entry.
inline uint32_t TiffSample(const TiffShape& t, uint32_t x, uint32_t y, int s) {
  if (t.zeros) return 0;
  const uint32_t top = t.bits >= 32 ? 0xFFFFFFFFu : (1u << t.bits) - 1;
  auto spread = [&](uint32_t v8, uint32_t low) -> uint32_t {
    if (t.bits <= 8) return v8 >> (8 - t.bits);
    return (v8 << (t.bits - 8)) | (low & ((1u << (t.bits - 8)) - 1));
  };
  const bool isAlpha = t.alpha >= 0 && s == t.samples - 1;
  if (isAlpha) {
    const uint32_t a8 = (x % 5 == 0) ? 255 : (y % 7 == 0) ? 0 : (x * 11 + y * 3) & 0xFF;
    return spread(a8, x * 3 + y);
  }
  const uint32_t v8 = (x * 7 + y * 13 + static_cast<uint32_t>(s) * 50 + ((x * y) % 17) * 3) & 0xFF;
  uint32_t v = spread(v8, x * 31 + y * 5);
  if (t.alpha == EXTRASAMPLE_ASSOCALPHA) v = static_cast<uint32_t>(uint64_t{v} * TiffSample(t, x, y, t.samples - 1) / top);
  return v;
}

// The palette entry i of n, 16 bits a channel.
inline void TiffPaletteEntry(uint32_t i, uint32_t n, uint16_t& r, uint16_t& g, uint16_t& b) {
  r = static_cast<uint16_t>(uint64_t{i} * 65535 / (n - 1));
  g = static_cast<uint16_t>(65535 - r);
  b = static_cast<uint16_t>(uint64_t{(i * 37) % n} * 65535 / (n - 1));
}

inline void PutTiffSample(uint8_t* row, size_t i, int bits, uint32_t v) {
  if (bits == 8) {
    row[i] = static_cast<uint8_t>(v);
  } else if (bits == 16) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(row + 2 * i, &w, 2);
  } else if (bits == 32) {
    std::memcpy(row + 4 * i, &v, 4);
  } else {
    for (int b = 0; b < bits; ++b) {
      const size_t bit = i * static_cast<size_t>(bits) + static_cast<size_t>(b);
      if (v >> (bits - 1 - b) & 1) row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
}

// Writes the shape's pages; false when libtiff refuses it.
inline bool WriteTiff(const std::string& path, const TiffShape& shape) {
  std::string mode = "w";
  mode += shape.bigEndian ? "b" : "l";
  if (shape.bigTiff) mode += "8";
  TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
  if (!tif) return false;
  bool ok = true;
  for (uint32_t page = 0; page < shape.pages && ok; ++page) {
    TiffShape t = shape;
    t.width = std::max(1u, shape.width >> page);
    t.height = std::max(1u, shape.height >> page);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, t.format);
    if (t.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    if (t.alpha >= 0) {
      const uint16_t extra = static_cast<uint16_t>(t.alpha);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (t.photometric == PHOTOMETRIC_PALETTE) {
      const uint32_t n = 1u << t.bits;
      std::vector<uint16_t> r(n), g(n), b(n);
      for (uint32_t i = 0; i < n; ++i) TiffPaletteEntry(i, n, r[i], g[i], b[i]);
      TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const bool ycbcr = t.photometric == PHOTOMETRIC_YCBCR;
    if (ycbcr && t.compression == COMPRESSION_JPEG) {
      TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // RGB rows in, YCbCr stored
    } else if (ycbcr) {
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, t.subsampling, t.subsampling);
    }
    if (t.tile) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip ? t.rowsPerStrip : t.height);
    }
    const bool separate = t.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? t.samples : 1;
    const int perPixel = separate ? 1 : t.samples;
    // One row of plane p from x0, n pixels wide.
    auto fill = [&](uint8_t* row, uint32_t y, uint32_t x0, uint32_t n, int p) {
      if (ycbcr && t.subsampling == 2 && t.compression != COMPRESSION_JPEG) return;  // written below
      for (uint32_t x = 0; x < n; ++x)
        for (int c = 0; c < perPixel; ++c) {
          const uint32_t px = x0 + x;
          const uint32_t v = px < t.width && y < t.height ? TiffSample(t, px, y, separate ? p : c) : 0;
          PutTiffSample(row, size_t{x} * perPixel + c, t.bits, v);
        }
    };
    if (ycbcr && t.subsampling == 2 && t.compression != COMPRESSION_JPEG) {
      // Blocks of 2x2 luma samples and one pair of chroma samples, a strip of two rows at a time.
      std::vector<uint8_t> strip;
      for (uint32_t y = 0; y < t.height; y += 2)
        for (uint32_t x = 0; x < t.width; x += 2) {
          for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) strip.push_back(static_cast<uint8_t>(TiffSample(t, x + dx, y + dy, 0)));
          strip.push_back(static_cast<uint8_t>(TiffSample(t, x, y, 1)));
          strip.push_back(static_cast<uint8_t>(TiffSample(t, x, y, 2)));
        }
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.height + (t.height & 1));
      ok = TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    } else if (t.tile) {
      std::vector<uint8_t> buf(static_cast<size_t>(TIFFTileSize(tif)));
      const size_t rowBytes = static_cast<size_t>(TIFFTileRowSize(tif));
      for (int p = 0; p < planes && ok; ++p)
        for (uint32_t y0 = 0; y0 < t.height && ok; y0 += t.tile)
          for (uint32_t x0 = 0; x0 < t.width && ok; x0 += t.tile) {
            std::fill(buf.begin(), buf.end(), 0);
            for (uint32_t r = 0; r < t.tile; ++r) fill(buf.data() + r * rowBytes, y0 + r, x0, t.tile, p);
            ok = TIFFWriteTile(tif, buf.data(), x0, y0, 0, static_cast<uint16_t>(p)) >= 0;
          }
    } else {
      std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
      for (int p = 0; p < planes && ok; ++p)
        for (uint32_t y = 0; y < t.height && ok; ++y) {
          std::fill(row.begin(), row.end(), 0);
          fill(row.data(), y, 0, t.width, p);
          ok = TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p)) >= 0;
        }
    }
    if (ok) ok = TIFFWriteDirectory(tif) != 0;
  }
  TIFFClose(tif);
  return ok;
}

// A little-endian classic TIFF built byte by byte: a header, one directory of the given entries
// (values that do not fit in four bytes follow it), then data. An entry value of kAtData stands
// for the offset of the data.
struct RawTiffEntry {
  uint16_t tag, type;  // type 3 SHORT or 4 LONG
  uint32_t count;
  std::vector<uint32_t> values;  // empty: count is still claimed, nothing follows
};
constexpr uint32_t kAtData = 0xFFFFFFF0u;

inline std::string RawTiff(const std::vector<RawTiffEntry>& entries, const std::string& data, uint32_t ifdAt = 8) {
  auto u16 = [](std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  const uint32_t ifdBytes = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  uint32_t outside = 0;
  for (const RawTiffEntry& e : entries) {
    const uint32_t bytes = static_cast<uint32_t>(e.values.size()) * (e.type == 3 ? 2 : 4);
    if (bytes > 4) outside += bytes;
  }
  const uint32_t dataAt = 8 + ifdBytes + outside;
  std::string head = "II";
  u16(head, 42);
  u32(head, ifdAt);
  std::string ifd, extra;
  u16(ifd, static_cast<uint32_t>(entries.size()));
  for (const RawTiffEntry& e : entries) {
    u16(ifd, e.tag), u16(ifd, e.type), u32(ifd, e.count);
    std::string v;
    for (uint32_t value : e.values) {
      const uint32_t real = value == kAtData ? dataAt : value;
      e.type == 3 ? u16(v, real) : u32(v, real);
    }
    if (v.size() > 4) {
      u32(ifd, 8 + ifdBytes + static_cast<uint32_t>(extra.size()));
      extra += v;
    } else {
      v.resize(4, '\0');
      ifd += v;
    }
  }
  u32(ifd, 0);
  return head + ifd + extra + data;
}

}  // namespace tavtest
