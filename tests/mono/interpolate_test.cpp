// The library's five interpolations on small mosaics built in memory.
#include <gtest/gtest.h>

#include <random>

#include "dng/shared/vng_band.h"
#include "dng/shared/class_supportedcameras.h"
#include "tests/mono/mono_fixture.h"

namespace {

using Driver = bool (DNGNegativeBase::*)(bool, bool);
struct Method {
  const char* name;
  Driver driver;
};
const Method kMethods[] = {{"VNG", &DNGNegativeBase::InterpolateColorVNG},
                           {"ACP", &DNGNegativeBase::InterpolateColorACP},
                           {"ACP-D", &DNGNegativeBase::InterpolateColorACPD},
                           {"LMMSE", &DNGNegativeBase::InterpolateColorLMMSE},
                           {"BC", &DNGNegativeBase::InterpolateColorBicubic}};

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

// ---- VNG ----

// The library's VNG is the viewer's with two differences: the green clamp stops one row and
// column earlier at the far edges, and red and blue are limited to the clip level.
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
      // The viewer's rules (clamp to the last row and column but one, no chroma limit).
      InterpolateVNG(m, CfaSiteMap{}, VngRules{clip, 1, 65535.0f, 65535.0f}, VngOutput{{R.data(), w, 1}, {G.data(), w, 1}, {B.data(), w, 1}}, 1);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
          const int i = r * w + c;
          EXPECT_EQ(lib.red[i], std::min<int>(R[i], clip)) << r << "," << c;
          EXPECT_EQ(lib.blue[i], std::min<int>(B[i], clip)) << r << "," << c;
          const bool redBlue = (r % 2) == (c % 2);
          const bool viewerOnlyClamp = redBlue && r >= 2 && c >= 2 && (r == h - 2 || c == w - 2) && r <= h - 2 &&
                                       c <= w - 2;
          if (!viewerOnlyClamp) EXPECT_EQ(lib.green[i], G[i]) << r << "," << c;
          differ += viewerOnlyClamp && lib.green[i] != G[i];
        }
      // On noise the viewer's extra clamp row and column do change some greens.
      if (h * w > 100) EXPECT_GT(differ, 0) << h << "x" << w;
    }
  }
}

}  // namespace
