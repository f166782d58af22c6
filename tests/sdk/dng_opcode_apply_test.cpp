// Each opcode that lists 1 and 2 carry, applied to a small fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_opcode_bad_pixels.h"
#include "sdk/stage/dng_opcode_gain_map.h"
#include "sdk/stage/dng_opcode_map.h"
#include "sdk/stage/dng_opcode_row_column.h"
#include "sdk/stage/dng_opcode_trim_bounds.h"
#include "sdk/stage/dng_opcode_vignette.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

class OpcodeApply : public testing::Test {
 protected:
  OpcodeApply() : negative(dng_negative::Make(host)) {
    negative->SetColorChannels(3);
    negative->NeedMosaicInfo();
    dng_mosaic_info& m = *negative->GetMosaicInfo();
    m.fCFAPatternSize = dng_point(2, 2);
    m.fCFAPattern[0][1] = m.fCFAPattern[1][0] = 1;
    m.fCFAPattern[1][1] = 2;
    m.fColorPlanes = 3;
  }

  // A 6 x 8 16-bit image of distinct values 1000 + 100 r + c.
  AutoPtr<dng_image> Fixture(uint32 planes = 1) {
    return MakeImage(host, 6, 8, planes, ttShort, [](int32 r, int32 c, uint32 p) { return 1000 + 100 * r + c + 7 * p; });
  }

  void Apply(dng_opcode& op, AutoPtr<dng_image>& image) {
    ASSERT_TRUE(op.AboutToApply(host, *negative));
    op.Apply(host, *negative, image);
  }

  // Expects every sample to be expected(r, c, p, original).
  void Expect(const dng_image& image, uint32 planes, const std::function<real64(int32, int32, uint32, real64)>& expected) {
    for (uint32 p = 0; p < planes; ++p)
      for (int32 r = 0; r < 6; ++r)
        for (int32 c = 0; c < 8; ++c) {
          const real64 original = 1000 + 100 * r + c + 7 * p;
          ASSERT_EQ(Sample(image, r, c, p), std::round(expected(r, c, p, original))) << r << "," << c << "," << p;
        }
  }

  dng_host host;
  AutoPtr<dng_negative> negative;
};

constexpr real64 kCode = 65535.0;

// A normalised float sample back to its 16-bit code, rounded as in single precision.
real64 Code(real32 y) { return std::floor(std::min(1.0f, std::max(0.0f, y)) * 65535.0f + 0.5f); }

TEST_F(OpcodeApply, MapTableOnTheAreaAndPitchOnly) {
  std::vector<uint16> table(1300);
  for (uint32 i = 0; i < table.size(); ++i) table[i] = uint16(3 * i);
  // Rows 1..4 every second row, columns 2..7; codes past the table take its last entry.
  dng_opcode_MapTable op(dng_area_spec(dng_rect(1, 2, 5, 8), 0, 1, 2, 1), table.data(), uint32(table.size()));
  AutoPtr<dng_image> image = Fixture();
  Apply(op, image);
  Expect(*image, 1, [](int32 r, int32 c, uint32, real64 v) {
    const bool in = (r == 1 || r == 3) && c >= 2;
    return in ? 3.0 * std::min(v, 1299.0) : v;
  });
}

TEST_F(OpcodeApply, MapPolynomialOnNormalisedValues) {
  const real64 poly[3] = {0.01, 2.0, 100.0};
  dng_opcode_MapPolynomial op(dng_area_spec(dng_rect(0, 0, 6, 8), 1, 1, 1, 1), 2, poly);
  AutoPtr<dng_image> image = Fixture(2);
  Apply(op, image);
  Expect(*image, 2, [](int32, int32, uint32 p, real64 v) {
    if (p != 1) return v;
    const real64 x = v / kCode;
    return std::min(1.0, 0.01 + 2.0 * x + 100.0 * x * x) * kCode;
  });
}

TEST_F(OpcodeApply, MapPolynomialPastTheSingleRangeGivesCodeZeroWhereItIsNotANumber) {
  // Finite doubles, infinite as floats: c1 x + c0 is inf - inf (NaN) at every sample.
  const real64 poly[2] = {-1e300, 1e300};
  dng_opcode_MapPolynomial op(dng_area_spec(dng_rect(0, 0, 6, 8), 0, 1, 1, 1), 1, poly);
  AutoPtr<dng_image> image = Fixture();
  Apply(op, image);
  Expect(*image, 1, [](int32, int32, uint32, real64) { return 0.0; });
}

