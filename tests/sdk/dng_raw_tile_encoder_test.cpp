// Cutting raw images into strips and tiles and encoding them.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/codecs/dng_lossless_jpeg_decoder.h"
#include "sdk/writer/dng_raw_tile_encoder.h"

namespace {

// Fills each sample with a multiplicative hash of its index, masked to the given bit depth so
// every value fits; for bits = 16 the mask is 0xFFFF.
std::vector<uint16> Ramp(uint32 w, uint32 h, uint32 planes, uint32 bits) {
  std::vector<uint16> v((size_t)w * h * planes);
  for (size_t i = 0; i < v.size(); i++) v[i] = (uint16)((i * 2654435761u >> 7) & ((1u << bits) - 1));
  return v;
}

// The sample the tile holds at (r, c, p): the image's, or its edge sample past the edge.
uint16 Expected(const std::vector<uint16>& img, uint32 w, uint32 h, uint32 planes, uint32 r, uint32 c, uint32 p) {
  // Clamping the row and column models the padding: any position past the right or bottom edge
  // repeats the last column or row.
  r = std::min(r, h - 1);
  c = std::min(c, w - 1);
  return img[((size_t)r * w + c) * planes + p];
}

}  // namespace

TEST(DngRawTileEncoder, GridsCoverTheImage) {
  // A tile of 0 asks for strips, and a tile size of 250 is rounded up to 256. With tile 0, a
  // 1000-wide image gets strips of 65 rows (65000 samples), so 11 strips cover 700 rows and the
  // last holds 50.
  struct Case {
    uint32 w, h, planes, tile;
    bool oneStrip;
    uint32 across, down, tileW, tileL;
    bool strips;
  } cases[] = {
      {1000, 700, 1, 256, false, 4, 3, 256, 256, false},
      {1000, 700, 1, 250, false, 4, 3, 256, 256, false},  // rounded up to a multiple of 16
      {1000, 700, 1, 0, false, 1, 11, 1000, 65, true},    // about 64 K samples per strip
      {1000, 700, 3, 0, true, 1, 1, 1000, 700, true},
      {100000, 3, 1, 0, false, 1, 3, 100000, 1, true},    // a row wider than a strip's budget
  };
  for (const Case& c : cases) {
    const dng_tile_grid g = dng_tile_grid::Make(c.w, c.h, c.planes, c.tile, c.oneStrip);
    EXPECT_EQ(g.TilesAcross(), c.across);
    EXPECT_EQ(g.TilesDown(), c.down);
    EXPECT_EQ(g.fTileWidth, c.tileW);
    EXPECT_EQ(g.fTileLength, c.tileL);
    EXPECT_EQ(g.fStrips, c.strips);
    uint32 row, col, rows, cols;
    // Strips are cut to the image height, while tiles keep their full size and may reach past the
    // last row.
    g.TileArea(g.TileCount() - 1, row, col, rows, cols);
    if (c.strips)
      EXPECT_EQ(row + rows, c.h) << "the last strip ends at the last row";
    else
      EXPECT_GE(row + rows, c.h);
  }
}

