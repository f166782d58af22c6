#include "sdk/negative/dng_read_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_memory_stream.h"
#include "sdk/codecs/dng_baseline_jpeg_encoder.h"
#include "sdk/codecs/dng_deflate_tile.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/tiff/dng_ifd.h"
#include "tests/sdk/oversized_dng.h"

namespace {

// One synthetic raw directory: its fields, its chunk bytes in a memory stream, and the samples
// the reader must give back.
struct Layout {
  const char* name;
  uint32 width, height, spp, bits;
  uint32 tileW, tileL;  // tileW 0: strips of tileL rows
  bool planar;
  uint32 compression;
  bool bigEndian;
  uint32 predictor = 1;
  bool ljpegHalfWidth = false;  // lossless JPEG frame of two components at half the tile width
  bool isFloat = false;
};

uint16 Sample(const Layout& L, uint32 r, uint32 c, uint32 p) {
  const uint32 max = L.bits >= 16 ? 0xFFFF : (1u << L.bits) - 1;
  return uint16((r * 131 + c * 17 + p * 1000 + ((r * c) % 7) * 211) % (max + 1));
}

real32 FloatSample(uint32 r, uint32 c, uint32 p) { return real32(r) * 0.25f - real32(c) * 0.125f + real32(p); }

void PackMSB(const std::vector<uint16>& s, uint32 rows, uint32 rowSamples, uint32 bits, std::vector<uint8>& out) {
  for (uint32 r = 0; r < rows; ++r) {
    uint64 acc = 0;
    uint32 n = 0;
    for (uint32 i = 0; i < rowSamples; ++i) {
      acc = acc << bits | s[size_t(r) * rowSamples + i];
      n += bits;
      while (n >= 8) {
        out.push_back(uint8(acc >> (n - 8)));
        n -= 8;
      }
    }
    if (n) out.push_back(uint8(acc << (8 - n)));
  }
}

struct Fixture {
  dng_ifd ifd;
  dng_memory_stream stream{gDefaultDNGMemoryAllocator};
};

// The directory fields of an image's shape; tileW 0: strips of tileL rows.
void SetShape(dng_ifd& ifd, uint32 width, uint32 height, uint32 spp, uint32 bits, bool isFloat, uint32 compression,
              uint32 tileW, uint32 tileL) {
  ifd.fImageWidth = width;
  ifd.fImageLength = height;
  ifd.fSamplesPerPixel = spp;
  for (uint32 s = 0; s < spp; ++s) {
    ifd.fBitsPerSample[s] = bits;
    ifd.fSampleFormat[s] = isFloat ? 3 : 1;
  }
  ifd.fCompression = compression;
  ifd.fUsesTiles = tileW != 0;
  ifd.fUsesStrips = !ifd.fUsesTiles;
  ifd.fTileWidth = tileW ? tileW : width;
  ifd.fTileLength = tileL;
  ifd.fRowsPerStrip = tileL;
}

// Writes the chunks of L into f; tiles are padded by repeating their last column and row.
void Build(const Layout& L, Fixture& f) {
  dng_ifd& ifd = f.ifd;
  SetShape(ifd, L.width, L.height, L.spp, L.bits, L.isFloat, L.compression, L.tileW, L.tileL);
  ifd.fPredictor = L.predictor;
  ifd.fPlanarConfiguration = L.planar ? 2 : 1;
  const bool tiles = L.tileW != 0;
  const uint32 tw = ifd.fTileWidth, tl = L.tileL;
  const uint32 across = (L.width + tw - 1) / tw, down = (L.height + tl - 1) / tl;
  const uint32 planesPerChunk = L.planar ? 1 : L.spp, planeSets = L.planar ? L.spp : 1;
  f.stream.SetBigEndian(L.bigEndian);
  f.stream.Put_uint32(0xDEADBEEF);  // chunks never start at 0
  for (uint32 ps = 0; ps < planeSets; ++ps)
    for (uint32 ty = 0; ty < down; ++ty)
      for (uint32 tx = 0; tx < across; ++tx) {
        const uint32 rows = tiles ? tl : std::min(tl, L.height - ty * tl);
        const uint32 rowSamples = tw * planesPerChunk;
        std::vector<uint16> s(size_t(rows) * rowSamples);
        std::vector<real32> fs(s.size());
        for (uint32 r = 0; r < rows; ++r)
          for (uint32 c = 0; c < tw; ++c)
            for (uint32 p = 0; p < planesPerChunk; ++p) {
              const uint32 ir = std::min(ty * tl + r, L.height - 1), ic = std::min(tx * tw + c, L.width - 1);
              const uint32 plane = L.planar ? ps : p;
              s[size_t(r) * rowSamples + c * planesPerChunk + p] = Sample(L, ir, ic, plane);
              fs[size_t(r) * rowSamples + c * planesPerChunk + p] = FloatSample(ir, ic, plane);
            }
        std::vector<uint8> bytes;
        if (L.compression == 1 && L.isFloat) {
          dng_memory_stream tmp(gDefaultDNGMemoryAllocator);
          tmp.SetBigEndian(L.bigEndian);
          for (real32 v : fs) tmp.Put_real32(v);
          tmp.Flush();
          bytes.resize(size_t(tmp.Length()));
          tmp.SetReadPosition(0);
          tmp.Get(bytes.data(), bytes.size());
        } else if (L.compression == 1 && L.bits == 16) {
          for (uint16 v : s) {
            bytes.push_back(uint8(L.bigEndian ? v >> 8 : v));
            bytes.push_back(uint8(L.bigEndian ? v : v >> 8));
          }
        } else if (L.compression == 1 && L.bits == 8) {
          for (uint16 v : s) bytes.push_back(uint8(v));
        } else if (L.compression == 1) {
          PackMSB(s, rows, rowSamples, L.bits, bytes);
        } else if (L.compression == 7) {
          const uint32 comps = L.ljpegHalfWidth ? 2 : planesPerChunk;
          dng_lossless_jpeg_encoder enc(rowSamples / comps, rows, comps, L.bits);
          enc.Encode(s.data(), rowSamples, bytes);
        } else if (L.compression == 8) {
          dng_deflate_layout d;
          d.fRows = rows;
          d.fCols = tw;
          d.fPlanes = planesPerChunk;
          d.fBitsPerSample = L.bits;
          d.fIsFloat = L.isFloat;
          d.fBigEndian = L.bigEndian;
          d.fPredictor = L.predictor;
          if (L.isFloat) {
            EncodeDeflateTile(fs.data(), rowSamples * 4, d, bytes);
          } else if (L.bits == 8) {
            std::vector<uint8> b8(s.begin(), s.end());
            EncodeDeflateTile(b8.data(), rowSamples, d, bytes);
          } else {
            EncodeDeflateTile(s.data(), rowSamples * 2, d, bytes);
          }
        }
        ifd.fTileOffset.push_back(f.stream.Position());
        ifd.fTileByteCount.push_back(bytes.size());
        f.stream.Put(bytes.data(), bytes.size());
      }
  f.stream.Flush();
}

void ExpectImage(const Layout& L, const dng_image& img) {
  dng_const_tile_buffer t(img, img.Bounds());
  uint32 bad = 0;
  for (uint32 p = 0; p < L.spp; ++p)
    for (uint32 r = 0; r < L.height; ++r)
      for (uint32 c = 0; c < L.width; ++c) {
        const bool ok = L.isFloat ? *t.ConstPixel_real32(int32(r), int32(c), p) == FloatSample(r, c, p)
                                  : *t.ConstPixel_uint16(int32(r), int32(c), p) == Sample(L, r, c, p);
        if (!ok && bad++ < 3) ADD_FAILURE() << L.name << " differs at plane " << p << " row " << r << " col " << c;
      }
  EXPECT_EQ(bad, 0u) << L.name;
}

void ReadAndExpect(const Layout& L, uint32 threads) {
  Fixture f;
  Build(L, f);
  dng_host host;
  dng_read_image reader;
  reader.SetThreadCount(threads);
  dng_simple_image img(f.ifd.Bounds(), L.spp, dng_read_image::ImagePixelType(f.ifd), gDefaultDNGMemoryAllocator);
  reader.Read(host, f.ifd, f.stream, img);
  ExpectImage(L, img);
}

const Layout kLayouts[] = {
    {"16-bit strips LE", 37, 23, 1, 16, 0, 7, false, 1, false},
    {"16-bit strips BE", 37, 23, 1, 16, 0, 7, false, 1, true},
    {"8-bit strip", 33, 9, 1, 8, 0, 9, false, 1, false},
    {"10-bit packed", 35, 11, 1, 10, 0, 4, false, 1, true},
    {"12-bit packed", 35, 11, 1, 12, 0, 4, false, 1, false},
    {"14-bit packed", 35, 11, 1, 14, 0, 4, false, 1, true},
    {"12-bit packed tiles", 37, 21, 1, 12, 16, 16, false, 1, true},
    {"16-bit tiles 3 samples", 37, 21, 3, 16, 16, 16, false, 1, false},
    {"16-bit planar strips", 19, 13, 3, 16, 0, 5, true, 1, false},
    {"float strips", 17, 6, 1, 32, 0, 4, false, 1, true, 1, false, true},
    {"ljpeg tiles", 70, 45, 1, 12, 32, 16, false, 7, false},
    {"ljpeg tiles two components", 70, 45, 1, 14, 32, 16, false, 7, false, 1, true},
    {"ljpeg strips short last", 40, 30, 1, 16, 0, 8, false, 7, false},
    {"ljpeg 3 components", 30, 20, 3, 12, 16, 16, false, 7, false},
    {"ljpeg 2 samples planar", 30, 20, 2, 10, 0, 20, true, 7, false},
    {"deflate 16-bit predictor 2", 37, 21, 1, 16, 16, 16, false, 8, true, 2},
    {"deflate 8-bit 3 samples", 37, 21, 3, 8, 16, 16, false, 8, false, 2},
    {"deflate float x2", 40, 20, 1, 32, 16, 16, false, 8, false, 34894, false, true},
    {"deflate 16-bit x2", 40, 20, 2, 16, 16, 16, false, 8, false, 34892},
};

TEST(DngReadImage, EveryLayoutGivesBackItsSamples) {
  for (const Layout& L : kLayouts) {
    SCOPED_TRACE(L.name);
    try {
      ReadAndExpect(L, 1);
      ReadAndExpect(L, 4);
    } catch (const dng_exception& e) {
      ADD_FAILURE() << L.name << ": error " << e.ErrorCode();
    }
  }
}

int ReadError(Fixture& f, uint32 planes = 1) {
  try {
    dng_host host;
    dng_read_image reader;
    reader.CheckLayout(f.ifd, f.stream);
    dng_simple_image img(f.ifd.Bounds(), planes, ttShort, gDefaultDNGMemoryAllocator);
    reader.Read(host, f.ifd, f.stream, img);
  } catch (const dng_exception& e) {
    return e.ErrorCode();
  }
  return 0;
}

TEST(DngReadImage, DamagedDirectoriesAreBadFormat) {
  const Layout base = {"base", 40, 30, 1, 16, 16, 16, false, 7, false};
  const struct {
    const char* name;
    std::function<void(Fixture&)> damage;
  } cases[] = {
      {"offset past the end", [](Fixture& f) { f.ifd.fTileOffset[1] = f.stream.Length() + 10; }},
      {"count past the end", [](Fixture& f) { f.ifd.fTileByteCount[2] = f.stream.Length(); }},
      {"missing offsets", [](Fixture& f) { f.ifd.fTileOffset.pop_back(); }},
      {"zero byte count", [](Fixture& f) { f.ifd.fTileByteCount[0] = 0; }},
      {"huge image, little data", [](Fixture& f) { f.ifd.fImageWidth = f.ifd.fImageLength = 250000; }},
      {"17 bits", [](Fixture& f) { f.ifd.fBitsPerSample[0] = 17; }},
      {"unknown compression", [](Fixture& f) { f.ifd.fCompression = 5; }},
      {"zero tile width", [](Fixture& f) { f.ifd.fTileWidth = 0; }},
      {"garbage lossless data", [](Fixture& f) {
         f.stream.SetWritePosition(f.ifd.fTileOffset[0] + 2);
         for (int i = 0; i < 40; ++i) f.stream.Put_uint8(uint8(i * 37));
         f.stream.Flush();
       }},
      {"cut lossless data", [](Fixture& f) { f.ifd.fTileByteCount[3] /= 3; }},
      {"tile of the wrong shape", [](Fixture& f) { f.ifd.fTileLength = 8; }},
  };
  for (const auto& c : cases) {
    Fixture f;
    Build(base, f);
    c.damage(f);
    EXPECT_EQ(ReadError(f), dng_error_bad_format) << c.name;
  }
  Fixture f;
  Build({"short strip", 40, 30, 1, 12, 0, 8, false, 1, false}, f);
  f.ifd.fTileByteCount.back() -= 1;
  EXPECT_EQ(ReadError(f), dng_error_bad_format);
}

// A directory that claims a size: its chunks all start at the same place in a stream of zero bytes,
// so only the layout check can tell a good claim from a false one (nothing is decoded or allocated).
struct Claim {
  const char* name;
  uint32 width, height, spp, bits;
  bool isFloat;
  uint32 tileW, tileL;  // tileW 0: strips of tileL rows
  uint32 compression;
  std::vector<uint64> counts;  // bytes per chunk; the last one repeats
  bool refused;
};

bool LayoutRefused(const Claim& c) {
  Fixture f;
  dng_ifd& ifd = f.ifd;
  SetShape(ifd, c.width, c.height, c.spp, c.bits, c.isFloat, c.compression, c.tileW, c.tileL);
  const uint64 chunks = uint64((c.width + ifd.fTileWidth - 1) / ifd.fTileWidth) * ((c.height + c.tileL - 1) / c.tileL);
  uint64 longest = 0;
  for (uint64 i = 0; i < chunks; ++i) {
    const uint64 n = c.counts[std::min<size_t>(size_t(i), c.counts.size() - 1)];
    ifd.fTileOffset.push_back(4);
    ifd.fTileByteCount.push_back(n);
    longest = std::max(longest, n);
  }
  // Long enough that the shared chunks do not count as overlap, as in a 3 MB file.
  f.stream.SetWritePosition(std::max<uint64>(4 + longest, 2 << 20) - 1);
  f.stream.Put_uint8(0);
  f.stream.Flush();
  try {
    dng_read_image().CheckLayout(ifd, f.stream);
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format) << c.name;
    return true;
  }
  return false;
}

