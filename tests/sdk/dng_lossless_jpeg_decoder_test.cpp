/*
 * Tests the lossless JPEG decoder in three ways: against streams assembled difference by
 * difference with the stream builder, against the lossless encoder's output, and against LibRaw's
 * unpacking of sample DNG files. In hand-built streams each case fixes the exact coded
 * differences, so the expected samples come from Reconstruct applied to those same differences
 * rather than from any encoder. Every decode takes the same steps: construct on a byte span, call
 * ReadHeader to learn the frame shape, then call Decode into a buffer sized from RowSamples and
 * Height with a chosen row step. Malformed, damaged or truncated input must end in
 * dng_error_bad_format, read back through ErrorCodeOf.
 */
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>
#include <random>
#include <thread>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "tests/sdk/error_code_of.h"
#include "tests/common/testdata.h"
#include "tests/sdk/ljpeg_stream_builder.h"
#include "tests/sdk/tiff_tile_walk.h"

using ljpegtest::hand_stream;
using ljpegtest::Reconstruct;

namespace {

// Decodes a whole stream into a packed buffer whose row step equals RowSamples, so sample i of row
// r lands at r * RowSamples + i. ReadHeader has to run first, because the buffer size comes from
// RowSamples and Height. The optional width pointer receives the frame width in pixels, which is
// not the row length in samples.
std::vector<uint16_t> DecodeAll(const std::vector<uint8_t>& bytes, uint32_t* width = nullptr) {
  dng_lossless_jpeg_decoder d(bytes.data(), bytes.size());
  d.ReadHeader();
  if (width) *width = d.Width();
  // The size_t cast makes the multiplication happen in size_t, so the buffer size is not computed
  // in a narrower type.
  std::vector<uint16_t> out((size_t)d.RowSamples() * d.Height());
  d.Decode(out.data(), d.RowSamples());
  return out;
}

// Runs a full decode and keeps only the resulting error code; the test at the end of
// BadHeadersAreFormatErrors shows that a good stream gives dng_error_none.
dng_error_code ErrorOf(const std::vector<uint8_t>& bytes) {
  return ErrorCodeOf([&] { DecodeAll(bytes); });
}

// A deterministic set of differences in -limit..limit.
std::vector<std::vector<int32_t>> Diffs(uint32_t rows, uint32_t rowSamples, int32_t limit, uint32_t seed) {
  // A fixed seed makes each call return the same differences on every run with the same standard
  // library, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> dist(-limit, limit);
  std::vector<std::vector<int32_t>> d(rows, std::vector<int32_t>(rowSamples));
  for (auto& row : d)
    for (auto& v : row) v = dist(rng);
  return d;
}

// diffs.size() sets the frame height, and each inner vector holds width * comps differences with
// components interleaved. The scan lists component ids 1..comps. The header's restart interval is
// restartRows * width, so with width 6 and restartRows 2 it is 12.
std::vector<uint8_t> HandStream(const std::vector<std::vector<int32_t>>& diffs, uint32_t width, uint32_t comps,
                                uint32_t precision, uint32_t predictor, uint32_t pt = 0, uint32_t restartRows = 0,
                                int fillBytes = 0) {
  hand_stream s;
  s.Header(precision, width, (uint32_t)diffs.size(), comps, restartRows * width);
  std::vector<uint32_t> ids;
  for (uint32_t c = 0; c < comps; ++c) ids.push_back(c + 1);
  s.Scan(ids, predictor, pt);
  s.fillBytes = fillBytes;
  for (size_t r = 0; r < diffs.size(); ++r) {
    // A restart goes before every restartRows-th row except row 0, and its argument counts up from
    // zero: with restartRows 2, rows 2, 4 and 6 get 0, 1 and 2.
    if (restartRows && r && r % restartRows == 0) s.Restart((uint32_t)(r / restartRows - 1));
    for (int32_t d : diffs[r]) s.Diff(d);
  }
  s.End();
  return s.bytes;
}

}  // namespace

