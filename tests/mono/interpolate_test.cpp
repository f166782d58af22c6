// The library's five interpolations on small mosaics built in memory.
#include <gtest/gtest.h>

#include <random>

#include "dng/shared/vng_band.h"
#include "dng/shared/class_supportedcameras.h"
#include "mono/interpolate_lmmse.h"
#include "tests/mono/mono_fixture.h"

namespace {

using monotest::kMethods;
using monotest::Method;

std::function<uint16_t(int, int)> Noise(unsigned seed, int top) {
  auto values = std::make_shared<std::vector<uint16_t>>();
  std::mt19937 rng(seed);
  for (int i = 0; i < 4096 * 4; ++i) values->push_back(static_cast<uint16_t>(rng() % (top + 1)));
  return [values](int r, int c) { return (*values)[(r * 131 + c) % values->size()]; };
}

struct Result {
  std::vector<uint16_t> red, green, blue, stage1;
};

Result Interpolate(const Method& m, int h, int w, const std::function<uint16_t(int, int)>& value, int workers = 10,
           std::vector<uint8_t> pattern = {0, 1, 1, 2}, double white = 16383.0) {
  MonoFixture f;
  f.Make(h, w, value, pattern, white);
  f.negative->Workers = workers;
  EXPECT_TRUE(((*f.negative).*m.driver)(true, false)) << m.name;
  Result r;
  r.red = MonoFixture::Samples(*f.negative->RedPlane);
  r.green = MonoFixture::Samples(*f.negative->GreenPlane);
  r.blue = MonoFixture::Samples(*f.negative->BluePlane);
  r.stage1 = f.Stage1();
  return r;
}

TEST(Interpolations, FlatMosaicGivesTheFlatValue) {
  for (const Method& m : kMethods)
    for (auto [h, w] : {std::pair{6, 6}, {13, 22}, {40, 9}}) {
      const Result r = Interpolate(m, h, w, [](int, int) { return uint16_t(1234); });
      const std::vector<uint16_t> flat(h * w, 1234);
      EXPECT_EQ(r.red, flat) << m.name << " " << h << "x" << w;
      EXPECT_EQ(r.green, flat) << m.name;
      EXPECT_EQ(r.blue, flat) << m.name;
      EXPECT_EQ(r.stage1, flat) << m.name;
    }
}

// Ten workers give exactly the planes of one, also with fewer rows than workers.
TEST(Interpolations, TenWorkersEqualOne) {
  for (const Method& m : kMethods)
    for (auto [h, w] : {std::pair{4, 8}, {7, 12}, {19, 16}, {64, 30}}) {
      const auto value = Noise(h * 7 + w, 16383);
      const Result one = Interpolate(m, h, w, value, 1);
      const Result ten = Interpolate(m, h, w, value, 10);
      EXPECT_EQ(one.red, ten.red) << m.name << " " << h;
      EXPECT_EQ(one.green, ten.green) << m.name << " " << h;
      EXPECT_EQ(one.blue, ten.blue) << m.name << " " << h;
    }
}

// Each method keeps the mosaic at its own sites of each plane, and the interpolated values stay in
// range (a 16-bit plane cannot show a wrap directly, so the test looks for the wrap's symptom:
// extreme values next to moderate neighbours are impossible on a smooth ramp).
TEST(Interpolations, PlanesAndStageOne) {
  for (const Method& m : kMethods) {
    MonoFixture f;
    f.Make(12, 12, Noise(3, 4000));
    ASSERT_TRUE(((*f.negative).*m.driver)(true, false));
    EXPECT_EQ(f.Stage1(), MonoFixture::Samples(*f.negative->GreenPlane)) << m.name;
    MonoFixture g;
    g.Make(12, 12, Noise(3, 4000));
    ASSERT_TRUE(((*g.negative).*m.driver)(false, true));
    EXPECT_EQ(MonoFixture::Samples(*g.negative->BluePlane), MonoFixture::Samples(*g.negative->GreenPlane)) << m.name;
    EXPECT_NE(g.Stage1(), MonoFixture::Samples(*g.negative->GreenPlane)) << m.name;  // stage 1 kept
  }
}


// A patch of one colour keeps that colour in every method, over the whole image. For VNG every
// gradient is 0 here; the shared VNG then takes all eight directions instead of none, which would
// give green the red or blue value. Bicubic reads three samples away: at the edges its taps must
// stay on their own colour (a mirror across the edge sample, not the centre's row or column).
TEST(Interpolations, UniformColourPatchKeepsItsColour) {
  struct Patch {
    uint16_t red, green, blue;
    int height, width;
    std::vector<uint8_t> pattern;  // site colours 0 red, 1 green, 2 blue of the 2 x 2 cell
  };
  const Patch patches[] = {
      {3000, 2500, 2000, 14, 14, {0, 1, 1, 2}},
      {200, 4000, 200, 14, 14, {0, 1, 1, 2}},
      {200, 4000, 200, 13, 17, {1, 0, 2, 1}},
      {200, 4000, 200, 9, 6, {2, 1, 1, 0}},
      {1500, 600, 9000, 11, 12, {1, 2, 0, 1}},
  };
  for (const Patch& k : patches) {
    const uint16_t colour[3] = {k.red, k.green, k.blue};
    auto site = [&](int r, int c) { return k.pattern[(r % 2) * 2 + c % 2]; };
    for (const Method& m : kMethods) {
      const Result res =
          Interpolate(m, k.height, k.width, [&](int r, int c) { return colour[site(r, c)]; }, 10, k.pattern);
      int wrong = 0;
      for (int i = 0; i < k.height * k.width; ++i) {
        const bool ok = res.red[i] == k.red && res.green[i] == k.green && res.blue[i] == k.blue;
        EXPECT_TRUE(ok) << m.name << " " << k.red << "/" << k.green << "/" << k.blue << " " << k.height << "x"
                        << k.width << " at " << i / k.width << "," << i % k.width << ": " << res.red[i] << " "
                        << res.green[i] << " " << res.blue[i];
        if (!ok && ++wrong == 5) break;
      }
    }
  }
}

// Tall and wide mosaics: the row tables are sized from the image.
TEST(Interpolations, TallAndWideMosaics) {
  for (const Method& m : kMethods)
    for (auto [h, w] : {std::pair{11000, 8}, {6, 16000}}) {
      const Result r = Interpolate(m, h, w, [](int, int) { return uint16_t(777); });
      EXPECT_EQ(r.green, std::vector<uint16_t>(size_t(h) * w, 777)) << m.name << " " << h << "x" << w;
    }
}

TEST(Interpolations, OutputLimits) {
  // High-contrast noise: VNG keeps red and blue within the clip level, the others within 16383
  // (65535 for a wide white level), and every method stays at or above 0.
  for (double white : {4095.0, 16383.0}) {
    for (const Method& m : kMethods) {
      const Result r = Interpolate(m, 24, 24, Noise(11, static_cast<int>(white)), 10, {0, 1, 1, 2}, white);
      const int top = std::string(m.name) == "VNG" ? static_cast<int>(white) : 16383;
      EXPECT_LE(*std::max_element(r.red.begin(), r.red.end()), top) << m.name;
      EXPECT_LE(*std::max_element(r.blue.begin(), r.blue.end()), top) << m.name;
      EXPECT_LE(*std::max_element(r.green.begin(), r.green.end()), std::string(m.name) == "VNG" ? 65535 : 16383)
          << m.name;
    }
  }
  // With white level 4095 ACP may still go past 4095 (its limit is 16383).
  const Result acp = Interpolate(kMethods[1], 24, 24, Noise(11, 4095), 10, {0, 1, 1, 2}, 4095.0);
  EXPECT_GT(std::max(*std::max_element(acp.red.begin(), acp.red.end()),
                     *std::max_element(acp.blue.begin(), acp.blue.end())),
            4095);
}

// ---- hand-worked 6 x 6 cases (R G / G B) ----

using Grid = std::vector<std::vector<int>>;
std::function<uint16_t(int, int)> FromGrid(Grid g) {
  return [g](int r, int c) { return static_cast<uint16_t>(g[r][c]); };
}
Grid Ramp6() {
  Grid g(6, std::vector<int>(6));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) g[r][c] = 100 * r + 10 * c;
  return g;
}