// The least each codec can hold a chunk's pixels in, worked out from its format: a complete
// stream at that size passes, one byte less is refused; and no image beyond 2^29 samples.
TEST(DngReadImage, ClaimsTheBytesCannotHoldAreRefusedBeforeReading) {
  const uint64 capSide = 23170;  // 23170^2 = 536,848,900 samples, just under 2^29
  const uint64 capBytes = capSide * capSide * 2 / 1032 + 1;
  const Claim claims[] = {
      // Deflate: at best 258 bytes in two bits, 1032:1 on the stream's bytes.
      {"deflate 16-bit tile", 256, 256, 1, 16, false, 256, 256, 8, {131072 / 1032}, false},
      {"deflate 16-bit tile, a byte short", 256, 256, 1, 16, false, 256, 256, 8, {131072 / 1032 - 1}, true},
      {"deflate 8-bit, 3 samples", 64, 64, 3, 8, false, 64, 64, 8, {10}, true},
      {"deflate 8-bit, 3 samples, enough", 64, 64, 3, 8, false, 64, 64, 8, {11}, false},
      {"deflate 24-bit float", 64, 64, 1, 24, true, 64, 64, 8, {12288 / 1032 - 1}, true},
      // Tiles below the image's end still store their full rows.
      {"deflate, bottom tiles store every row", 256, 300, 1, 16, false, 256, 256, 8, {127, 126}, true},
      // Lossless JPEG: a Huffman code of one bit or more per sample; a short last strip needs only its rows.
      {"lossless JPEG tile", 256, 256, 1, 16, false, 256, 256, 7, {65536 / 8}, false},
      {"lossless JPEG tile, a byte short", 256, 256, 1, 16, false, 256, 256, 7, {65536 / 8 - 1}, true},
      {"lossless JPEG short last strip", 100, 70, 1, 14, false, 0, 64, 7, {800, 75}, false},
      {"lossless JPEG short last strip, a byte short", 100, 70, 1, 14, false, 0, 64, 7, {800, 74}, true},
      // Lossy JPEG: a DC code of one bit or more for each 8 x 32 pixels at the least.
      {"lossy JPEG tile", 256, 256, 3, 8, false, 256, 256, 34892, {65536 / 2048}, false},
      {"lossy JPEG tile, a byte short", 256, 256, 3, 8, false, 256, 256, 34892, {65536 / 2048 - 1}, true},
      // Uncompressed: exactly the packed rows the image uses.
      {"12-bit strips", 100, 25, 1, 12, false, 0, 10, 1, {1500, 1500, 750}, false},
      {"12-bit strips, a byte short", 100, 25, 1, 12, false, 0, 10, 1, {1500, 1500, 749}, true},
      // The sample limit, with bytes enough for the codec.
      {"2^29 samples less a few", uint32(capSide), uint32(capSide), 1, 16, false, uint32(capSide), uint32(capSide), 8, {capBytes}, false},
      {"just over 2^29 samples", uint32(capSide + 1), uint32(capSide + 1), 1, 16, false, uint32(capSide + 1), uint32(capSide + 1), 8, {capBytes + 100}, true},
      {"three planes over 2^29 samples", 13378, 13378, 3, 16, false, 13378, 13378, 8, {1100000}, true},
      // The 3 MB file that asked for 4.2 GB: 2^30 samples, every tile the best case of deflate.
      {"32768 x 32768 of 151-byte tiles", 32768, 32768, 1, 16, false, 256, 256, 8, {151}, true},
  };
  for (const Claim& c : claims) EXPECT_EQ(LayoutRefused(c), c.refused) << c.name;
}

// The bounds are no stricter than real encoders at their best: the most compressible tiles
// (all one value) still come out above them.
TEST(DngReadImage, MostCompressibleTilesStayAboveTheBounds) {
  const uint32 side = 512;
  EXPECT_GE(tavtest::ZeroTileStream(side).size(), uint64(side) * side * 2 / 1032);
  dng_deflate_layout d;
  d.fRows = d.fCols = side;
  std::vector<uint16> flat(size_t(side) * side, 1234);
  std::vector<uint8> deflated;
  EncodeDeflateTile(flat.data(), side * 2, d, deflated, 9);
  EXPECT_GE(deflated.size(), uint64(side) * side * 2 / 1032);
  std::vector<uint8> lossless;
  dng_lossless_jpeg_encoder(side, side, 1, 16).Encode(flat.data(), side, lossless);
  EXPECT_GE(lossless.size(), uint64(side) * side / 8);
  const std::vector<uint8> grey(size_t(side) * side * 3, 128);
  std::vector<uint8> lossy;
  EncodeBaselineJPEG(grey.data(), side * 3, side, side, 3, 10, lossy);
  EXPECT_GE(lossy.size(), uint64(side) * side / 2048);
}

}  // namespace
