#include "sdk/negative/dng_read_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_memory_stream.h"
#include "sdk/codecs/dng_deflate_tile.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/tiff/dng_ifd.h"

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

// Writes the chunks of L into f; tiles are padded by repeating their last column and row.
void Build(const Layout& L, Fixture& f) {
  dng_ifd& ifd = f.ifd;
  ifd.fImageWidth = L.width;
  ifd.fImageLength = L.height;
  ifd.fSamplesPerPixel = L.spp;
  for (uint32 s = 0; s < L.spp; ++s) {
    ifd.fBitsPerSample[s] = L.bits;
    ifd.fSampleFormat[s] = L.isFloat ? 3 : 1;
  }
  ifd.fCompression = L.compression;
  ifd.fPredictor = L.predictor;
  ifd.fPlanarConfiguration = L.planar ? 2 : 1;
  const bool tiles = L.tileW != 0;
  ifd.fUsesTiles = tiles;
  ifd.fUsesStrips = !tiles;
  ifd.fTileWidth = tiles ? L.tileW : L.width;
  ifd.fTileLength = L.tileL;
  ifd.fRowsPerStrip = L.tileL;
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

}  // namespace
