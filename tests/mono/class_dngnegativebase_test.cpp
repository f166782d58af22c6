/*
 * Exercises DNGNegativeBase's mosaic helpers on small synthetic images made by MonoFixture: the
 * CFA site map and colour queries, the clip level, which mosaics the interpolators accept,
 * lookup-table decompression, row copies into work buffers, neighbour clamps, the highlight
 * tables, the median filter for diverging green and Median9. Each test calls Make before touching
 * the negative and reads its result back from the stage-1 image. The median filter reads the
 * process-wide GreenImbalanceCompensation, so each median test sets it before the call, and
 * MedianGate sets it from a camera's field.
 */
#include "mono/class_dngnegativebase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dng/shared/class_supportedcameras.h"
#include "tests/mono/mono_fixture.h"

namespace {

// Every sample is distinct and rises by 7 per row and 3 per column, e.g. (2, 3) = 100 + 14 + 9 =
// 123, so the order of neighbours is known in advance.
uint16_t Ramp(int r, int c) { return static_cast<uint16_t>(100 + 7 * r + 3 * c); }

// The expected maps follow 0 red, 1 green on a red row, 2 green on a blue row, 3 blue. For
// example, {1, 0, 2, 1} (G R / B G) gives 1 0 / 3 2.
TEST(DNGNegativeBase, SiteMapFromPatternAndOffsets) {
  struct Case {
    std::vector<uint8_t> pattern;
    int rowOffset, colOffset;
    uint16_t map[4];
  };
  const Case cases[] = {
      {{0, 1, 1, 2}, 0, 0, {0, 1, 2, 3}},
      {{1, 0, 2, 1}, 0, 0, {1, 0, 3, 2}},
      {{2, 1, 1, 0}, 0, 0, {3, 2, 1, 0}},
      {{0, 1, 1, 2}, 1, 0, {2, 3, 0, 1}},  // active-area top 1: (0, 0) takes cell [1][0]
      {{0, 1, 1, 2}, 1, 1, {3, 2, 1, 0}},
  };
  for (const Case& k : cases) {
    MonoFixture f;
    f.Make(6, 6, Ramp, k.pattern);
    // Offsets must be set before BuildCfaSiteMap. An offset of (1, 1) shifts each site diagonally,
    // so (0, 0) takes cell [1][1], blue, code 3.
    f.negative->SetOffsetCompensationForPixels(k.rowOffset, k.colOffset);
    const CfaSiteMap map = f.negative->BuildCfaSiteMap();
    // Cell i is row i / 2 and column i % 2 of the 2×2 map.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(map.code[i / 2][i % 2], k.map[i]) << "case " << &k - cases << " cell " << i;
  }
  MonoFixture f;
  f.Make(6, 6, Ramp);
  // The default R G / G B shifted by one row makes row 0 read G B: (0, 0) is green on a blue row,
  // (0, 1) is blue and (1, 0) is red, colour 0.
  f.negative->SetOffsetCompensationForPixels(1, 0);
  EXPECT_TRUE(f.negative->IsPixelGreen(0, 0));
  EXPECT_TRUE(f.negative->IsPixelGreenOnBlueRow(0, 0));
  EXPECT_TRUE(f.negative->IsPixelBlue(0, 1));
  EXPECT_EQ(f.negative->GetPixelColor(1, 0), 0);
}

TEST(DNGNegativeBase, ClipLevelFromWhiteLevel) {
  // The clip level steps from 4095 to 16383 to 65535 as the white level passes each of the lower
  // two, so 4096 needs 16383 and 16385 needs 65535.
  const std::pair<double, int> cases[] = {{255, 4095},    {4095, 4095},    {4096, 16383},  {16383, 16383},
                                          {16384, 16383}, {16385, 65535}, {65535, 65535}};
  for (auto [white, clip] : cases) {
    MonoFixture f;
    // The fifth argument of Make is the white level.
    f.Make(4, 4, Ramp, {0, 1, 1, 2}, white);
    EXPECT_EQ(f.negative->ClipLevel(), clip) << white;
  }
}

TEST(DNGNegativeBase, RefusesWhatItCannotInterpolate) {
  struct Case {
    int h, w;
    std::vector<uint8_t> pattern;
    bool ok;
  };
  // Three rows or columns are refused and four are accepted. Both accepted patterns have their
  // greens on one diagonal; the refused ones put them in a column, in a row, or have only one
  // green.
  const Case cases[] = {{6, 6, {0, 1, 1, 2}, true},  {4, 4, {1, 2, 0, 1}, true},  {3, 8, {0, 1, 1, 2}, false},
                        {8, 3, {0, 1, 1, 2}, false}, {6, 6, {0, 1, 2, 1}, false}, {6, 6, {1, 1, 0, 2}, false},
                        {6, 6, {0, 0, 1, 2}, false}};
  for (const Case& k : cases) {
    MonoFixture f;
    f.Make(k.h, k.w, Ramp, k.pattern);
    EXPECT_EQ(f.negative->CanInterpolate(), k.ok) << &k - cases;
    // For a refused mosaic, every interpolator returns false and leaves stage 1 as it was, with no
    // green plane allocated.
    if (!k.ok) {
      const auto before = f.Stage1();
      EXPECT_FALSE(f.negative->InterpolateColorVNG(true, false));
      EXPECT_FALSE(f.negative->InterpolateColorACP(true, false));
      EXPECT_FALSE(f.negative->InterpolateColorACPD(true, false));
      EXPECT_FALSE(f.negative->InterpolateColorLMMSE(true, false));
      EXPECT_FALSE(f.negative->InterpolateColorBicubic(true, false));
      EXPECT_EQ(f.Stage1(), before);
      EXPECT_EQ(f.negative->GreenPlane, nullptr);
    }
  }
  MonoFixture f;
  f.Make(6, 6, Ramp);
  // A 2×4 repeat is refused even though the cells themselves stay unchanged.
  f.negative->GetMosaicInfo()->fCFAPatternSize = dng_point(2, 4);  // a wider repeat is not Bayer
  EXPECT_FALSE(f.negative->CanInterpolate());
  // With no mosaic information at all, interpolation is refused too.
  f.negative->ClearMosaicInfo();
  EXPECT_FALSE(f.negative->CanInterpolate());
}

TEST(DNGNegativeBase, DecompressLookup) {
  MonoFixture f;
  // Samples run from 0 to 39 × 7 = 273, so the last three, 259, 266 and 273, lie past the end of a
  // 256-entry table.
  f.Make(5, 8, [](int r, int c) { return static_cast<uint16_t>((r * 8 + c) * 7); });
  const auto before = f.Stage1();
  // Without a linearization table the call does nothing.
  f.negative->DecompressLookup();  // no table: unchanged
  EXPECT_EQ(f.Stage1(), before);

  // An 8-bit file's 256-entry table; samples past its end take the last entry.
  auto& info = *f.negative->GetLinearizationInfo();
  // Entry i is i², so entry 255 = 65025 still fits in 16 bits.
  info.fLinearizationTable.Reset(f.host.Allocate(256 * sizeof(uint16)));
  uint16* table = info.fLinearizationTable->Buffer_uint16();
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16>(i * i);
  f.negative->DecompressLookup();
  const auto after = f.Stage1();
  // Sample 14 maps to 196; sample 273 at (4, 7) lies past the end and takes table[255] = 65025.
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], table[std::min<int>(before[i], 255)]) << i;
}