TEST(DngRawTileEncoder, UncompressedTilesAreTheSamplesInFileOrderPaddedWithEdgeSamples) {
  const uint32 w = 40, h = 20, planes = 3;
  const std::vector<uint16> img = Ramp(w, h, planes, 16);
  for (bool be : {false, true}) {
    dng_raw_encode_params p;
    p.fPlanes = planes;
    p.fBigEndian = be;
    const dng_tile_grid g = dng_tile_grid::Make(w, h, planes, 32, false);
    const auto tiles = dng_raw_tile_encoder(img.data(), w * planes, g, p).EncodeAll(3);
    ASSERT_EQ(tiles.size(), 2u);
    // The image has 40 columns and 20 rows, so in this tile columns 40..63 and rows 20..31 are
    // edge padding.
    const std::vector<uint8>& t = tiles[1];  // columns 32..63, rows 0..31
    ASSERT_EQ(t.size(), 32u * 32 * planes * 2);
    for (uint32 r = 0; r < 32; r++)
      for (uint32 c = 0; c < 32; c++)
        for (uint32 s = 0; s < planes; s++) {
          // Bytes run by row, then column, then plane, two per sample; for example, r = 1, c = 0,
          // s = 2 starts at ((32 + 0) * 3 + 2) * 2 = 196.
          const size_t i = (((size_t)r * 32 + c) * planes + s) * 2;
          const uint16 got = be ? (t[i] << 8 | t[i + 1]) : (t[i] | t[i + 1] << 8);
          ASSERT_EQ(got, Expected(img, w, h, planes, r, 32 + c, s)) << r << "," << c << "," << s;
        }
  }
  // 8 bits are stored as bytes, strips are not padded.
  const std::vector<uint16> img8 = Ramp(w, h, 1, 8);
  dng_raw_encode_params p8;
  p8.fBitsPerSample = 8;
  // A tile size of 0 with one strip requested gives a single strip of all 20 rows, so the output
  // is exactly w * h = 800 bytes.
  const dng_tile_grid g = dng_tile_grid::Make(w, h, 1, 0, true);
  const auto strips = dng_raw_tile_encoder(img8.data(), w, g, p8).EncodeAll();
  ASSERT_EQ(strips.size(), 1u);
  ASSERT_EQ(strips[0].size(), (size_t)w * h);
  for (size_t i = 0; i < img8.size(); i++) ASSERT_EQ(strips[0][i], img8[i]);
}
TEST(DngRawTileEncoder, LosslessJPEGTilesDecodeToTheTileSamples) {
  struct Case {
    // oneplaneComponents asks for a single-plane image to be coded as that many JPEG components;
    // with 3 planes the frame still has 3 components.
    uint32 w, h, planes, bits, oneplaneComponents, tile, expectComponents;
  } cases[] = {
      {300, 200, 1, 14, 2, 128, 2},  // CFA as two components of half width
      {300, 200, 1, 12, 1, 128, 1},
      {100, 70, 3, 16, 1, 64, 3},
      {90, 50, 1, 8, 2, 0, 2},       // one strip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.planes << " bits " << c.bits);
    const std::vector<uint16> img = Ramp(c.w, c.h, c.planes, c.bits);
    dng_raw_encode_params p;
    p.fPlanes = c.planes;
    p.fBitsPerSample = c.bits;
    p.fCompression = 7;
    p.fJPEGComponentsForOnePlane = c.oneplaneComponents;
    const dng_tile_grid g = dng_tile_grid::Make(c.w, c.h, c.planes, c.tile, true);
    const dng_raw_tile_encoder enc(img.data(), (ptrdiff_t)c.w * c.planes, g, p);
    const auto tiles = enc.EncodeAll(4);
    ASSERT_EQ(tiles.size(), g.TileCount());
    for (uint32 i = 0; i < g.TileCount(); i++) {
      // EncodeAll's output for each tile must equal EncodeTile's byte for byte.
      EXPECT_EQ(tiles[i], enc.EncodeTile(i)) << "parallel and serial encodings differ";
      uint32 row, col, rows, cols;
      g.TileArea(i, row, col, rows, cols);
      dng_lossless_jpeg_decoder dec(tiles[i].data(), tiles[i].size());
      dec.ReadHeader();
      EXPECT_EQ(dec.Components(), c.expectComponents);
      EXPECT_EQ(dec.Precision(), c.bits);
      std::vector<uint16> out((size_t)rows * cols * c.planes);
      // The decoded tile is rows by cols * planes samples, with a row pitch of cols * planes.
      DecodeLosslessJPEGTile(tiles[i].data(), tiles[i].size(), out.data(), rows, cols * c.planes, cols * c.planes);
      for (uint32 r = 0; r < rows; r++)
        for (uint32 k = 0; k < cols * c.planes; k++)
          ASSERT_EQ(out[(size_t)r * cols * c.planes + k],
                    Expected(img, c.w, c.h, c.planes, row + r, col + k / c.planes, k % c.planes))
              << "tile " << i << " row " << r << " sample " << k;
    }
  }
}
