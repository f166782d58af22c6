/*
 * Checks DecodeDeflateTile against zlib's own compressor and plain reference predictors. It covers
 * integer horizontal differencing for several byte orders, plane counts and predictor strides, the
 * floating-point byte-plane predictors, and 16- and 24-bit floats widened to 32 bits. It also
 * round-trips EncodeDeflateTile's output. Finally, truncated or mismatched streams and layouts
 * must give dng_error_bad_format, and random byte flips either decode or give that error.
 */
#include "sdk/codecs/dng_deflate_tile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>

#include "sdk/base/dng_errors.h"
#include "tests/sdk/error_code_of.h"

namespace {

// zlib's own one-shot compressor, independent of the codec under test.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
  // compressBound is the largest size compress can need; the buffer shrinks afterwards to the real
  // length.
  uLongf n = compressBound(raw.size());
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress(out.data(), &n, raw.data(), raw.size()), Z_OK);
  out.resize(n);
  return out;
}

// Fills in only the fields the decoder reads in these tests.
dng_deflate_layout Layout(uint32_t rows, uint32_t cols, uint32_t planes, uint32_t bits, bool isFloat, bool big,
                          uint32_t predictor) {
  dng_deflate_layout l;
  l.fRows = rows;
  l.fCols = cols;
  l.fPlanes = planes;
  l.fBitsPerSample = bits;
  l.fIsFloat = isFloat;
  l.fBigEndian = big;
  l.fPredictor = predictor;
  return l;
}

template <typename T>
std::vector<T> Decode(const std::vector<uint8_t>& stream, const dng_deflate_layout& l) {
  // One output sample per row sample, rows packed with no padding, so the row stride is
  // RowSamples() * sizeof(T).
  std::vector<T> out((size_t)l.fRows * l.RowSamples());
  DecodeDeflateTile(stream.data(), stream.size(), l, out.data(), (ptrdiff_t)(l.RowSamples() * sizeof(T)));
  return out;
}

dng_error_code ErrorOf(const std::vector<uint8_t>& stream, const dng_deflate_layout& l) {
  // The decoded pixels are ignored; only the error code a decode raises is returned.
  return ErrorCodeOf([&] { Decode<uint32_t>(stream, l); });
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The floating-point predictor written out plainly: big-endian bytes, split into planes, then
// each byte minus the byte `stride` before it.
std::vector<uint8_t> FloatPredicted(const std::vector<uint32_t>& samples, uint32_t rows, uint32_t count,
                                    uint32_t bytes, uint32_t stride) {
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < rows; ++r) {
    std::vector<uint8_t> planes(count * bytes);
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t k = 0; k < bytes; ++k)
        planes[k * count + i] = (uint8_t)(samples[r * count + i] >> (8 * (bytes - 1 - k)));
    std::vector<uint8_t> coded(planes.size());
    // The first stride bytes pass unchanged; each later byte has the byte stride before it
    // subtracted, wrapping modulo 256.
    for (size_t i = 0; i < planes.size(); ++i) coded[i] = (uint8_t)(planes[i] - (i >= stride ? planes[i - stride] : 0));
    out.insert(out.end(), coded.begin(), coded.end());
  }
  return out;
}

}  // namespace