TEST(DNGNegativeBase, FillTempCopiesEveryRowOfEveryBand) {
  // Heights of 1 and odd values check that each overload copies every row, including the last.
  for (int h : {1, 3, 4, 5, 11, 37}) {
    MonoFixture f;
    f.Make(std::max(h, 1), 9, Ramp);
    StagePlane p(*f.negative->Stage1Image());
    // The two-buffer overload must fill both buffers with the same rows.
    MosaicRows one(h, 9), a(h, 9), b(h, 9);
    FloatRows fl(h, 9);
    DNGNegativeBase::FillTemp(one, h, 9, p.Const());
    DNGNegativeBase::FillTemp(a, b, h, 9, p.Const());
    DNGNegativeBase::FillTemp(fl, h, 9, p.Const());
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < 9; ++c) {
        ASSERT_EQ(one.Row(r)[c], Ramp(r, c));
        ASSERT_EQ(a.Row(r)[c], Ramp(r, c));
        ASSERT_EQ(b.Row(r)[c], Ramp(r, c));
        ASSERT_EQ(fl.Row(r)[c], Ramp(r, c));
      }
  }
}

TEST(DNGNegativeBase, NeighbourClampsApplyInsideOnly) {
  MonoFixture f;
  f.Make(6, 6, Ramp);
  StagePlane p(*f.negative->Stage1Image());
  FloatRows fl(6, 6);
  DNGNegativeBase::FillTemp(fl, 6, 6, p.Const());
  struct Case {
    int row, col;
    bool applies;
  };
  // Red sites of R G / G B at even rows and columns.
  for (Case k : {Case{2, 2, true}, Case{4, 4, true}, Case{0, 2, false}, Case{2, 0, false}}) {
    int lo = 65535, hi = 0;
    // The static overload takes the site code (0, red) from the caller; the member overload on
    // float rows works out the site itself and must agree.
    DNGNegativeBase::DoLocalization(p.Rows(), k.row, k.col, 0, lo, hi);
    int flo = 65535, fhi = 0;
    f.negative->DoLocalization(fl, k.row, k.col, flo, fhi);
    if (k.applies) {
      // At (2, 2), which holds 120, the bounds are 113 from the row above and 127 from the row
      // below.
      EXPECT_EQ(lo, Ramp(k.row - 1, k.col));
      EXPECT_EQ(hi, Ramp(k.row + 1, k.col));
    } else {
      // The starting values 65535 and 0 are left untouched, which shows that no clamp was applied.
      EXPECT_EQ(lo, 65535);
      EXPECT_EQ(hi, 0);
    }
    EXPECT_EQ(flo, lo);
    EXPECT_EQ(fhi, hi);
  }
  int lo = 65535, hi = 0;
  // Code 1 is a green site: neither overload touches the bounds.
  DNGNegativeBase::DoLocalization(p.Rows(), 2, 3, 1, lo, hi);  // green site code: no clamp
  f.negative->DoLocalization(fl, 2, 3, lo, hi);
  EXPECT_EQ(lo, 65535);
  // The green variant clamps at any site: at (2, 3) it gives 116 and 130.
  DNGNegativeBase::DoLocalizationGreen(fl, 2, 3, lo, hi);  // any site
  EXPECT_EQ(lo, Ramp(1, 3));
  EXPECT_EQ(hi, Ramp(3, 3));
}