TEST(LosslessJPEGDecoder, HandBuiltStreamsForEveryPredictor) {
  // Covers predictors 1 to 7 with 1 to 4 components on a 5 x 4 frame of 12-bit samples. The seed
  // predictor * 10 + comps gives each case its own differences.
  for (uint32_t comps : {1u, 2u, 3u, 4u}) {
    for (uint32_t predictor = 1; predictor <= 7; ++predictor) {
      SCOPED_TRACE(testing::Message() << "comps " << comps << " predictor " << predictor);
      const uint32_t width = 5, precision = 12;
      const auto diffs = Diffs(4, width * comps, 300, predictor * 10 + comps);
      const auto bytes = HandStream(diffs, width, comps, precision, predictor);
      dng_lossless_jpeg_decoder d(bytes.data(), bytes.size());
      d.ReadHeader();
      EXPECT_EQ(d.Width(), width);
      EXPECT_EQ(d.Height(), 4u);
      EXPECT_EQ(d.Components(), comps);
      EXPECT_EQ(d.Precision(), precision);
      // A strided destination: the decoder must keep to its rows and leave the gaps alone.
      const ptrdiff_t step = width * comps + 3;
      // 0xABCD marks the three gap samples at the end of each row; the inner loop at the bottom
      // checks that they survive the decode.
      std::vector<uint16_t> out(step * 4, 0xABCD);
      d.Decode(out.data(), step);
      // The last two arguments are the point transform and the rows per restart interval, both
      // zero here as in HandStream's defaults. Reconstruct returns packed rows of width * comps
      // samples, so its index differs from the strided one.
      const auto want = Reconstruct(diffs, width, comps, precision, predictor, 0, 0);
      for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t i = 0; i < width * comps; ++i) ASSERT_EQ(out[r * step + i], want[r * width * comps + i]) << r << "," << i;
        for (uint32_t i = width * comps; i < step; ++i) ASSERT_EQ(out[r * step + i], 0xABCD);
      }
    }
  }
}

TEST(LosslessJPEGDecoder, CategorySixteenHasNoExtraBits) {
  // 16-bit samples: a difference of 32768 is coded as category 16 alone.
  std::vector<std::vector<int32_t>> diffs = {{32768, 32768, 1, -32768, -5}, {32768, 0, 2, 3, 32768}};
  // One component of width 5 at 16-bit precision with predictor 1, so each sample is predicted
  // from the one on its left.
  const auto bytes = HandStream(diffs, 5, 1, 16, 1);
  EXPECT_EQ(DecodeAll(bytes), Reconstruct(diffs, 5, 1, 16, 1, 0, 0));
  EXPECT_EQ(DecodeAll(bytes)[0], 0);  // 32768 + 32768 wraps to 0
}

TEST(LosslessJPEGDecoder, RestartMarkersResetThePrediction) {
  // Intervals of 1, 2 and 3 rows over 7 rows; with 3 rows the last interval holds only row 6. A
  // fill of 3 passes fill bytes to the builder, and Reconstruct is given the same interval so that
  // its prediction restarts at the same rows.
  for (uint32_t predictor : {1u, 4u, 6u}) {
    for (uint32_t rowsPerInterval : {1u, 2u, 3u}) {
      for (int fill : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "predictor " << predictor << " interval " << rowsPerInterval << " fill " << fill);
        const auto diffs = Diffs(7, 6 * 2, 100, predictor + rowsPerInterval);
        const auto bytes = HandStream(diffs, 6, 2, 14, predictor, 0, rowsPerInterval, fill);
        EXPECT_EQ(DecodeAll(bytes), Reconstruct(diffs, 6, 2, 14, predictor, 0, rowsPerInterval));
      }
    }
  }
}

TEST(LosslessJPEGDecoder, MissingRestartMarkerIsAnError) {
  // Four rows of six single-component samples, which matches the interval of 6 in the header
  // below.
  const auto diffs = Diffs(4, 6, 100, 3);
  hand_stream s;
  s.Header(12, 6, 4, 1, 6);  // a restart every line, but none in the data
  s.Scan({1}, 1, 0);
  for (auto& row : diffs)
    for (int32_t d : row) s.Diff(d);
  s.End();
  // The missing marker must be reported as a format error; the decoder must not carry on through
  // the data as if it were there.
  EXPECT_EQ(ErrorOf(s.bytes), dng_error_bad_format);
}

TEST(LosslessJPEGDecoder, StuffedZerosAndFillBytes) {
  // Category 15 with all-ones extra bits puts 0xFF bytes (stuffed with zeros) into the data.
  std::vector<std::vector<int32_t>> diffs(3, std::vector<int32_t>(8, 32767));
  diffs[1][3] = -32767;
  diffs[2][5] = 0;
  // Width 8 at 16 bits with predictor 1, a restart after every row, and 5 fill bytes.
  const auto bytes = HandStream(diffs, 8, 1, 16, 1, 0, 1, 5);
  size_t stuffed = 0;
  // Counts 0xFF 0x00 pairs. Requiring more than ten confirms that the stuffed-byte path is really
  // taken before the decode is checked.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) stuffed += bytes[i] == 0xFF && bytes[i + 1] == 0;
  ASSERT_GT(stuffed, 10u);
  EXPECT_EQ(DecodeAll(bytes), Reconstruct(diffs, 8, 1, 16, 1, 0, 1));
}