TEST(DeflateTile, HorizontalDifferenceOfIntegers) {
  struct row_case {
    uint32_t predictor, factor, planes;
  };
  // Each case lists the predictor, the test's step factor and the plane count. The difference
  // reaches back planes * factor samples, so 34892 with two planes subtracts the sample four back.
  for (const row_case& c : {row_case{2, 1, 1}, row_case{2, 1, 3}, row_case{34892, 2, 1}, row_case{34893, 4, 1},
                            row_case{34892, 2, 2}}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << "predictor " << c.predictor << " planes " << c.planes << " big " << big);
      const uint32_t rows = 3, cols = 9, count = cols * c.planes, stride = c.planes * c.factor;
      std::vector<uint16_t> want(rows * count);
      // Multiplying by the prime 7919 spreads the values over the full 16-bit range, so
      // differences wrap both ways.
      for (size_t i = 0; i < want.size(); ++i) want[i] = (uint16_t)(i * 7919 % 65536);
      std::vector<uint8_t> raw;
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t i = 0; i < count; ++i) {
          const uint16_t v = want[r * count + i], left = i >= stride ? want[r * count + i - stride] : 0;
          // Difference taken modulo 2^16, written in the chosen byte order.
          const uint16_t d = (uint16_t)(v - left);
          raw.push_back(big ? d >> 8 : d & 255);
          raw.push_back(big ? d & 255 : d >> 8);
        }
      EXPECT_EQ(Decode<uint16_t>(Compress(raw), Layout(rows, cols, c.planes, 16, false, big, c.predictor)), want);
    }
  }
}

TEST(DeflateTile, FloatingPointPredictors) {
  const uint32_t rows = 2, cols = 7;
  std::vector<float> want;
  for (uint32_t i = 0; i < rows * cols; ++i) want.push_back(std::sin((float)i) * 1000.0f + (float)i / 3.0f);
  std::vector<uint32_t> bits;
  for (float f : want) bits.push_back(Bits(f));
  // Float predictor codes with the test's byte stride: 3 uses 1, 34894 uses 2, 34895 uses 4.
  const std::pair<uint32_t, uint32_t> predictors[] = {{3, 1}, {34894, 2}, {34895, 4}};
  for (auto [predictor, factor] : predictors) {
    SCOPED_TRACE(predictor);
    const auto stream = Compress(FloatPredicted(bits, rows, cols, 4, factor));
    EXPECT_EQ(Decode<float>(stream, Layout(rows, cols, 1, 32, true, false, predictor)), want);
  }
}

TEST(DeflateTile, HalfAndTwentyFourBitFloatsExpand) {
  // Known patterns: 1, -2, the smallest denormal, infinity, 0.5, negative zero.
  const std::vector<uint32_t> halves = {0x3C00, 0xC000, 0x0001, 0x7C00, 0x3800, 0x8000};
  const std::vector<float> halfWant = {1.0f, -2.0f, std::ldexp(1.0f, -24), INFINITY, 0.5f, -0.0f};
  // 24-bit: 1, 2.5, the smallest denormal (2^-78), -infinity, 2^-62 (the smallest normal), 0.
  const std::vector<uint32_t> fp24 = {0x3F0000, 0x404000, 0x000001, 0xFF0000, 0x010000, 0x000000};
  const std::vector<float> fp24Want = {1.0f, 2.5f, std::ldexp(1.0f, -78), -INFINITY, std::ldexp(1.0f, -62), 0.0f};
  for (uint32_t predictor : {1u, 34894u}) {
    SCOPED_TRACE(predictor);
    for (auto [samples, want, bytes] : {std::tuple{halves, halfWant, 2u}, std::tuple{fp24, fp24Want, 3u}}) {
      std::vector<uint8_t> raw;
      if (predictor == 1) {
        for (uint32_t v : samples)
          for (uint32_t k = 0; k < bytes; ++k) raw.push_back((uint8_t)(v >> (8 * k)));  // little-endian file
      } else {
        // Two- or three-byte samples split into planes with a byte stride of 2.
        raw = FloatPredicted(samples, 1, 6, bytes, 2);
      }
      const auto got = Decode<float>(Compress(raw), Layout(1, 6, 1, bytes * 8, true, false, predictor));
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Bits(got[i]), Bits(want[i])) << bytes << " bytes, sample " << i;
    }
  }
  // NaN stays NaN.
  std::vector<uint8_t> nan = {0x00, 0x7E};
  // Read little-endian, the two bytes form half 0x7E00, whose exponent bits are all ones and
  // fraction non-zero, so it must widen to a NaN.
  EXPECT_TRUE(std::isnan(Decode<float>(Compress(nan), Layout(1, 1, 1, 16, true, false, 1))[0]));
}

