/*
 * Round-trip tests for the lossless JPEG encoder: each image is encoded, then decoded with the
 * lossless decoder, and must come back bit for bit, including the gap samples after each row. The
 * cases cover precisions, component counts, predictors and sizes. Further tests check that stream
 * size follows image content, that bad constructor arguments and out-of-range samples are
 * rejected, and that extreme differences needing the longest categories and codes still round
 * trip.
 */
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sdk/base/dng_errors.h"
#include "tests/sdk/error_code_of.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"

namespace {

// step is counted in samples and is at least width * comps; data holds step * height samples.
struct image {
  uint32_t width, height, comps, precision;
  ptrdiff_t step;
  std::vector<uint16_t> data;
};

// Smooth gradients with noise and a few extreme samples, stored with a gap after each row.
image MakeImage(uint32_t width, uint32_t height, uint32_t comps, uint32_t precision, uint32_t seed) {
  // Each row ends with two gap samples left at zero. RoundTrip also zeroes its output, so
  // comparing the whole data checks that the gaps are left untouched.
  image im{width, height, comps, precision, (ptrdiff_t)(width * comps + 2), {}};
  im.data.assign(im.step * height, 0);
  std::mt19937 rng(seed);
  const uint32_t max = (1u << precision) - 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < comps; ++c) {
        // A ramp over x, y and component. The 64-bit product avoids overflow at 16 bits. The
        // divisor is larger than the largest multiplier (width * 7 + height * 3 + 200 against at
        // most (width - 1) * 7 + (height - 1) * 3 + 150), so the ramp stays below max.
        uint32_t v = (uint32_t)(((uint64_t)(x * 7 + y * 3 + c * 50) * max) / (width * 7 + height * 3 + 200));
        v += rng() % 9;
        // Roughly one sample in 23 is forced to 0 or max, which gives the largest jumps the
        // precision allows.
        if (rng() % 23 == 0) v = rng() % 2 ? max : 0;
        // The noise of 0 to 8 can push a value past max, so it is clamped.
        im.data[y * im.step + x * comps + c] = (uint16_t)std::min(v, max);
      }
  return im;
}

std::vector<uint16_t> RoundTrip(const image& im, uint32_t predictor, size_t* bytes = nullptr) {
  std::vector<uint8_t> stream;
  // The encoder takes width, height, components, precision and predictor, and reads each source
  // row step samples apart.
  dng_lossless_jpeg_encoder(im.width, im.height, im.comps, im.precision, predictor).Encode(im.data.data(), im.step, stream);
  if (bytes) *bytes = stream.size();
  dng_lossless_jpeg_decoder d(stream.data(), stream.size());
  d.ReadHeader();
  EXPECT_EQ(d.Width(), im.width);
  EXPECT_EQ(d.Height(), im.height);
  EXPECT_EQ(d.Components(), im.comps);
  EXPECT_EQ(d.Precision(), im.precision);
  std::vector<uint16_t> out(im.step * im.height, 0);
  d.Decode(out.data(), im.step);
  return out;
}

}  // namespace

TEST(LosslessJPEGEncoder, RoundTripsExactly) {
  // The sizes include 1 x 1, where there is only a first sample and no neighbour to predict from,
  // and a 128 x 3 frame that is wide and short.
  const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {128, 3}};
  for (uint32_t precision : {2u, 8u, 10u, 12u, 14u, 15u, 16u}) {
    for (uint32_t comps = 1; comps <= 4; ++comps) {
      for (uint32_t predictor = 1; predictor <= 7; ++predictor) {
        for (auto& wh : sizes) {
          SCOPED_TRACE(testing::Message() << "precision " << precision << " comps " << comps << " predictor "
                                          << predictor << " size " << wh[0] << "x" << wh[1]);
          // The seed combines precision, components and predictor, so each combination gets its
          // own image.
          const image im = MakeImage(wh[0], wh[1], comps, precision, precision * 100 + comps * 10 + predictor);
          ASSERT_EQ(RoundTrip(im, predictor), im.data);
        }
      }
    }
  }
}