TEST(LosslessJPEGDecoder, PointTransformShiftsTheOutput) {
  const auto diffs = Diffs(3, 4, 50, 9);
  // The sixth argument is a point transform of 3 on 14-bit samples.
  const auto bytes = HandStream(diffs, 4, 1, 14, 1, 3);
  const auto want = Reconstruct(diffs, 4, 1, 14, 1, 3, 0);
  const auto got = DecodeAll(bytes);
  ASSERT_EQ(got.size(), want.size());
  // Reconstruct gives the unshifted values. The decoder must return each one shifted left by 3,
  // wrapped to 16 bits by the cast.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], (uint16_t)(want[i] << 3));
}

TEST(LosslessJPEGDecoder, NonInterleavedScans) {
  // Two components in two scans, written into their interleaved places.
  const auto d0 = Diffs(3, 4, 60, 1), d1 = Diffs(3, 4, 60, 2);
  hand_stream s;
  // A 4 x 3 frame of 10-bit samples with 2 components and no restart interval.
  s.Header(10, 4, 3, 2);
  // Component 2 is coded first, with predictor 2, and component 1 second, with predictor 1.
  // Placement must therefore follow the component id, not the order of the scans.
  s.Scan({2}, 2, 0);
  for (auto& row : d1)
    for (int32_t d : row) s.Diff(d);
  s.PadToByte();
  s.Scan({1}, 1, 0);
  for (auto& row : d0)
    for (int32_t d : row) s.Diff(d);
  s.End();
  const auto got = DecodeAll(s.bytes);
  // Each component is rebuilt as a one-component image with its own predictor.
  const auto w0 = Reconstruct(d0, 4, 1, 10, 1, 0, 0), w1 = Reconstruct(d1, 4, 1, 10, 2, 0, 0);
  for (size_t i = 0; i < w0.size(); ++i) {
    // In the interleaved output, component 1 takes the even positions and component 2 the odd
    // ones.
    EXPECT_EQ(got[2 * i], w0[i]);
    EXPECT_EQ(got[2 * i + 1], w1[i]);
  }
}

TEST(LosslessJPEGDecoder, BadHeadersAreFormatErrors) {
  // A valid stream of 2 rows of 3 single-component 12-bit samples; each case below changes exactly
  // one byte of a copy of it.
  const auto good = HandStream(Diffs(2, 3, 10, 4), 3, 1, 12, 1);
  auto with = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  // Offsets in the hand-built header: SOI 0, SOF 2 (precision 6, height 7, width 9, count 11,
  // sampling 13), DHT 15 (counts 20), SOS 53 (component 58, table 59, predictor 60, Al 62).
  ASSERT_EQ(good[2], 0xFF);
  ASSERT_EQ(good[53], 0xFF);
  ASSERT_EQ(good[54], 0xDA);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"no SOI", with(1, 0xD9)},
      {"baseline frame", with(3, 0xC0)},
      {"arithmetic frame", with(3, 0xCB)},
      {"precision 17", with(6, 17)},
      {"precision 1", with(6, 1)},
      {"zero height", with(8, 0)},
      {"zero width", with(10, 0)},
      {"five components", with(11, 5)},
      {"subsampled", with(13, 0x21)},
      {"predictor 0", with(60, 0)},
      {"predictor 8", with(60, 8)},
      {"point transform 12", with(62, 12)},
      {"undefined table", with(59, 0x10)},
      {"unknown component", with(58, 9)},
      {"overlong Huffman lengths", with(20, 3)},
      {"only headers", std::vector<uint8_t>(good.begin(), good.begin() + 53)},
  };
  // Every case must fail with dng_error_bad_format. The "only headers" case stops at byte 53, just
  // before the SOS marker.
  for (const auto& [name, bytes] : cases) EXPECT_EQ(ErrorOf(bytes), dng_error_bad_format) << name;
  // The unedited stream decodes without error, which shows that each failure above comes from the
  // single edited byte.
  EXPECT_EQ(ErrorOf(good), dng_error_none);
}