TEST(DeflateTile, EncoderRoundTrips) {
  std::mt19937 rng(4);
  for (uint32_t bits : {8u, 16u, 32u}) {
    for (uint32_t predictor : {1u, 2u, 34892u, 34893u}) {
      for (bool big : {false, true}) {
        const auto l = Layout(5, 11, 2, bits, false, big, predictor);
        std::vector<uint32_t> v(5 * 22);
        // Values are masked to the sample width; 32 bits takes rng() as it is, since 1u << 32
        // cannot be formed.
        for (auto& x : v) x = bits == 32 ? (uint32_t)rng() : (uint32_t)rng() & ((1u << bits) - 1);
        std::vector<uint8_t> src(v.size() * bits / 8);
        // Samples are copied in host order, which the encoder and decoder read as the source
        // buffer.
        for (size_t i = 0; i < v.size(); ++i) std::memcpy(src.data() + i * bits / 8, &v[i], bits / 8);  // native
        std::vector<uint8_t> stream;
        // The row stride is 22 samples (11 columns x 2 planes) times the sample size in bytes.
        EncodeDeflateTile(src.data(), 22 * bits / 8, l, stream);
        std::vector<uint8_t> back(src.size());
        DecodeDeflateTile(stream.data(), stream.size(), l, back.data(), 22 * bits / 8);
        EXPECT_EQ(back, src) << bits << " bits, predictor " << predictor << ", big " << big;
      }
    }
  }
  for (uint32_t predictor : {1u, 3u, 34894u, 34895u}) {
    const auto l = Layout(4, 9, 3, 32, true, false, predictor);
    std::vector<float> f(4 * 27);
    for (auto& x : f) x = (float)rng() / 1e5f - 1000.0f;
    std::vector<uint8_t> stream;
    // 9 columns x 3 planes of 4-byte floats per row.
    EncodeDeflateTile(f.data(), 27 * 4, l, stream);
    EXPECT_EQ(Decode<float>(stream, l), f) << predictor;
  }
}

TEST(DeflateTile, BadStreamsAndLayoutsFailCleanly) {
  std::vector<uint16_t> v(64 * 16);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (uint16_t)(i * 31);
  const auto l = Layout(16, 64, 1, 16, false, false, 2);
  std::vector<uint8_t> stream;
  EncodeDeflateTile(v.data(), 128, l, stream);
  // A stream cut in half cannot fill 16 rows.
  EXPECT_EQ(ErrorOf(std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2), l), dng_error_bad_format);
  EXPECT_EQ(ErrorOf({}, l), dng_error_bad_format);
  EXPECT_EQ(ErrorOf(stream, Layout(17, 64, 1, 16, false, false, 2)), dng_error_bad_format);  // too little data
  EXPECT_EQ(ErrorOf(stream, Layout(16, 64, 1, 16, false, false, 3)), dng_error_bad_format);  // float predictor on integers
  EXPECT_EQ(ErrorOf(stream, Layout(16, 64, 1, 32, true, false, 2)), dng_error_bad_format);   // integer predictor on floats
  // 12-bit integers are not among the supported widths for this codec.
  EXPECT_EQ(ErrorOf(stream, Layout(16, 64, 1, 12, false, false, 1)), dng_error_bad_format);
  // 7 is not a predictor the decoder knows.
  EXPECT_EQ(ErrorOf(stream, Layout(16, 64, 1, 16, false, false, 7)), dng_error_bad_format);
  std::mt19937 rng(8);
  for (int i = 0; i < 500; ++i) {
    auto b = stream;
    // XOR with 1 to 255 is never zero, so each round changes exactly one byte.
    b[rng() % b.size()] ^= (uint8_t)(1 + rng() % 255);
    const auto e = ErrorOf(b, l);
    // A flip may still decode, possibly to wrong pixels, but must fail only with a format error.
    EXPECT_TRUE(e == dng_error_none || e == dng_error_bad_format);
  }
}
