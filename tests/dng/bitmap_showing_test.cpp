/*
 * Unit tests of LinearizationTables and the BitmapShowingState pixel transform, using inputs small
 * enough to check by hand. The linearisation tests cover the default source as identity, one black
 * level with scaling and clipping, a 2x2 repeat pattern with row deltas against the formula, and
 * rejection of a white level that is not above black. The state tests set all three curves to
 * identity, so each output byte is the linear value times 255, rounded.
 */
#include "dng/bitmap_showing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_1d_function.h"

namespace {

TEST(LinearizationTables, DefaultInformationIsIdentity) {
  LinearizationTables t;
  t.Build(LinearizationSource{});
  EXPECT_FALSE(t.HasBlackTables());
  for (int v : {0, 1, 2, 1000, 32768, 65534, 65535}) EXPECT_EQ(t.Linearize(static_cast<uint16_t>(v), 3, 5), v);
}

TEST(LinearizationTables, PlainBlackScalesAndClips) {
  LinearizationSource s;
  s.whiteLevel = 4095;
  s.maxBlackLevel = 256;
  s.blackLevel = {256};
  LinearizationTables t;
  t.Build(s);
  EXPECT_FALSE(t.HasBlackTables());
  // 100 lies below the black level 256, so it clips to 0, just as 256 itself does.
  EXPECT_EQ(t.Linearize(100, 0, 0), 0);
  EXPECT_EQ(t.Linearize(256, 0, 0), 0);
  EXPECT_EQ(t.Linearize(4095, 0, 0), 65535);
  // 60000 lies above the white level and clips to 65535.
  EXPECT_EQ(t.Linearize(60000, 0, 0), 65535);
  // Rounds to nearest: (2175 - 256) / (4095 - 256) = 1919 / 3839 ≈ 0.49987, times 65535 ≈
  // 32758.96, plus 0.5 gives 32759.
  EXPECT_EQ(t.Linearize(2175, 0, 0), static_cast<int>((2175.0 - 256) / (4095 - 256) * 65535 + 0.5));
}

TEST(LinearizationTables, RepeatPatternAndDeltasFollowTheFormula) {
  LinearizationSource s;
  s.whiteLevel = 16383;
  s.repeatRows = 2;
  s.repeatCols = 2;
  s.blackLevel = {100, 110, 120, 130};
  s.deltaV = {1, -2, 3, 0};
  s.activeHeight = 4;
  s.activeWidth = 6;
  s.maxBlackLevel = 133;
  LinearizationTables t;
  t.Build(s);
  // The 2x2 black pattern gives the 2D table size, and the four deltaV entries give Rows1D = 4.
  ASSERT_EQ(t.Rows2D(), 2);
  ASSERT_EQ(t.Cols2D(), 2);
  ASSERT_EQ(t.Rows1D(), 4);
  // The scale divides by white minus maxBlackLevel (133 = 130 + 3), not by the black at each site.
  // Example at row 0, col 0: (9000 - 100 - 1) / 16250 * 65535 ≈ 35889.
  const double scale = 1.0 / (16383 - 133);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 6; ++col) {
      const int v = 9000;
      const double expect = (v - s.Black(row % 2, col % 2) - s.deltaV[row]) * scale * 65535;
      EXPECT_NEAR(t.Linearize(v, row, col), expect, 1.0) << row << "," << col;
    }
  // A zero sample lies below every site's black level, so it clips to 0.
  EXPECT_EQ(t.Linearize(0, 1, 1), 0);
}

TEST(LinearizationTables, WhiteNotAboveBlackIsBadFormat) {
  LinearizationSource s;
  s.whiteLevel = 500;
  // A white level equal to the maximum black leaves no range to scale into, so Build throws
  // dng_error_bad_format; FAIL catches the case where it returns.
  s.maxBlackLevel = 500;
  LinearizationTables t;
  try {
    t.Build(s);
    FAIL();
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
  }
}

TEST(BitmapShowingState, MonochromeAndGrayOutputGiveEqualBytes) {
  dng_1d_identity id;
  BitmapShowingState st;
  st.exposureRamp.Initialize(id);
  st.toneCurve.Initialize(id);
  st.encodeGamma.Initialize(id);
  st.linearization.Build(LinearizationSource{});
  st.monochrome = true;
  uint8_t bgr[3];
  // In monochrome only the first channel counts: 32768 / 65535 * 255 ≈ 127.5, which rounds to 128
  // in all three bytes.
  const uint16_t v[3] = {32768, 0, 0};
  st.TransformPixel(v, 0, 0, bgr);
  EXPECT_EQ(bgr[0], 128);
  EXPECT_EQ(bgr[1], 128);
  EXPECT_EQ(bgr[2], 128);

  st.monochrome = false;
  const float gray[9] = {0.3f, 0.6f, 0.1f, 0, 0, 0, 0, 0, 0};
  std::copy(gray, gray + 9, st.proPhotoToOutput);
  st.grayOutput = true;
  const uint16_t c[3] = {65535, 0, 0};
  st.TransformPixel(c, 0, 0, bgr);
  EXPECT_EQ(bgr[0], bgr[2]);
  EXPECT_EQ(bgr[1], bgr[2]);
  // A one-row gray matrix applied to (1, 0, 0) gives 0.3, and 0.3 * 255 + 0.5 = 77 lands in every
  // byte; index 2 is the last byte of the bgr triple.
  EXPECT_EQ(bgr[2], static_cast<uint8_t>(0.3f * 255 + 0.5f));
}

TEST(BitmapShowingState, CameraWhiteCapsEachChannel) {
  dng_1d_identity id;
  BitmapShowingState st;
  st.exposureRamp.Initialize(id);
  st.toneCurve.Initialize(id);
  st.encodeGamma.Initialize(id);
  st.linearization.Build(LinearizationSource{});
  st.cameraWhite[0] = 0.5f;
  uint8_t bgr[3];
  const uint16_t c[3] = {65535, 65535, 65535};
  st.TransformPixel(c, 0, 0, bgr);
  // Identity matrices: red capped at 0.5; the tone step keeps the middle channel in place.
  EXPECT_EQ(bgr[2], 128);
  // Green and blue have no cap, so they stay at 1.0 and reach 255.
  EXPECT_EQ(bgr[1], 255);
  EXPECT_EQ(bgr[0], 255);
}

}  // namespace