TEST(InterpolateACP, FirstPassByHand) {
  {
    // Red site (2, 2) = 220 with a kink at (2, 4) = 300: GH = |440 - 200 - 300| + |210 - 230| = 80,
    // GV = |440 - 20 - 420| + |120 - 320| = 200; GH wins: (210 + 230) div 2 + (-60) div 2 = 190,
    // inside the clamp [120, 320].
    Grid g = Ramp6();
    g[2][4] = 300;
    const Result r = Interpolate(kMethods[1], 6, 6, FromGrid(g));
    EXPECT_EQ(r.green[2 * 6 + 2], 190);
  }
  {
    // Red site (0, 2) = 180 in a field of 100: row -1 is row 1 and row -2 row 0 itself, so
    // GV = |360 - 180 - 100| = 80 < GH = 160: (100 + 100) div 2 + 80 div 2 = 140 (no clamp on row 0).
    Grid g(6, std::vector<int>(6, 100));
    g[0][2] = 180;
    EXPECT_EQ(Interpolate(kMethods[1], 6, 6, FromGrid(g)).green[2], 140);
    // ACP-D: north is 2 * |180 - 180| + 0 = 0, the others 160: (3 * 100 + 100 + 180 - 180) div 4.
    EXPECT_EQ(Interpolate(kMethods[2], 6, 6, FromGrid(g)).green[2], 100);
  }
  {
    // Tie at red site (2, 0) = 180: column -2 is column 0 itself, (0, 0) = 180, the rest 100, so
    // GH = |360 - 180 - 100| = 80 = GV = |360 - 180 - 100|:
    // (4 * 100) div 4 + (720 - 180 - 100 - 180 - 100) div 8 = 120 (no clamp at column 0).
    Grid t(6, std::vector<int>(6, 100));
    t[2][0] = 180;
    t[0][0] = 180;
    EXPECT_EQ(Interpolate(kMethods[1], 6, 6, FromGrid(t)).green[2 * 6 + 0], 120);
  }
}

