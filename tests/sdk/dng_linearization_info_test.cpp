/*
 * Checks how a negative turns its stage-1 raw image into stage 2 by table lookup, black
 * subtraction (a repeat pattern plus row and column deltas) and scaling by white. Each test builds
 * a stage-1 image with MakeImage, fills the linearization record from NeedLinearizationInfo, calls
 * BuildStage2Image and reads pixels back with Sample. The first test compares every active-area
 * pixel to Expected, a formula written out in the test. It also shows that the record is gone
 * after the build. The other two pin the rounding of a repeat-pattern black and the order of
 * opcode lists 1 and 2 around linearization.
 */
#include "sdk/stage/dng_linearization_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_opcode_map.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

// The stage-2 image has the size of kActive, not of this 10x12 stage 1, as the bounds check after
// the build requires.
constexpr uint32 kRows = 10, kCols = 12;
const dng_rect kActive(1, 2, 9, 12);  // 8 rows, 10 columns

// Each flag turns on one part of the mapping: a table, a 2x2 black pattern, row and column black
// deltas, or float samples instead of 16-bit codes.
struct LinCase {
  const char* name;
  bool table, pattern, deltas, floatInput;
};

// Codes stay in 100..1123 because of the modulus 1024 plus 100; for example RawCode(1, 2) = (331 +
// 194) % 1024 + 100 = 625.
uint16 RawCode(int32 r, int32 c) { return uint16((r * 331 + c * 97) % 1024 + 100); }
// A rising curve that is capped at 65535; for example, i = 512 gives 262144 / 256 + 1536 = 2560.
uint16 TableEntry(uint32 i) { return uint16(std::min<uint32>(65535, i * i / 256 + 3 * i)); }

// The DNG mapping written out: table, black = pattern + row delta + column delta (rows and
// columns counted in the active area), then (v - black) / (white - largest black), 0..1.
real64 Expected(const LinCase& k, int32 ar, int32 ac, real64 white, const real64 black[2][2], const real64* dh,
                const real64* dv, real64 maxBlack) {
  // ar and ac count from the active area's corner, so the stage-1 code is read at an offset of
  // kActive.t rows and kActive.l columns.
  const uint16 raw = RawCode(ar + kActive.t, ac + kActive.l);
  // Float input skips the table, so the float case never sets one.
  const real64 v = k.floatInput ? raw / 2048.0 : (k.table ? TableEntry(raw) : raw);
  // The pattern phase starts at the active area's corner, and the deltas are indexed in
  // active-area coordinates too.
  const real64 b = black[ar % 2][ac % 2] + dv[ar] + dh[ac];
  const real64 y = (v - b) / (white - maxBlack);
  // Float output is left unclamped, while 16-bit output is clamped to 0..1, scaled to 65535 and
  // rounded half up.
  return k.floatInput ? y : std::floor(std::clamp(y, 0.0, 1.0) * 65535.0 + 0.5);
}

