/*
 * Tests the baseline JPEG encoder and the lossy JPEG decoder together. Gradient images must round
 * trip with a small mean error, quality must change the stream size, and malformed, truncated or
 * lossless input must give dng_error_bad_format instead of a crash. The last test decodes the
 * tiles of a lossy sample DNG and checks that, for each colour plane, one rising mapping takes our
 * 8-bit samples to LibRaw's values.
 */
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_baseline_jpeg_encoder.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "sdk/codecs/dng_lossy_jpeg_decoder.h"
#include "tests/common/testdata.h"
#include "tests/sdk/error_code_of.h"
#include "tests/sdk/tiff_tile_walk.h"

namespace {

// Interleaved 8-bit samples. Halving the value taken modulo 256 and adding 40 keeps every sample
// between 40 and 167.
std::vector<uint8_t> Gradient(uint32_t w, uint32_t h, uint32_t comps) {
  std::vector<uint8_t> v(w * h * comps);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < comps; ++c) v[(y * w + x) * comps + c] = (uint8_t)((x * 2 + y + c * 60) % 256 / 2 + 40);
  return v;
}

// The header is read first so that the packed buffer can be sized; the row step is w * comps
// bytes.
std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& jpeg, uint32_t* w, uint32_t* h, uint32_t* comps) {
  dng_lossy_jpeg_decoder d(jpeg.data(), jpeg.size());
  d.ReadHeader();
  *w = d.Width();
  *h = d.Height();
  *comps = d.Components();
  std::vector<uint8_t> out((size_t)*w * *h * *comps);
  d.Decode(out.data(), (ptrdiff_t)*w * *comps);
  return out;
}

}  // namespace

TEST(LossyJPEG, EncodeThenDecodeStaysClose) {
  for (uint32_t comps : {1u, 3u}) {
    const uint32_t w = 67, h = 45;
    const auto src = Gradient(w, h, comps);
    std::vector<uint8_t> jpeg;
    // Quality 95, with a source row step of w * comps bytes.
    EncodeBaselineJPEG(src.data(), w * comps, w, h, comps, 95, jpeg);
    ASSERT_GT(jpeg.size(), 100u);
    // The stream must begin with the JPEG start-of-image bytes 0xFF 0xD8.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    uint32_t gw, gh, gc;
    const auto got = DecodeAll(jpeg, &gw, &gh, &gc);
    EXPECT_EQ(gw, w);
    EXPECT_EQ(gh, h);
    EXPECT_EQ(gc, comps);
    double err = 0;
    for (size_t i = 0; i < src.size(); ++i) err += std::abs((int)got[i] - (int)src[i]);
    // The mean absolute difference per sample must stay under 3 levels out of 255.
    EXPECT_LT(err / src.size(), 3.0) << comps;
  }
}

TEST(LossyJPEG, QualityChangesTheSize) {
  const auto src = Gradient(128, 128, 3);
  std::vector<uint8_t> low, high;
  // A row step of 384 = 128 * 3. The only thing that changes between the two streams is the
  // quality, 20 against 98.
  EncodeBaselineJPEG(src.data(), 384, 128, 128, 3, 20, low);
  EncodeBaselineJPEG(src.data(), 384, 128, 128, 3, 98, high);
  EXPECT_LT(low.size(), high.size());
}

TEST(LossyJPEG, BadStreamsFailCleanly) {
  const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(ErrorCodeOf([&] { dng_lossy_jpeg_decoder(junk.data(), junk.size()).ReadHeader(); }), dng_error_bad_format);
  // A null pointer with zero length is rejected at the header, just like random bytes.
  EXPECT_EQ(ErrorCodeOf([&] { dng_lossy_jpeg_decoder(nullptr, 0).ReadHeader(); }), dng_error_bad_format);
  // A lossless stream is not for this decoder.
  std::vector<uint16_t> px(16, 100);
  std::vector<uint8_t> lossless;
  // A 4 x 4 lossless stream of 8-bit samples, built only to be refused by the lossy decoder.
  dng_lossless_jpeg_encoder(4, 4, 1, 8).Encode(px.data(), 4, lossless);
  std::vector<uint8_t> buf(16 * 3);
  EXPECT_EQ(ErrorCodeOf([&] {
              dng_lossy_jpeg_decoder d(lossless.data(), lossless.size());
              // Decode is called directly, without ReadHeader, and must still reject the lossless
              // stream.
              d.Decode(buf.data(), 12);
            }),
            dng_error_bad_format);

  const auto src = Gradient(40, 24, 3);
  std::vector<uint8_t> jpeg;
  EncodeBaselineJPEG(src.data(), 120, 40, 24, 3, 80, jpeg);
  std::mt19937 rng(2);
  for (int i = 0; i < 300; ++i) {
    auto b = jpeg;
    // The XOR value is between 1 and 255, so the chosen byte always changes.
    b[rng() % b.size()] ^= (uint8_t)(1 + rng() % 255);
    // Every third trial also truncates the stream to a random shorter length.
    if (i % 3 == 0) b.resize(rng() % b.size());
    const dng_error_code e = ErrorCodeOf([&] {
      dng_lossy_jpeg_decoder d(b.data(), b.size());
      d.ReadHeader();
      // If a damaged header claims more than 2^24 samples, the decode is skipped. The lambda
      // returns normally, so the case counts as dng_error_none.
      if ((uint64_t)d.Width() * d.Height() * d.Components() > 1u << 24) return;
      std::vector<uint8_t> out((size_t)d.Width() * d.Height() * d.Components());
      d.Decode(out.data(), (ptrdiff_t)d.Width() * d.Components());
    });
    EXPECT_TRUE(e == dng_error_none || e == dng_error_bad_format) << e;
  }
}