// Coefficients that make infinities or NaN on the way, and values far past the sample range:
// every integer image still gets defined codes (NaN is code 0, as in the table).
TEST_F(OpcodeApply, CoefficientsPastTheRangeGiveDefinedCodes) {
  const dng_area_spec all(dng_rect(0, 0, 6, 8), 0, 1, 1, 1);
  auto gainMap = [&](real32 gain) {
    dng_gain_map gm;
    gm.fPointsH = 2;
    gm.fGains = {gain, gain};
    return std::make_unique<dng_opcode_GainMap>(all, gm);
  };
  auto vignette = [](real64 k0) {
    const real64 k[5] = {k0, k0, 0, 0, 0};
    return std::make_unique<dng_opcode_FixVignetteRadial>(k, 0.5, 0.5);
  };
  auto perRow = [&](dng_opcode_RowColumn::Op op, real32 value) {
    const real32 values[6] = {value, value, value, value, value, value};
    return std::make_unique<dng_opcode_RowColumn>(dng_opcode_RowColumn::Axis::kRow, op, all, values, 6);
  };
  const real64 nanPoly[2] = {-1e300, 1e300};
  enum Expected { kZero, kFull, kZeroStaysElseFull };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<dng_opcode>()> make;
    Expected expected;
  };
  const Case cases[] = {
      // Gains overflow to infinity; times the zero samples that is NaN.
      {"vignette huge", [&] { return vignette(1e308); }, kZeroStaysElseFull},
      {"vignette huge negative", [&] { return vignette(-1e308); }, kZero},
      {"polynomial NaN", [&] { return std::make_unique<dng_opcode_MapPolynomial>(all, 1, nanPoly); }, kZero},
      {"gain map huge", [&] { return gainMap(3e38f); }, kZeroStaysElseFull},
      {"gain map huge negative", [&] { return gainMap(-3e38f); }, kZero},
      {"scale huge", [&] { return perRow(dng_opcode_RowColumn::Op::kScale, 3e38f); }, kZeroStaysElseFull},
      {"scale huge negative", [&] { return perRow(dng_opcode_RowColumn::Op::kScale, -3e38f); }, kZero},
      {"delta huge", [&] { return perRow(dng_opcode_RowColumn::Op::kDelta, 3e38f); }, kFull},
      {"delta huge negative", [&] { return perRow(dng_opcode_RowColumn::Op::kDelta, -3e38f); }, kZero},
  };
  for (const uint32 type : {uint32(ttShort), uint32(ttByte)}) {
    const real64 full = type == ttShort ? 65535.0 : 255.0;
    // Column 0 is black.
    auto original = [](int32 r, int32 c) { return c == 0 ? 0.0 : 10.0 + 10 * r + c; };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (type == ttShort ? ", 16-bit" : ", 8-bit"));
      std::unique_ptr<dng_opcode> op = k.make();
      AutoPtr<dng_image> image = MakeImage(host, 6, 8, 1, type, [&](int32 r, int32 c, uint32) { return original(r, c); });
      Apply(*op, image);
      for (int32 r = 0; r < 6; ++r)
        for (int32 c = 0; c < 8; ++c) {
          const real64 want = k.expected == kZero ? 0.0 : k.expected == kFull ? full : original(r, c) == 0 ? 0.0 : full;
          ASSERT_EQ(Sample(*image, r, c), want) << r << "," << c;
        }
    }
  }
}

// Float samples that are not numbers or lie past 0..1 index a table and meet a bad-pixel code as
// their pinned code: NaN and negatives as code 0, above 1 as the last code.
TEST_F(OpcodeApply, FloatSamplesPastTheRangeTakeTheirPinnedCode) {
  std::vector<uint16> table(65536);
  for (uint32 i = 0; i < table.size(); ++i) table[i] = uint16(65535 - i);
  const real32 inf = std::numeric_limits<real32>::infinity();
  const real32 samples[8] = {std::nanf(""), inf, -inf, 1e30f, -1e30f, -1.0f, 2.0f, 0.5f};
  const real64 mapped[8] = {1.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 32767.0 / 65535.0};
  AutoPtr<dng_image> image = MakeImage(host, 1, 8, 1, ttFloat, [&](int32, int32 c, uint32) { return samples[c]; });
  dng_opcode_MapTable map(dng_area_spec(dng_rect(0, 0, 1, 8), 0, 1, 1, 1), table.data(), 65536);
  Apply(map, image);
  for (int32 c = 0; c < 8; ++c) EXPECT_FLOAT_EQ(real32(Sample(*image, 0, c)), real32(mapped[c])) << c;

  // Bad code 0 on an even field of 0.5: the NaN (red) and the negative sample (blue) are repaired
  // from their colour, the large one (green) stays.
  AutoPtr<dng_image> field = MakeImage(host, 6, 8, 1, ttFloat, [&](int32 r, int32 c, uint32) {
    return r == 2 && c == 2 ? std::nan("") : r == 3 && c == 3 ? -1.0 : r == 4 && c == 5 ? 1e30 : 0.5;
  });
  dng_opcode_FixBadPixelsConstant fix(0, 0);
  Apply(fix, field);
  EXPECT_EQ(Sample(*field, 2, 2), 0.5);
  EXPECT_EQ(Sample(*field, 3, 3), 0.5);
  EXPECT_EQ(Sample(*field, 4, 5), real32(1e30));
}

