/*
 * Checks bicubic resampling: the per-destination weights of dng_resample_weights, and
 * host.ResampleImage over the pixel types, when enlarging and when shrinking. Source images come
 * from stagetest::MakeImage, which fills each sample from a function of row, column and plane, and
 * are read back through Sample. Each test compares the result with a property the input forces:
 * flat, monotone, confined to an area, or identical.
 */
#include "sdk/stage/dng_resample.h"

#include <gtest/gtest.h>

#include "sdk/host/dng_host.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

TEST(DngResampleWeights, NormalisedInsideAndWidenedWhenShrinking) {
  const dng_resample_function& k = dng_resample_bicubic::Get();
  dng_resample_weights up, down;
  // The arguments are the kernel, the source size and the destination size: up enlarges 10 to 37,
  // down shrinks 1000 to 100.
  up.Initialize(k, 10, 37);
  down.Initialize(k, 1000, 100);
  // Enlarging keeps the 4-tap kernel; shrinking by 10 widens it to about 40 taps.
  EXPECT_EQ(up.Width(), 4u);
  // Shrinking by 10 spreads the 4 taps over about 40 source samples; 39 allows for rounding of the
  // width.
  EXPECT_GE(down.Width(), 39u);
  for (const auto* w : {&up, &down}) {
    const uint32 n = w == &up ? 37 : 100;
    const int32 src = w == &up ? 10 : 1000;
    for (uint32 i = 0; i < n; ++i) {
      real64 sum = 0;
      for (uint32 t = 0; t < w->Width(); ++t) sum += w->Weights(i)[t];
      EXPECT_NEAR(sum, 1.0, 1e-6);
      EXPECT_GE(w->First(i), 0);
      // Every tap window lies inside the source, from 0 up to src, so no weight reaches beyond the
      // edge.
      EXPECT_LE(w->First(i) + int32(w->Width()), src);
    }
  }
}

struct ResampleCase {
  uint32 type;
  uint32 srcRows, srcCols, dstRows, dstCols;
};

TEST(DngResample, FlatStaysFlatAndRampStaysMonotone) {
  const ResampleCase cases[] = {
      {ttShort, 80, 120, 20, 30},   {ttShort, 80, 120, 203, 311}, {ttShort, 97, 61, 13, 7},
      {ttByte, 80, 120, 20, 30},    {ttByte, 40, 50, 120, 150},   {ttFloat, 64, 64, 17, 23},
  };
  dng_host host;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.srcCols << "x" << c.srcRows << " -> "
                                    << c.dstCols << "x" << c.dstRows);
    // The flat level differs by pixel type: 201 for bytes, 0.375 for floats and 40000 for shorts;
    // the ramp tops out at the type's full scale.
    const real64 flat = c.type == ttByte ? 201 : (c.type == ttFloat ? 0.375 : 40000);
    const real64 top = c.type == ttByte ? 255 : (c.type == ttFloat ? 1.0 : 65535);
    AutoPtr<dng_image> src = MakeImage(host, c.srcRows, c.srcCols, 2, c.type, [&](int32 r, int32 col, uint32 p) {
      // Plane 0 flat, plane 1 a ramp across (and a little down).
      return p == 0 ? flat : top * (col + 0.25 * r) / (c.srcCols + 0.25 * c.srcRows);
    });
    AutoPtr<dng_image> dst(host.Make_dng_image(dng_rect(c.dstRows, c.dstCols), 2, c.type));
    host.ResampleImage(*src, *dst, src->Bounds(), dst->Bounds(), dng_resample_bicubic::Get());
    for (int32 r = 0; r < int32(c.dstRows); ++r) {
      for (int32 col = 0; col < int32(c.dstCols); ++col) {
        // Weights summing to 1 leave a flat plane unchanged, so integer types must match exactly
        // and floats must match to within 1e-6.
        ASSERT_NEAR(Sample(*dst, r, col, 0), flat, c.type == ttFloat ? 1e-6 : 0.0) << r << "," << col;
        // A ramp that rises across columns and down rows must still do so after resampling, with
        // no overshoot from the kernel's negative lobes.
        if (col > 0) {
          ASSERT_GE(Sample(*dst, r, col, 1), Sample(*dst, r, col - 1, 1)) << r << "," << col;
        }
        if (r > 0) {
          ASSERT_GE(Sample(*dst, r, col, 1), Sample(*dst, r - 1, col, 1)) << r << "," << col;
        }
      }
    }
  }
}

TEST(DngResample, SourceAreaToDestinationArea) {
  dng_host host;
  // Left half 1000, right half 3000: resampling only the right half gives 3000 everywhere in
  // the destination area and leaves the rest of the destination untouched.
  AutoPtr<dng_image> src = MakeImage(host, 40, 80, 1, ttShort, [](int32, int32 c, uint32) { return c < 40 ? 1000 : 3000; });
  AutoPtr<dng_image> dst = MakeImage(host, 30, 30, 1, ttShort, [](int32, int32, uint32) { return 7; });
  const dng_rect dstArea(5, 10, 25, 20);
  // The source rectangle is rows 0 to 40 and columns 40 to 80, the right half; the destination
  // area is rows 5 to 25 and columns 10 to 20.
  host.ResampleImage(*src, *dst, dng_rect(0, 40, 40, 80), dstArea, dng_resample_bicubic::Get());
  for (int32 r = 0; r < 30; ++r)
    for (int32 c = 0; c < 30; ++c)
      ASSERT_EQ(Sample(*dst, r, c), dstArea.Contains(dng_point(r, c)) ? 3000 : 7) << r << "," << c;
}

TEST(DngResample, SameSizeIsACopy) {
  dng_host host;
  // A varied, non-flat pattern; at equal sizes the weights must reduce to a copy, so the result
  // must equal the source exactly.
  AutoPtr<dng_image> src = MakeImage(host, 33, 47, 1, ttShort, [](int32 r, int32 c, uint32) { return (r * 977 + c * 131) % 65536; });
  AutoPtr<dng_image> dst(host.Make_dng_image(src->Bounds(), 1, ttShort));
  host.ResampleImage(*src, *dst, src->Bounds(), dst->Bounds(), dng_resample_bicubic::Get());
  EXPECT_TRUE(dst->EqualArea(*src, src->Bounds(), 0, 1));
}

}  // namespace