TEST(DNGNegativeBase, HighlightTables) {
  MonoFixture f;
  // The sizes are twice 16383, twice 65535 and twice 4096.
  EXPECT_EQ(f.negative->HRTable14.size(), 32766u);
  EXPECT_EQ(f.negative->HRTable16.size(), 131070u);
  EXPECT_EQ(f.negative->HRTable12.size(), 8192u);
  // Every entry from 16383 up is capped at 16383.
  EXPECT_FLOAT_EQ(f.negative->HRTable14[16383], 16383.0f);
  EXPECT_FLOAT_EQ(f.negative->HRTable14[20000], 16383.0f);
  // Below the cap an entry is (x / 16383)^3.6 × 16383, so entry 8192 is about 0.0825 × 16383 ≈
  // 1351.
  EXPECT_NEAR(f.negative->HRTable14[8192], std::pow(8192.0 / 16383.0, 3.6) * 16383.0, 0.01);
}

// Median filter.

struct GateCamera {
  // Each GateCamera owns its own library table, so changing the first camera does not affect other
  // instances.
  SupportedCameras table{CameraTableKind::Library};
  Camera* camera = nullptr;
  // Overwrites the first listed camera's divergence value and overspill flags. The test then
  // points the negative at this table and this camera's type.
  GateCamera(float vng, bool red = false, bool blue = false) {
    camera = table.Cameras().begin()->second.get();
    camera->VNG = vng;
    camera->RedOverspill = red;
    camera->BlueOverspill = blue;
  }
};