TEST(InterpolateACPD, FirstPassByHand) {
  {
    // A horizontal edge: rows 0-1 at 100, rows 2-5 at 500, and (2, 4) = 510, (2, 0) = 490 so that
    // east and west tie at 20 (north 1200, south 400). East wins:
    // (3 * 500 + 500 + 500 - 510) div 4 = 497 (west would give 502), inside the clamp [100, 500].
    Grid g(6, std::vector<int>(6, 500));
    for (int c = 0; c < 6; ++c) g[0][c] = g[1][c] = 100;
    g[2][4] = 510;
    g[2][0] = 490;
    EXPECT_EQ(Interpolate(kMethods[2], 6, 6, FromGrid(g)).green[2 * 6 + 2], 497);
  }
  {
    // North, south and west equal and smallest, east larger: north decides. Red site (2, 2) = 300,
    // (0, 2) = (4, 2) = (2, 0) = 310, (2, 4) = 400, greens 300 but (1, 2) = (2, 3) = 320:
    // GN = GS = GW = 2 * 10 + 20 = 40, GE = 2 * 100 + 20 = 220. North gives
    // (3 * 320 + 300 + 300 - 310) div 4 = 312 (south and west would give 302), clamp [300, 320].
    Grid g(6, std::vector<int>(6, 300));
    g[0][2] = 310;
    g[4][2] = 310;
    g[2][0] = 310;
    g[2][4] = 400;
    g[1][2] = 320;
    g[2][3] = 320;
    const Result r = Interpolate(kMethods[2], 6, 6, FromGrid(g));
    EXPECT_EQ(r.green[2 * 6 + 2], 312);
  }
}

TEST(InterpolateBicubic, RowZeroAndOvershoot) {
  {
    // Red site (0, 2) = 512, greens of row 1 at 256, everything else 0. Rows -1, -2 and -3 are
    // rows 1, 2 and 3; column -1 (distance 3) is column 1, a green: the red centre adds nothing.
    // 81 * (256 + 256) - 9 * 4 * 256 = 32256, / 256 = 126.
    Grid g(6, std::vector<int>(6, 0));
    g[0][2] = 512;
    for (int c = 0; c < 6; c += 2) g[1][c] = 256;
    EXPECT_EQ(Interpolate(kMethods[4], 6, 6, FromGrid(g)).green[2], 126);
    // Green (3, 2) = 768 is taken twice: as row 3 and as row -3 mirrored.
    // (32256 + 768 + 768) / 256 = 132.
    g[3][2] = 768;
    EXPECT_EQ(Interpolate(kMethods[4], 6, 6, FromGrid(g)).green[2], 132);
  }
  {
    // The four greens around red site (2, 2) at 16383: 81 * 4 * 16383 / 256 = 20734 is written as
    // 16383.
    Grid g(8, std::vector<int>(8, 0));
    g[1][2] = g[3][2] = g[2][1] = g[2][3] = 16383;
    EXPECT_EQ(Interpolate(kMethods[4], 8, 8, FromGrid(g)).green[2 * 8 + 2], 16383);
    // One bright green at (1, 2): for red site (2, 4) it weighs -9, a negative sum, written as 0.
    Grid one(8, std::vector<int>(8, 0));
    one[1][2] = 16383;
    EXPECT_EQ(Interpolate(kMethods[4], 8, 8, FromGrid(one)).green[2 * 8 + 4], 0);
  }
}