TEST(DngLinearization, Stage2EqualsTheDngFormula) {
  const LinCase cases[] = {
      {"table", true, false, false, false},          {"2x2 black", false, true, false, false},
      {"row and column deltas", false, false, true, false}, {"all together", true, true, true, false},
      {"float samples", false, true, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    dng_host host;
    // Each case gets a fresh negative, so no record or image carries over from the case before.
    AutoPtr<dng_negative> negative(dng_negative::Make(host));
    AutoPtr<dng_image> stage1 = MakeImage(host, kRows, kCols, 1, k.floatInput ? ttFloat : ttShort,
                                          [&](int32 r, int32 c, uint32) {
                                            return k.floatInput ? RawCode(r, c) / 2048.0 : RawCode(r, c);
                                          });
    negative->SetStage1Image(stage1);
    negative->NeedLinearizationInfo();
    dng_linearization_info& info = *negative->GetLinearizationInfo();
    info.fActiveArea = kActive;

    real64 black[2][2] = {{0, 0}, {0, 0}};
    std::vector<real64> dh(kActive.W(), 0.0), dv(kActive.H(), 0.0);
    // The white level must lie above the largest value the input can reach; tables give values up
    // to the thousands, hence 6000 below.
    real64 white = k.floatInput ? 0.75 : 1500.0;
    if (k.table) {
      info.fLinearizationTable.Reset(host.Allocate(1024 * sizeof(uint16)));
      for (uint32 i = 0; i < 1024; ++i) info.fLinearizationTable->Buffer_uint16()[i] = TableEntry(i);
      white = 6000.0;
    }
    if (k.pattern) {
      const real64 p[2][2] = {{64.0, 70.5}, {61.0, 90.0}};
      // Float samples lie near 0..0.55, so the black values are scaled by 1/4096 to stay in range.
      const real64 scale = k.floatInput ? 1.0 / 4096 : 1.0;
      info.fBlackLevelRepeatRows = info.fBlackLevelRepeatCols = 2;
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) black[r][c] = info.fBlackLevel[r][c][0] = p[r][c] * scale;
    }
    if (k.deltas) {
      const real64 scale = k.floatInput ? 1.0 / 4096 : 1.0;
      info.fBlackDeltaH.Reset(host.Allocate(dh.size() * sizeof(real64)));
      info.fBlackDeltaV.Reset(host.Allocate(dv.size() * sizeof(real64)));
      // The column deltas run from -7.5 to 19.5 over the 10 columns, and the row deltas from 12.25
      // down to -1.75 over the 8 rows.
      for (size_t i = 0; i < dh.size(); ++i) info.fBlackDeltaH->Buffer_real64()[i] = dh[i] = (3.0 * i - 7.5) * scale;
      for (size_t i = 0; i < dv.size(); ++i) info.fBlackDeltaV->Buffer_real64()[i] = dv[i] = (12.25 - 2.0 * i) * scale;
    }
    info.fWhiteLevel[0] = white;
    // The largest black is the largest pattern value plus the largest row delta plus the largest
    // column delta; all together that gives 90 + 19.5 + 12.25 = 121.75. Absent parts stay zero.
    const real64 maxBlack = std::max({black[0][0], black[0][1], black[1][0], black[1][1]}) +
                            *std::max_element(dh.begin(), dh.end()) + *std::max_element(dv.begin(), dv.end());
    EXPECT_DOUBLE_EQ(info.MaxBlackLevel(0), maxBlack);

    negative->BuildStage2Image(host);
    const dng_image* stage2 = negative->Stage2Image();
    ASSERT_NE(stage2, nullptr);
    // Stage 2 starts at the origin, so the active area's offset is gone.
    ASSERT_EQ(stage2->Bounds(), dng_rect(kActive.H(), kActive.W()));
    ASSERT_EQ(stage2->PixelType(), k.floatInput ? uint32(ttFloat) : uint32(ttShort));
    for (int32 r = 0; r < int32(kActive.H()); ++r)
      for (int32 c = 0; c < int32(kActive.W()); ++c) {
        const real64 want = Expected(k, r, c, white, black, dh.data(), dv.data(), maxBlack);
        // A varying black is subtracted in fixed point: within one code of the formula.
        if (k.floatInput) ASSERT_NEAR(Sample(*stage2, r, c), want, 1e-6) << r << "," << c;
        else if (k.pattern || k.deltas) ASSERT_NEAR(Sample(*stage2, r, c), want, 1.0) << r << "," << c;
        else ASSERT_EQ(Sample(*stage2, r, c), want) << r << "," << c;
      }

    // The default host saves no DNG: the record is dropped, and the next one is the default.
    EXPECT_EQ(negative->GetLinearizationInfo(), nullptr);
    // Asking for the record again builds a default one: white 65535, no black, no table and a 1x1
    // repeat.
    negative->NeedLinearizationInfo();
    const dng_linearization_info& def = *negative->GetLinearizationInfo();
    EXPECT_EQ(def.fWhiteLevel[0], 65535.0);
    EXPECT_EQ(def.MaxBlackLevel(0), 0.0);
    EXPECT_EQ(def.LinearizationTableCount(), 0u);
    EXPECT_EQ(def.fBlackLevelRepeatRows, 1u);
    EXPECT_EQ(def.fBlackLevelRepeatCols, 1u);
  }
}