// The pointer to member picks which camera field MedianGate reads, and MedianGate copies that
// field into the global. With 0 and with 0.9, the stage-1 image stays the same.
TEST(MedianFilter, GateByDivergenceValue) {
  for (float value : {0.0f, 0.9f}) {
    MonoFixture f;
    f.Make(12, 12, [](int r, int c) { return static_cast<uint16_t>((r * 31 + c * 17) % 97 * 40); });
    GateCamera cam(value);
    f.negative->CameraTable = &cam.table;
    f.negative->CameraType = static_cast<int16_t>(cam.camera->Type);
    const auto before = f.Stage1();
    f.negative->MedianGate(&Camera::VNG);
    EXPECT_EQ(f.Stage1(), before) << value;
    EXPECT_EQ(GreenImbalanceCompensation, value);
  }
  MonoFixture f;  // a camera missing from the table: nothing set, nothing filtered
  f.Make(12, 12, Ramp);
  GateCamera cam(2.0f);
  f.negative->CameraTable = &cam.table;
  // 30000 is not a type in the table, so the global keeps its earlier 0.5.
  f.negative->CameraType = 30000;
  GreenImbalanceCompensation = 0.5f;
  f.negative->MedianGate(&Camera::VNG);
  EXPECT_EQ(GreenImbalanceCompensation, 0.5f);
}

// Greens on blue rows above their weighted mean become the median; others stay.
TEST(MedianFilter, PixelRule) {
  // R G / G B: greens on blue rows at odd rows, even columns.
  MonoFixture f;
  // Everything is 1000 except one green on a blue row that is brighter and one that is darker.
  f.Make(8, 8, [](int r, int c) {
    if (r == 3 && c == 2) return uint16_t(2000);  // bright green on a blue row
    if (r == 5 && c == 4) return uint16_t(100);   // dark one
    return uint16_t(1000);
  });
  // A weight of 1 lets the centre count the same as each neighbour.
  GreenImbalanceCompensation = 1.0f;
  f.negative->MedianFilterForDivergingGreen(false, false);
  auto& s = *f.negative->Stage1Image();
  // The bright green takes the median of its neighbourhood, which is all 1000.
  EXPECT_EQ(f.At(s, 3, 2), 1000);
  // A green below its mean is not filtered.
  EXPECT_EQ(f.At(s, 5, 4), 100);
  EXPECT_EQ(f.At(s, 1, 0), 1000);  // equal to its diagonals: stays

  // The weight makes the centre count more: with 3.0 a green 10% above its diagonals stays.
  MonoFixture g;
  g.Make(8, 8, [](int r, int c) { return uint16_t(r == 3 && c == 2 ? 1100 : 1000); });
  // With the weight at 3.0 the same kind of green, 1100 among 1000s, is left alone.
  GreenImbalanceCompensation = 3.0f;
  g.negative->MedianFilterForDivergingGreen(false, false);
  EXPECT_EQ(g.At(*g.negative->Stage1Image(), 3, 2), 1100);
}

TEST(MedianFilter, RowZeroTakesUpperDiagonalsFromRowOne) {
  // G B / R G: greens on blue rows at row 0, even columns.
  MonoFixture f;
  // Pattern G B / R G puts a blue on row 0, so greens on blue rows start at row 0, which has no
  // row above.
  f.Make(6, 8, [](int r, int c) {
    if (r == 0 && c == 2) return uint16_t(5000);
    if (r == 1 && (c == 1 || c == 3)) return uint16_t(700);
    return uint16_t(600);
  }, {1, 2, 0, 1});
  GreenImbalanceCompensation = 1.0f;
  // Row 0 borrows its missing upper diagonals from row 1, so the two 700s at columns 1 and 3 each
  // count twice.
  f.negative->MedianFilterForDivergingGreen(false, false);
  // {5000, 700, 700, 700, 700}: median 700.
  EXPECT_EQ(f.At(*f.negative->Stage1Image(), 0, 2), 700);
}