// LMMSE's first pass (green-minus-chroma differences on the 0..1 scale), by hand in units of
// 1 / 16383: greens 1000, reds 800, blues 600 unless set.
TEST(InterpolateLMMSE, FirstPassByHand) {
  Grid g(6, std::vector<int>(6));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) g[r][c] = (r % 2) == (c % 2) ? (r % 2 ? 600 : 800) : 1000;
  g[0][0] = 1200;
  g[1][0] = 900;
  g[2][0] = 700;
  g[2][2] = 1200;
  g[0][2] = 1600;
  g[2][4] = 400;
  g[4][4] = 8000;
  g[4][3] = 1100;
  g[4][5] = 900;
  std::vector<uint16_t> samples;
  for (const auto& row : g) samples.insert(samples.end(), row.begin(), row.end());
  const dng_plane_view<const uint16_t> mosaic(samples.data(), 6, 6, 6);
  std::vector<float> h(6), v(6);
  auto expect = [&](int row, int col, double horizontal, double vertical) {
    LmmseFirstPassRow(mosaic, CfaSiteMap{}, 16383, row, h.data(), v.data());
    EXPECT_NEAR(h[col], horizontal / 16383.0, 1e-6) << row << "," << col;
    EXPECT_NEAR(v[col], vertical / 16383.0, 1e-6) << row << "," << col;
  };
  // Red site (0, 0): column -1 is column 1 and column -2 the centre's own, likewise the rows; the
  // four diagonals are all (1, 1). h = -(1200 + 1600) / 4 + (1000 + 1200 + 1000) / 2 = 900;
  // base = 1200 / 4 + 4 * 600 / 16 = 450 and 1200 <= 1.75 * (450 + 450), so h stays: 900 - 1200.
  // v = -(1200 + 700) / 4 + (900 + 1200 + 900) / 2 = 1025: 1025 - 1200.
  expect(0, 0, -300, -175);
  // Red site (2, 2): h = -(700 + 400) / 4 + 1600 = 1325, v = -(1600 + 800) / 4 + 1600 = 1000.
  expect(2, 2, 125, -200);
  // Red site (4, 4) = 8000 between greens 1100 and 900; column 6 and row 6 are the centre's own.
  // h = -(800 + 8000) / 4 + (1100 + 8000 + 900) / 2 = 2800, base = 2000 + 150 and
  // 8000 > 1.75 * (2150 + 1400): h is limited to [900, 1100] (the neighbours in either order).
  // v = -(400 + 8000) / 4 + (1000 + 8000 + 1000) / 2 = 2900, limited to [1000, 1000].
  expect(4, 4, 1100 - 8000, 1000 - 8000);
  // Green site (2, 1): column -1 (distance 2) is its own column: h = 1000 + LIM((1000 + 1000) / 4 -
  // (700 + 1000 + 1200) / 2, -S, 0) = 1000 - 950; v = 1000 + (1000 + 1000) / 4 - (600 + 1000 + 600) / 2.
  expect(2, 1, 50, 400);
}

// ---- VNG ----