TEST_F(OpcodeApply, GainMapInterpolatesBetweenItsPoints) {
  // Gain 1 at the left edge rising to 3 at the right edge, the same on every row.
  dng_gain_map gm;
  gm.fPointsV = 1;
  gm.fPointsH = 2;
  gm.fSpacingH = 1.0;
  gm.fGains = {1.0f, 3.0f};
  dng_opcode_GainMap op(dng_area_spec(dng_rect(0, 0, 6, 8), 0, 1, 1, 1), gm);
  AutoPtr<dng_image> image = Fixture();
  Apply(op, image);
  Expect(*image, 1, [](int32, int32 c, uint32, real64 v) {
    const real64 gain = 1.0 + 2.0 * (c + 0.5) / 8.0;
    return Code(real32(v) * (1.0f / 65535.0f) * real32(gain));
  });
}

TEST_F(OpcodeApply, DeltasAndScalesPerRowAndColumn) {
  using RC = dng_opcode_RowColumn;
  // Area rows 0..5 at pitch 2 (three steps), columns 1..7 at pitch 3 (three steps).
  const dng_area_spec spec(dng_rect(0, 1, 6, 8), 0, 1, 2, 3);
  const real32 values[3] = {0.01f, 0.5f, 2.0f};
  struct Case {
    RC::Axis axis;
    RC::Op op;
  };
  for (const Case& k : {Case{RC::Axis::kRow, RC::Op::kDelta}, Case{RC::Axis::kColumn, RC::Op::kDelta},
                        Case{RC::Axis::kRow, RC::Op::kScale}, Case{RC::Axis::kColumn, RC::Op::kScale}}) {
    SCOPED_TRACE(RC::IDFor(k.axis, k.op));
    RC op(k.axis, k.op, spec, values, 3);
    AutoPtr<dng_image> image = Fixture();
    Apply(op, image);
    Expect(*image, 1, [&](int32 r, int32 c, uint32, real64 v) {
      if (r % 2 != 0 || c < 1 || (c - 1) % 3 != 0) return v;
      const real32 x = real32(v) * (1.0f / 65535.0f);
      const real32 value = values[k.axis == RC::Axis::kRow ? r / 2 : (c - 1) / 3];
      const real32 y = k.op == RC::Op::kDelta ? x + value : x * value;
      return Code(y);
    });
  }
}

TEST_F(OpcodeApply, VignetteGainGrowsFromTheCentre) {
  const real64 k[5] = {0.5, 0, 0, 0, 0};
  dng_opcode_FixVignetteRadial op(k, 0.5, 0.5);
  AutoPtr<dng_image> image = MakeImage(host, 6, 8, 1, ttShort, [](int32, int32, uint32) { return 20000; });
  Apply(op, image);
  // Centre (3, 4); farthest corner at distance 5. Pixel (0, 0) centre is (2.5, 3.5) away.
  const real64 r2corner = (2.5 * 2.5 + 3.5 * 3.5) / 25.0;
  EXPECT_EQ(Sample(*image, 0, 0), std::round(20000 * (1.0 + 0.5 * r2corner)));
  const real64 r2centre = (0.25 + 0.25) / 25.0;
  EXPECT_EQ(Sample(*image, 2, 3), std::round(20000 * (1.0 + 0.5 * r2centre)));
  EXPECT_EQ(Sample(*image, 0, 0), Sample(*image, 5, 7));
}