// LibRaw maps this file's samples through its per-plane MapPolynomial opcodes while decoding, so
// the check is that one function per plane, rising, takes our samples to LibRaw's: any difference
// in the decoded values (colour conversion, upsampling, tile placement) breaks that.
TEST(LossyJPEG, LossyDNGTilesMatchLibRaw) {
  const std::string rel = "dng/canon-eos6d-acr-lossy-linearraw.dng";
  TAV_REQUIRE_SAMPLE(rel);
  const std::string path = tavtest::TestDataPath(rel);
  const auto file = tifftest::ReadFile(path);
  tifftest::raw_tiles t;
  ASSERT_TRUE(tifftest::tiff_walk(file).Find(t));
  // The walk must find the file's lossy tiles, identified by this compression value.
  ASSERT_EQ(t.compression, 34892u);

  auto lr = std::make_unique<LibRaw>();
  ASSERT_EQ(lr->open_file(path.c_str()), LIBRAW_SUCCESS);
  ASSERT_EQ(lr->unpack(), LIBRAW_SUCCESS);
  // LibRaw's color4_image gives four 16-bit values per pixel, of which the first three are
  // compared.
  const auto* img = lr->imgdata.rawdata.color4_image;
  ASSERT_NE(img, nullptr);
  // Each color4_image entry is 8 bytes, so dividing raw_pitch by 8 gives the row length in pixels.
  const uint32_t pitch = lr->imgdata.sizes.raw_pitch / 8;

  // map[c][v] records the LibRaw value first seen for our value v in plane c; -1 means v has not
  // been seen yet.
  int32_t map[3][256];
  for (auto& m : map)
    for (int32_t& v : m) v = -1;
  const uint32_t across = (t.width + t.tileWidth - 1) / t.tileWidth;
  uint64_t compared = 0;
  for (size_t k = 0; k < t.offsets.size(); ++k) {
    dng_lossy_jpeg_decoder d(file.data() + t.offsets[k], t.counts[k]);
    d.ReadHeader();
    ASSERT_EQ(d.Components(), 3u);
    std::vector<uint8_t> tile((size_t)d.Width() * d.Height() * 3);
    d.Decode(tile.data(), d.Width() * 3);
    // Tiles are numbered row by row, with `across` tiles in each row of tiles, so k gives the
    // tile's top-left sample.
    const uint32_t ty = (uint32_t)(k / across) * t.tileHeight, tx = (uint32_t)(k % across) * t.tileWidth;
    for (uint32_t y = 0; y < d.Height() && ty + y < t.height; ++y)
      for (uint32_t x = 0; x < d.Width() && tx + x < t.width; ++x)
        for (uint32_t c = 0; c < 3; ++c) {
          const uint8_t ours = tile[((size_t)y * d.Width() + x) * 3 + c];
          const int32_t theirs = img[(size_t)(ty + y) * pitch + tx + x][c];
          // The first sighting records the LibRaw value, and every later one must match it. This
          // makes the relation a function of our value alone.
          if (map[c][ours] < 0) map[c][ours] = theirs;
          ASSERT_EQ(map[c][ours], theirs) << "tile " << k << " at " << ty + y << "," << tx + x << " plane " << c;
          ++compared;
        }
  }
  EXPECT_EQ(compared, (uint64_t)t.width * t.height * 3);
  // Seen values must never fall as our value rises, and more than 100 distinct values must occur
  // in each plane, so the check cannot pass on a few values alone.
  for (auto& m : map) {
    int32_t last = -1, seen = 0;
    for (int32_t v : m) {
      if (v < 0) continue;
      EXPECT_GE(v, last);
      last = v;
      ++seen;
    }
    EXPECT_GT(seen, 100);
  }
}