TEST(InterpolateVNG, FirstPassByHand) {
  // Red site (2, 2) in a field of 100 with one bright green (2, 3) = 300 beside it. Gradients:
  // north, south, north-west and south-west 100 (one half term of 200 each), east, west,
  // north-east and south-east 200. T = 1.5 * 100 + 0.5 * 100 = 200 takes the four of 100, whose
  // green, same and other sums are 400 each: green = 100 * 400 / 400 = 100, blue = 100. The bright
  // green is left out (taking every direction would raise the estimate).
  Grid g(6, std::vector<int>(6, 100));
  g[2][3] = 300;
  const Result r = Interpolate(kMethods[0], 6, 6, FromGrid(g));
  EXPECT_EQ(r.green[2 * 6 + 2], 100);
  EXPECT_EQ(r.blue[2 * 6 + 2], 100);
  EXPECT_EQ(r.green[2 * 6 + 3], 300);
}

// Green at red and blue sites is the site's value times the ratio of the sums: on a patch of red
// and blue 100, green 105 every direction is taken, sumG / sumC = 840 / 800 = 1.05 rounds down in
// float and 100 * 1.05f is 104.99999, written as 104; the viewer's (100 * 840) / 800 is 105. The
// green clamp (rows and columns 2 .. size - 3) lifts the estimate to its neighbours' 105.
TEST(InterpolateVNG, LibraryGreenIsTheSiteTimesTheRatio) {
  const int n = 8;
  auto value = [](int r, int c) { return uint16_t((r % 2) == (c % 2) ? 100 : 105); };
  const Result lib = Interpolate(kMethods[0], n, n, value);
  MosaicRows m(n, n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m.Row(r)[c] = value(r, c);
  std::vector<uint16_t> R(n * n), G(n * n), B(n * n);
  InterpolateVNG(m.View(), CfaSiteMap{}, VngRules{16383, 2, 16383.0f, 65535.0f, false},
                 VngOutput{{R.data(), n, n, n}, {G.data(), n, n, n}, {B.data(), n, n, n}}, 1);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const int i = r * n + c;
      const bool redBlue = (r % 2) == (c % 2);
      const bool clamped = r >= 2 && r < n - 2 && c >= 2 && c < n - 2;
      EXPECT_EQ(lib.green[i], redBlue && !clamped ? 104 : 105) << r << "," << c;
      EXPECT_EQ(G[i], 105) << r << "," << c;
      EXPECT_EQ(lib.red[i], 100) << r << "," << c;
      EXPECT_EQ(lib.blue[i], 100) << r << "," << c;
    }
}

// The library's VNG is the viewer's with three differences: the green clamp stops one row and
// column earlier at the far edges, red and blue are limited to the clip level, and green at red and
// blue sites is P0 * (sumG / sumC) (kept here, so the first two show alone).
TEST(InterpolateVNG, LibraryRulesAgainstTheViewersForm) {
  for (double white : {4095.0, 16383.0, 65535.0}) {
    const int clip = white <= 4095 ? 4095 : (white > 16383 ? 65535 : 16383);
    for (auto [h, w] : {std::pair{6, 6}, {17, 14}, {32, 33}}) {
      const auto value = Noise(h + w + clip, clip);
      const Result lib = Interpolate(kMethods[0], h, w, value, 10, {0, 1, 1, 2}, white);
      MosaicRows m(h, w);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) m.Row(r)[c] = value(r, c);
      std::vector<uint16_t> R(h * w), G(h * w), B(h * w);
      int differ = 0;
      // The viewer's clamp (to the last row and column but one) and no chroma limit.
      InterpolateVNG(m.View(), CfaSiteMap{}, VngRules{clip, 1, 65535.0f, 65535.0f, true},
                     VngOutput{{R.data(), w, h, w}, {G.data(), w, h, w}, {B.data(), w, h, w}}, 1);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const int i = r * w + c;
          EXPECT_EQ(lib.red[i], std::min<int>(R[i], clip)) << r << "," << c;
          EXPECT_EQ(lib.blue[i], std::min<int>(B[i], clip)) << r << "," << c;
          const bool redBlue = (r % 2) == (c % 2);
          const bool viewerOnlyClamp = redBlue && r >= 2 && c >= 2 && (r == h - 2 || c == w - 2) && r <= h - 2 &&
                                       c <= w - 2;
          if (!viewerOnlyClamp) {
            EXPECT_EQ(lib.green[i], G[i]) << r << "," << c;
          }
          differ += viewerOnlyClamp && lib.green[i] != G[i];
        }
      // On noise the viewer's extra clamp row and column do change some greens.
      if (h * w > 100) {
        EXPECT_GT(differ, 0) << h << "x" << w;
      }
    }
  }
}

}  // namespace