TEST(LosslessJPEGDecoder, RestartIntervalMustCoverWholeLines) {
  hand_stream s;
  // The restart interval is 4 while a line is 6 wide. An interval that does not cover whole lines
  // is rejected, even though the 12 differences that follow would fill the frame.
  s.Header(12, 6, 2, 1, 4);
  s.Scan({1}, 1, 0);
  for (int i = 0; i < 12; ++i) s.Diff(1);
  s.End();
  EXPECT_EQ(ErrorOf(s.bytes), dng_error_bad_format);
}

TEST(LosslessJPEGDecoder, TruncatedStreamsFailCleanly) {
  std::vector<uint16_t> img(40 * 30 * 2);
  std::mt19937 rng(5);
  for (auto& v : img) v = rng() & 4095;
  std::vector<uint8_t> full;
  // A 40 x 30 frame with 2 components and 12-bit samples, so the row step is 40 * 2 = 80.
  dng_lossless_jpeg_encoder(40, 30, 2, 12).Encode(img.data(), 80, full);
  // Cuts are made every 7 bytes, starting with the empty stream. Each prefix must either decode
  // exactly or throw dng_error_bad_format; any other kind of exception escapes the catch and fails
  // the test.
  for (size_t cut = 0; cut < full.size(); cut += 7) {
    std::vector<uint8_t> part(full.begin(), full.begin() + cut);
    try {
      // Only a cut inside the final marker can still decode, and then to the right samples.
      EXPECT_EQ(DecodeAll(part), img) << cut;
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_bad_format) << cut;
    }
  }
}

TEST(LosslessJPEGDecoder, RandomDamageGivesAnErrorOrAnImage) {
  std::vector<uint16_t> img(64 * 16 * 2);
  for (size_t i = 0; i < img.size(); ++i) img[i] = (uint16_t)((i * 37) % 16384);
  std::vector<uint8_t> full;
  // Predictor 6, 14-bit samples, and a row step of 64 * 2 = 128. The formula (i * 37) % 16384
  // keeps each value inside 14 bits.
  dng_lossless_jpeg_encoder(64, 16, 2, 14, 6).Encode(img.data(), 128, full);
  std::mt19937 rng(11);
  int errors = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    auto b = full;
    // Each trial flips 1 to 4 random bits, and one trial in four also truncates the stream to a
    // random shorter length.
    const int flips = 1 + (int)(rng() % 4);
    for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= (uint8_t)(1u << (rng() % 8));
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    errors += ErrorOf(b) != dng_error_none;
  }
  // The loop itself proves that no damaged stream crashes the decoder. This check adds that the
  // damage is detected at least some of the time.
  EXPECT_GT(errors, 0);
}

TEST(LosslessJPEGDecoder, TileOfADifferentShape) {
  // A frame of 8 x 2 samples filling a tile of 4 rows of 4 samples, in stream order.
  std::vector<uint16_t> img(16);
  for (int i = 0; i < 16; ++i) img[i] = (uint16_t)(i * 100);
  std::vector<uint8_t> bytes;
  dng_lossless_jpeg_encoder(8, 2, 1, 12).Encode(img.data(), 8, bytes);
  // The destination holds 4 rows with a step of 6, so the last two samples of each row are gaps.
  std::vector<uint16_t> tile(4 * 6, 0);
  DecodeLosslessJPEGTile(bytes.data(), bytes.size(), tile.data(), 4, 4, 6);
  // Frame samples continue in stream order across tile rows: tile row r holds frame samples r * 4
  // to r * 4 + 3.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tile[r * 6 + i], img[r * 4 + i]);
  // A shape of 3 x 4 = 12 samples does not match the frame's 8 x 2 = 16 samples, so the call is
  // rejected.
  EXPECT_EQ(ErrorCodeOf([&] { DecodeLosslessJPEGTile(bytes.data(), bytes.size(), tile.data(), 3, 4, 6); }),
            dng_error_bad_format);
}

// Real camera tiles against LibRaw's reading of the same file (through its linearisation curve).
class LosslessJPEGSample : public testing::TestWithParam<const char*> {};