TEST(LosslessJPEGEncoder, FullRangeSixteenBitJumps) {
  // Jumps of exactly 32768 need category 16; jumps of 65535 wrap.
  image im{6, 3, 1, 16, 6, {0, 32768, 0, 65535, 0, 32768, 65535, 0, 32768, 32767, 1, 65534, 32768, 32768, 0, 0, 65535, 65535}};
  for (uint32_t predictor = 1; predictor <= 7; ++predictor) EXPECT_EQ(RoundTrip(im, predictor), im.data) << predictor;
}

TEST(LosslessJPEGEncoder, TablesAreFittedToTheData) {
  // A flat image codes every difference in about one bit; noise needs far more.
  image flat{256, 64, 2, 12, 512, std::vector<uint16_t>(512 * 64, 2000)};
  image noisy{256, 64, 2, 12, 512, std::vector<uint16_t>(512 * 64)};
  // Multiplying by a large odd constant and taking bits 20 to 31 scatters the values over the
  // whole 12-bit range.
  for (size_t i = 0; i < noisy.data.size(); ++i) noisy.data[i] = (uint16_t)((i * 2654435761u) >> 20 & 4095);
  size_t flatBytes = 0, noisyBytes = 0;
  EXPECT_EQ(RoundTrip(flat, 1, &flatBytes), flat.data);
  EXPECT_EQ(RoundTrip(noisy, 1, &noisyBytes), noisy.data);
  // One bit per sample is 256 * 64 * 2 / 8 = 4096 bytes, and 200 bytes are allowed on top for
  // headers and tables.
  EXPECT_LT(flatBytes, 256u * 64 * 2 / 8 + 200);
  // Noise must cost more than one byte per sample.
  EXPECT_GT(noisyBytes, 256u * 64 * 2);
}

TEST(LosslessJPEGEncoder, RejectsBadParametersAndSamples) {
  // The cases are, in order: zero width, 5 components, precision 17, and predictor 8. All of them
  // fail at construction with dng_error_unknown.
  EXPECT_EQ(ErrorCodeOf([] { dng_lossless_jpeg_encoder(0, 4, 1, 12); }), dng_error_unknown);
  EXPECT_EQ(ErrorCodeOf([] { dng_lossless_jpeg_encoder(4, 4, 5, 12); }), dng_error_unknown);
  EXPECT_EQ(ErrorCodeOf([] { dng_lossless_jpeg_encoder(4, 4, 1, 17); }), dng_error_unknown);
  EXPECT_EQ(ErrorCodeOf([] { dng_lossless_jpeg_encoder(4, 4, 1, 12, 8); }), dng_error_unknown);
  const std::vector<uint16_t> tooBig(16, 4096);
  std::vector<uint8_t> out;
  // 4096 is one above the 12-bit maximum of 4095, so Encode rejects the sample data.
  EXPECT_EQ(ErrorCodeOf([&] { dng_lossless_jpeg_encoder(4, 4, 1, 12).Encode(tooBig.data(), 4, out); }), dng_error_unknown);
}

TEST(LosslessJPEGEncoder, LongCodesRoundTrip) {
  // Category counts halving from 4096 give codes longer than the decoder's first-level lookup.
  std::vector<uint32_t> cats;
  // Category s up to 12 appears 2^(12 - s) times (4096 zeros, 2048 ones, down to one 12), and
  // categories 13 to 16 appear once each, which makes 8195 samples.
  for (uint32_t s = 0; s <= 16; ++s)
    for (uint32_t n = 0; n < (s <= 12 ? 1u << (12 - s) : 1u); ++n) cats.push_back(s);
  std::mt19937 rng(3);
  std::shuffle(cats.begin(), cats.end(), rng);
  image im{(uint32_t)cats.size(), 1, 1, 16, (ptrdiff_t)cats.size(), {}};
  // Each step adds plus or minus 2^(s - 1) with the sign alternating, or 32768 for category 16.
  // The uint16 cast wraps v, so each change between neighbours keeps the chosen magnitude modulo
  // 65536.
  int32_t v = 32768, sign = 1;
  for (uint32_t s : cats) {
    v += s == 0 ? 0 : (s == 16 ? 32768 : sign * (1 << (s - 1)));
    sign = -sign;
    im.data.push_back((uint16_t)v);
  }
  EXPECT_EQ(RoundTrip(im, 1), im.data);
}