TEST(MedianFilter, LastTwoRowsAndColumnsAreNotFiltered) {
  MonoFixture f;
  // 7 rows x 7 columns of R G / G B: greens on blue rows at (1|3|5, 0|2|4|6).
  f.Make(7, 7, [](int r, int c) { return uint16_t((r % 2 == 1 && c % 2 == 0) ? 3000 : 1000); });
  // Every green on a blue row is 3000 and every other sample is 1000, so any green that is
  // filtered drops to 1000.
  GreenImbalanceCompensation = 1.0f;
  f.negative->MedianFilterForDivergingGreen(false, false);
  auto& s = *f.negative->Stage1Image();
  // Column 0 is still filtered.
  EXPECT_EQ(f.At(s, 1, 0), 1000);
  EXPECT_EQ(f.At(s, 3, 4), 1000);
  EXPECT_EQ(f.At(s, 5, 0), 3000);  // row 5 = H - 2
  EXPECT_EQ(f.At(s, 3, 6), 3000);  // column 6 = W - 1
}

TEST(MedianFilter, OverspillGate) {
  // R G / G B: the gate compares with the right-hand blue and the upper red.
  struct Case {
    bool red, blue;
    uint16_t redValue, blueValue;
    bool filtered;
  };
  const Case cases[] = {
      {true, false, 4000, 0, true},  {true, false, 1000, 0, false}, {false, true, 0, 4000, true},
      {false, true, 0, 1000, false}, {true, true, 1000, 4000, true}, {true, true, 1000, 1000, false},
  };
  for (const Case& k : cases) {
    MonoFixture f;
    f.Make(8, 8, [&](int r, int c) {
      if (r == 3 && c == 2) return uint16_t(2000);
      if (r == 2 && c == 2) return k.redValue;   // upper red
      if (r == 3 && c == 3) return k.blueValue;  // right-hand blue
      return uint16_t(1000);
    });
    // With white-balance factors of 1, the neighbours compare with the green at their raw values.
    f.negative->CameraWhiteR = 1.0f;
    f.negative->CameraWhiteB = 1.0f;
    GreenImbalanceCompensation = 1.0f;
    // The two flags choose which neighbour gates the filter. The green at 2000 is filtered only
    // when an enabled neighbour reads 4000; one high neighbour is enough when both are enabled.
    f.negative->MedianFilterForDivergingGreen(k.red, k.blue);
    EXPECT_EQ(f.At(*f.negative->Stage1Image(), 3, 2), k.filtered ? 1000 : 2000) << &k - cases;
  }
}

TEST(MedianFilter, BandsAreTheSameAsOneWorker) {
  // Heights from 4 to 64 put the band edges in different places. b is held to one worker, and the
  // outputs must match byte for byte.
  for (int h : {4, 7, 19, 64}) {
    auto value = [](int r, int c) { return static_cast<uint16_t>((r * 131 + c * 71 + r * c * 13) % 4001); };
    MonoFixture a, b;
    a.Make(h, 10, value);
    b.Make(h, 10, value);
    b.negative->Workers = 1;
    GreenImbalanceCompensation = 1.2f;
    a.negative->MedianFilterForDivergingGreen(false, false);
    b.negative->MedianFilterForDivergingGreen(false, false);
    EXPECT_EQ(a.Stage1(), b.Stage1()) << h;
  }
}

}  // namespace

#include "mono/median9.h"

namespace {
// Random inputs are checked against the fifth value of a sorted copy.
TEST(Median9, EqualsTheMiddleOfASort) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> small(0, 4);  // many ties
  std::normal_distribution<float> wide(0.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) {
    float v[9];
    // Odd iterations draw from 0–4, which makes ties common; even iterations draw normal floats,
    // most of them distinct.
    for (float& x : v) x = i % 2 ? static_cast<float>(small(rng)) : wide(rng);
    const float m = Median9(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    std::sort(v, v + 9);
    ASSERT_EQ(m, v[4]) << i;
  }
}
}  // namespace