// The reference rounds differently by the shape of the black: a single value is one exact table
// of codes, a repeat pattern (even of equal values) goes through 8-bit fixed point. Cases where
// the two differ, with black 512 and white 65535 (the reference's own results).
TEST(DngLinearization, PatternBlackRoundsThroughFixedPoint) {
  struct Case {
    uint16 raw, exact, pattern;
  } cases[] = {{14418, 14015, 14016}, {14545, 14143, 14144}, {15561, 15167, 15168}, {512, 0, 0}, {100, 0, 0},
               {65535, 65535, 65535}};
  for (const bool twoByTwo : {false, true}) {
    SCOPED_TRACE(twoByTwo ? "2x2 pattern" : "one value");
    dng_host host;
    AutoPtr<dng_negative> negative(dng_negative::Make(host));
    const uint32 n = uint32(std::size(cases));
    // Each case fills a 2x2 block, columns 2i and 2i+1 of both rows, so every phase of a 2x2
    // pattern sees the same code.
    AutoPtr<dng_image> stage1 =
        MakeImage(host, 2, 2 * n, 1, ttShort, [&](int32, int32 c, uint32) { return cases[c / 2].raw; });
    negative->SetStage1Image(stage1);
    negative->NeedLinearizationInfo();
    dng_linearization_info& info = *negative->GetLinearizationInfo();
    // Every black value is 512 either way, so the two runs differ only in which path the black
    // takes.
    info.fBlackLevelRepeatRows = info.fBlackLevelRepeatCols = twoByTwo ? 2 : 1;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) info.fBlackLevel[r][c][0] = 512.0;
    info.fWhiteLevel[0] = 65535.0;
    negative->BuildStage2Image(host);
    // Codes at or below the black give 0 and 65535 stays 65535 on both paths; the other cases
    // differ by one code.
    for (uint32 i = 0; i < n; ++i)
      for (int32 r = 0; r < 2; ++r)
        for (int32 c = 0; c < 2; ++c)
          EXPECT_EQ(Sample(*negative->Stage2Image(), r, int32(2 * i) + c), twoByTwo ? cases[i].pattern : cases[i].exact)
              << cases[i].raw;
  }
}

TEST(DngLinearization, OpcodeListsRunBeforeAndAfterLinearisation) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  // The codes 100r + c are all different, so any pixel that skipped list 1 would show up.
  AutoPtr<dng_image> stage1 = MakeImage(host, 4, 4, 1, ttShort, [](int32 r, int32 c, uint32) { return 100 * r + c; });
  negative->SetStage1Image(stage1);
  negative->NeedLinearizationInfo();
  negative->GetLinearizationInfo()->fWhiteLevel[0] = 1000.0;
  // List 1 works on raw codes: every code becomes 500. List 2 on linear values: x -> x / 2.
  std::vector<uint16> table(65536, 500);
  // The area spec covers the whole 4x4 image, starting at plane 0 with one plane and a row and
  // column pitch of 1.
  AutoPtr<dng_opcode> map(new dng_opcode_MapTable(dng_area_spec(dng_rect(0, 0, 4, 4), 0, 1, 1, 1), table.data(), 65536));
  negative->OpcodeList1().Append(map);
  // The degree-1 coefficients 0 and 0.5 give y = 0 + 0.5x.
  const real64 half[2] = {0.0, 0.5};
  AutoPtr<dng_opcode> poly(new dng_opcode_MapPolynomial(dng_area_spec(dng_rect(0, 0, 4, 4), 0, 1, 1, 1), 1, half));
  negative->OpcodeList2().Append(poly);
  negative->BuildStage2Image(host);
  // 500 / 1000 * 65535 = 32767.5 -> 32768, halved -> 16384.
  EXPECT_EQ(Sample(*negative->Stage2Image(), 2, 3), 16384);
}

}  // namespace