TEST_F(OpcodeApply, BadPixelsConstantTakeTheirSameColourNeighbours) {
  // RGGB: 1000 on red, 2000 on greens, 3000 on blue, with some samples at the bad code 0.
  auto base = [](int32 r, int32 c) { return (r % 2 == 0 && c % 2 == 0) ? 1000 : ((r % 2 == 1 && c % 2 == 1) ? 3000 : 2000); };
  AutoPtr<dng_image> image = MakeImage(host, 6, 8, 1, ttShort, [&](int32 r, int32 c, uint32) {
    if ((r == 2 && c == 2) || (r == 3 && c == 4) || (r == 0 && c == 7) || (r == 5 && c == 5)) return 0;
    return base(r, c);
  });
  dng_opcode_FixBadPixelsConstant op(0, 0);
  Apply(op, image);
  for (int32 r = 0; r < 6; ++r)
    for (int32 c = 0; c < 8; ++c) EXPECT_EQ(Sample(*image, r, c), base(r, c)) << r << "," << c;
}

TEST_F(OpcodeApply, BadPixelsListRepairsPointsAndRectangles) {
  auto base = [](int32 r, int32 c) { return 500.0 * ((r % 2) * 2 + (c % 2)) + 10 * r; };
  AutoPtr<dng_image> image = MakeImage(host, 6, 8, 1, ttShort, [&](int32 r, int32 c, uint32) {
    return (r == 1 && c == 1) || (r >= 2 && r < 4 && c >= 5 && c < 7) ? 65535 : base(r, c);
  });
  dng_opcode_FixBadPixelsList op(0, {dng_point(1, 1)}, {dng_rect(2, 5, 4, 7)});
  Apply(op, image);
  // Blue (1, 1): neighbours (3, 1), (1, 3), (3, 3): 1500 + 30, 1500 + 10, 1500 + 30.
  EXPECT_EQ(Sample(*image, 1, 1), std::round((1530 + 1510 + 1530) / 3.0));
  // Red (2, 6): good neighbours (0, 6), (4, 6), (0, 4), (4, 4), (2, 4) = 0, 40, 0, 40, 20.
  EXPECT_EQ(Sample(*image, 2, 6), 20);
  // Green (3, 6): of its diagonals (2, 5) is bad, leaving (2, 7), (4, 5), (4, 7) = 520, 540,
  // 540; at distance 2 (1, 6), (5, 6), (3, 4) = 1010, 1050, 1030.
  EXPECT_EQ(Sample(*image, 3, 6), std::round((520 + 540 + 540 + 1010 + 1050 + 1030) / 6.0));
  EXPECT_EQ(Sample(*image, 0, 0), base(0, 0));
}

TEST_F(OpcodeApply, BadPixelFixesNeedABayerNegative) {
  negative->ClearMosaicInfo();
  dng_opcode_FixBadPixelsConstant op(0, 0);
  EXPECT_THROW(op.AboutToApply(host, *negative), dng_exception);
}

TEST_F(OpcodeApply, TrimBoundsKeepsTheRectangle) {
  dng_opcode_TrimBounds op(dng_rect(1, 2, 5, 7));
  AutoPtr<dng_image> image = Fixture();
  Apply(op, image);
  ASSERT_EQ(image->Bounds(), dng_rect(4, 5));
  for (int32 r = 0; r < 4; ++r)
    for (int32 c = 0; c < 5; ++c) EXPECT_EQ(Sample(*image, r, c), 1000 + 100 * (r + 1) + (c + 2));
}

TEST_F(OpcodeApply, WarpsReplaceTheImage) {
  const real64 rad[1][4] = {{1.0, -0.3, 0, 0}};
  const real64 tan[1][2] = {};
  dng_opcode_WarpRectilinear rect(dng_warp_params_rectilinear(1, rad, tan, 0.5, 0.5), 0);
  dng_warp_params_fisheye fishParams;
  dng_opcode_WarpFisheye fish(fishParams, 0);
  for (dng_opcode* op : {static_cast<dng_opcode*>(&rect), static_cast<dng_opcode*>(&fish)}) {
    AutoPtr<dng_image> image = MakeImage(host, 41, 41, 3, ttShort, [](int32 r, int32 c, uint32) { return 100 * r + c; });
    const dng_image* before = image.Get();
    Apply(*op, image);
    EXPECT_NE(image.Get(), before);
    EXPECT_EQ(image->Bounds(), dng_rect(41, 41));
    // The optical centre stays; a pixel away from it moves.
    EXPECT_EQ(Sample(*image, 20, 20, 1), 2020);
    EXPECT_NE(Sample(*image, 2, 2, 1), 202);
  }
}

}  // namespace