TEST_P(LosslessJPEGSample, TilesMatchLibRaw) {
  const std::string rel = std::string("dng/") + GetParam();
  TAV_REQUIRE_SAMPLE(rel);
  const std::string path = tavtest::TestDataPath(rel);
  const auto file = tifftest::ReadFile(path);
  tifftest::raw_tiles t;
  // Finds the raw tile layout in the TIFF structure: tile size, image size, bits, compression and
  // the offset and byte count of each tile.
  ASSERT_TRUE(tifftest::tiff_walk(file).Find(t));
  ASSERT_EQ(t.compression, 7u);
  ASSERT_GT(t.tileWidth, 0u);

  auto lr = std::make_unique<LibRaw>();
  ASSERT_EQ(lr->open_file(path.c_str()), LIBRAW_SUCCESS);
  ASSERT_EQ(lr->unpack(), LIBRAW_SUCCESS);
  const auto& sz = lr->imgdata.sizes;
  ASSERT_EQ(sz.raw_width, t.width);
  ASSERT_EQ(sz.raw_height, t.height);
  const uint16_t* raw = lr->imgdata.rawdata.raw_image;
  ASSERT_NE(raw, nullptr);
  // LibRaw's raw_image holds values after its curve, so each decoded sample is passed through the
  // curve before it is compared.
  const uint16_t* curve = lr->imgdata.color.curve;

  // Tile counts round up: for example, a width of 100 with 32-wide tiles gives 4 tiles across, and
  // the last one hangs over the edge.
  const uint32_t across = (t.width + t.tileWidth - 1) / t.tileWidth;
  const uint32_t down = (t.height + t.tileHeight - 1) / t.tileHeight;
  ASSERT_EQ(t.offsets.size(), (size_t)across * down);
  std::vector<uint16_t> tile((size_t)t.tileWidth * t.tileHeight);
  uint64_t compared = 0;
  for (uint32_t ty = 0; ty < down; ++ty) {
    for (uint32_t tx = 0; tx < across; ++tx) {
      const size_t k = (size_t)ty * across + tx;
      // Each tile's byte range must fit inside the file before the decoder is given a pointer into
      // it.
      ASSERT_LE(t.offsets[k] + t.counts[k], file.size());
      dng_lossless_jpeg_decoder d(file.data() + t.offsets[k], t.counts[k]);
      d.ReadHeader();
      // RowSamples, which is the frame width times its components, must equal the TIFF tile width.
      // A tile can therefore be coded as a narrower frame with several components.
      ASSERT_EQ(d.RowSamples(), t.tileWidth);
      ASSERT_EQ(d.Height(), t.tileHeight);
      // This check is empty when the file's bits are 16, so any decoded precision passes in that
      // case.
      ASSERT_EQ(d.Precision(), t.bits == 16 ? d.Precision() : t.bits);
      d.Decode(tile.data(), t.tileWidth);
      // The loops stop at the image edge, so the padding in edge tiles is decoded but never
      // compared. This is what lets the final count equal width * height exactly.
      for (uint32_t y = 0; y < t.tileHeight && ty * t.tileHeight + y < t.height; ++y) {
        for (uint32_t x = 0; x < t.tileWidth && tx * t.tileWidth + x < t.width; ++x) {
          const uint32_t row = ty * t.tileHeight + y, col = tx * t.tileWidth + x;
          // raw_pitch is in bytes, so halving it gives the row length in 16-bit samples.
          ASSERT_EQ(curve[tile[(size_t)y * t.tileWidth + x]], raw[(size_t)row * sz.raw_pitch / 2 + col])
              << "tile " << k << " at " << row << "," << col;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, (uint64_t)t.width * t.height);
}

INSTANTIATE_TEST_SUITE_P(Samples, LosslessJPEGSample,
                         testing::Values("canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng",
                                         "nikon-d850-cfa-linearizationtable-ljpeg12.dng"));

TEST(LosslessJPEGDecoder, DecodersOnSeveralThreadsAgree) {
  // No shared state: tiles decoded at once on several threads give the single-thread result.
  std::vector<uint16_t> img(96 * 64 * 2);
  for (size_t i = 0; i < img.size(); ++i) img[i] = (uint16_t)((i * 131 + (i / 192) * 7) & 16383);
  std::vector<uint8_t> stream;
  // Predictor 4, 14-bit samples, and a row step of 96 * 2 = 192.
  dng_lossless_jpeg_encoder(96, 64, 2, 14, 4).Encode(img.data(), 192, stream);
  std::vector<std::vector<uint16_t>> results(6);
  std::vector<std::thread> threads;
  // Six threads each decode the same read-only stream 20 times, and each writes only to its own
  // result.
  for (auto& r : results)
    threads.emplace_back([&stream, &r] {
      for (int k = 0; k < 20; ++k) r = DecodeAll(stream);
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, img);
}
