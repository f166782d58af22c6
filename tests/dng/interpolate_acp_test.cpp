#include "dng/interpolate_acp.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "dng/interpolate_vng.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"

namespace {

// Three planes of exactly h x w samples (so that a stray write shows under ASan), each starting
// as the mosaic, as the drivers hand them over.
struct Planes {
  int h, w;
  std::vector<uint16_t> r, g, b;
  explicit Planes(const MosaicRows& m) : h(m.Height()), w(m.Width()), r(h * w), g(h * w), b(h * w) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) r[y * w + x] = g[y * w + x] = b[y * w + x] = static_cast<uint16_t>(m.Row(y)[x]);
  }
  AcpOutput View() { return {{r.data(), w, h, w}, {g.data(), w, h, w}, {b.data(), w, h, w}}; }
  int At(const std::vector<uint16_t>& p, int y, int x) const { return p[y * w + x]; }
};

MosaicRows Mosaic(int h, int w, const std::function<int(int, int)>& f) {
  MosaicRows m(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.Row(y)[x] = f(y, x);
  return m;
}

CfaSiteMap Map(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  CfaSiteMap m;
  m.code[0][0] = a;
  m.code[0][1] = b;
  m.code[1][0] = c;
  m.code[1][1] = d;
  return m;
}

const CfaSiteMap kRGGB = Map(0, 1, 2, 3);
const CfaSiteMap kMaps[] = {Map(0, 1, 2, 3), Map(1, 0, 3, 2), Map(2, 3, 0, 1), Map(3, 2, 1, 0)};

AcpSetup MakeSetup(const MosaicRows& m, const CfaSiteMap& map, bool program) {
  AcpSetup s;
  s.mosaic = m.View();
  s.map = map;
  s.clip = 65535;
  s.wideLimit = true;
  s.clampChroma = program;
  return s;
}

TEST(InterpolateACP, FlatMosaicStaysFlat) {
  struct Case { int value; double white; };
  for (const Case& k : {Case{0, 65535}, Case{1000, 4095}, Case{16383, 16383}, Case{65535, 65535}}) {
    for (const CfaSiteMap& map : kMaps) {
      MosaicRows m = Mosaic(23, 18, [&](int, int) { return k.value; });
      Planes out(m);
      InterpolateACPMosaic(m, map, k.white, out.View());
      for (int i = 0; i < out.h * out.w; ++i) {
        ASSERT_EQ(out.r[i], k.value) << i;
        ASSERT_EQ(out.g[i], k.value) << i;
        ASSERT_EQ(out.b[i], k.value) << i;
      }
    }
  }
}

TEST(InterpolateACP, UniformColourIsExactEverywhere) {
  // Zero gradients: pass 1 takes the tie branch (corrections 0), pass 3 the diagonal tie. Every
  // pixel, edges included (the edge mapping keeps the CFA phase), gets the patch's colour.
  const int R = 1200, G = 2400, B = 600;
  for (const CfaSiteMap& map : kMaps) {
    for (int size : {2, 3, 16, 17}) {
      MosaicRows m = Mosaic(size, size + 3, [&](int y, int x) {
        const int code = map.At(y, x);
        return code == 0 ? R : code == 3 ? B : G;
      });
      Planes out(m);
      InterpolateACPMosaic(m, map, 65535, out.View());
      for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
          ASSERT_EQ(out.At(out.r, y, x), R) << size << " " << y << "," << x;
          ASSERT_EQ(out.At(out.g, y, x), G) << size << " " << y << "," << x;
          ASSERT_EQ(out.At(out.b, y, x), B) << size << " " << y << "," << x;
        }
    }
  }
}

// A 9 x 9 RGGB mosaic of 1000 with a few values set around the red site (4, 4).
struct Patch {
  std::vector<std::pair<std::pair<int, int>, int>> set;
  int expectedGreen;
};

TEST(InterpolateACP, GreenAtRedFollowsTheFlatterDirection) {
  const Patch cases[] = {
      // Horizontal: reds 1350 beside 1400, greens 1100/1100; vertical has a steep step.
      // D = 1100 + (2800 - 2700) / 2, the correction halved.
      {{{{4, 4}, 1400}, {{4, 2}, 1350}, {{4, 6}, 1350}, {{4, 3}, 1100}, {{4, 5}, 1100}, {{3, 4}, 1000},
        {{5, 4}, 1400}},
       1150},
      // The same turned: vertical wins.
      {{{{4, 4}, 1400}, {{2, 4}, 1350}, {{6, 4}, 1350}, {{3, 4}, 1100}, {{5, 4}, 1100}, {{4, 3}, 1000},
        {{4, 5}, 1400}},
       1150},
      // Tie: the four greens average 1150, correction (5600 - 5400) / 8 = 25.
      {{{{4, 4}, 1400}, {{4, 2}, 1350}, {{4, 6}, 1350}, {{2, 4}, 1350}, {{6, 4}, 1350}, {{4, 3}, 1100},
        {{4, 5}, 1200}, {{3, 4}, 1100}, {{5, 4}, 1200}},
       1175},
      // The estimate (1100 + 600) is held to the largest direct green neighbour.
      {{{{4, 4}, 1600}, {{4, 2}, 1000}, {{4, 6}, 1000}, {{4, 3}, 1100}, {{4, 5}, 1100}, {{3, 4}, 800},
        {{5, 4}, 1250}},
       1250},
  };
  for (const Patch& p : cases) {
    MosaicRows m = Mosaic(9, 9, [](int, int) { return 1000; });
    for (const auto& [pos, v] : p.set) m.Row(pos.first)[pos.second] = v;
    Planes out(m);
    InterpolateACPBands(MakeSetup(m, kRGGB, true), {{0, 9}}, out.View());
    EXPECT_EQ(out.At(out.g, 4, 4), p.expectedGreen);
  }
}

TEST(InterpolateACP, ProgramClampsOnlyTheHorizontalGreenSiteEstimate) {
  // A bright green at (4, 5) (green in a red row): both estimates come out 1600 unclamped. The
  // program holds the horizontal one (red here) to its left and right reds; the vertical one has
  // no clamp at green sites.
  MosaicRows m = Mosaic(9, 9, [](int y, int x) { return (y == 4 && x == 5) ? 1600 : 1000; });
  struct Case { bool program; int red, blue; };
  for (const Case& k : {Case{false, 1600, 1600}, Case{true, 1000, 1600}}) {
    Planes out(m);
    InterpolateACPBands(MakeSetup(m, kRGGB, k.program), {{0, 9}}, out.View());
    EXPECT_EQ(out.At(out.r, 4, 5), k.red) << k.program;
    EXPECT_EQ(out.At(out.b, 4, 5), k.blue) << k.program;
  }
}

TEST(InterpolateACP, WorkerCountDoesNotChangePixels) {
  std::mt19937 rng(12345);
  struct Case { int h, w, top; double white; };
  for (const Case& k : {Case{57, 46, 65535, 65535}, Case{181, 20, 4095, 4095}, Case{19, 33, 16383, 16383}}) {
    std::uniform_int_distribution<int> value(0, k.top);
    MosaicRows m = Mosaic(k.h, k.w, [&](int, int) { return value(rng); });
    Planes ten(m), one(m), seven(m);
    InterpolateACPMosaic(m, kRGGB, k.white, ten.View());
    AcpSetup s = MakeSetup(m, kRGGB, true);
    s.clip = VngClipLevel(k.white);
    s.wideLimit = VngWideFlag(k.white);
    InterpolateACPBands(s, {{0, k.h}}, one.View());
    std::vector<TBand> bands;
    for (int t = 0; t < 7; ++t) bands.push_back(SplitBand(k.h, 7, t));
    InterpolateACPBands(s, bands, seven.View());
    EXPECT_EQ(ten.r, one.r);
    EXPECT_EQ(ten.g, one.g);
    EXPECT_EQ(ten.b, one.b);
    EXPECT_EQ(seven.r, one.r);
    EXPECT_EQ(seven.g, one.g);
    EXPECT_EQ(seven.b, one.b);
  }
}

TEST(InterpolateACP, BandsFollowEachOtherInsideTheImage) {
  for (int h : {0, 1, 5, 19, 100, 179, 180, 181, 1000, 4013}) {
    const int step = h / 10 + 2;
    int next = 0;
    for (int k = 0; k < 10; ++k) {
      const TBand b = AcpProgramBand(h, k);
      EXPECT_EQ(b.first, next) << h << " " << k;
      EXPECT_LE(b.first, b.last);
      EXPECT_LE(b.last, h);
      if (k < 9) {
        EXPECT_LE(b.last - b.first, step);
      }
      next = b.last;
    }
    EXPECT_EQ(next, h);
  }
  // 100 rows: bands of 12; band 8 is cut to 96..100 and band 9 is empty.
  EXPECT_EQ(AcpProgramBand(100, 7).last, 96);
  EXPECT_EQ(AcpProgramBand(100, 8).first, 96);
  EXPECT_EQ(AcpProgramBand(100, 8).last, 100);
  EXPECT_EQ(AcpProgramBand(100, 9).first, AcpProgramBand(100, 9).last);
  // 1000 rows: bands of 102, the last 1000 - 918 = 82 rows.
  EXPECT_EQ(AcpProgramBand(1000, 9).first, 918);
}

TEST(InterpolateACP, TinyImagesStayInside) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(0, 65535);
  for (int h = 1; h <= 5; ++h)
    for (int w = 1; w <= 5; ++w)
      for (const CfaSiteMap& map : kMaps) {
        MosaicRows m = Mosaic(h, w, [&](int, int) { return value(rng); });
        Planes ten(m), one(m);
        InterpolateACPMosaic(m, map, 65535, ten.View());
        InterpolateACPBands(MakeSetup(m, map, true), {{0, h}}, one.View());
        ASSERT_EQ(ten.g, one.g) << h << "x" << w;
        ASSERT_EQ(ten.r, one.r) << h << "x" << w;
        ASSERT_EQ(ten.b, one.b) << h << "x" << w;
      }
}

TEST(InterpolateACP, ClipLevelAndLimitFollowTheWhiteLevel) {
  // The program counts a white level of 16384 as wide: clip 65535, outputs up to 65535.
  struct Case { double white; int clip; int limit; };
  const Case cases[] = {{4095, 4095, 16383}, {4096, 16383, 16383}, {16383, 16383, 16383},
                        {16384, 65535, 65535}, {16385, 65535, 65535}, {65535, 65535, 65535}};
  for (const Case& k : cases) {
    EXPECT_EQ(VngClipLevel(k.white), k.clip) << k.white;
    MosaicRows m = Mosaic(12, 12, [](int, int) { return 40000; });
    Planes out(m);
    InterpolateACPMosaic(m, kRGGB, k.white, out.View());
    const int expected = std::min(40000, k.limit);
    EXPECT_EQ(out.At(out.g, 6, 6), expected) << k.white;  // red site: green interpolated
    EXPECT_EQ(out.At(out.b, 6, 6), expected) << k.white;
    EXPECT_EQ(out.At(out.r, 6, 7), expected) << k.white;  // green site
    EXPECT_EQ(out.At(out.g, 6, 7), 40000) << k.white;     // own site keeps the mosaic
  }
}

// The driver on a negative: stage 2 a uniform-colour RGGB mosaic, stage 3 the render size. At
// factor 1 the planes start as stage 2, at factor 2 as the binned mosaic; both keep the colour.
TEST(InterpolateACP, NegativeStage3BecomesTheResult) {
  const int R = 3000, G = 5000, B = 1000;
  for (int factor : {1, 2}) {
    dng_host host;
    AutoPtr<dng_negative> negative(dng_negative::Make(host));
    const int h2 = 24, w2 = 20, h3 = h2 / factor, w3 = w2 / factor;
    AutoPtr<dng_image> stage2(host.Make_dng_image(dng_rect(h2, w2), 1, ttShort));
    {
      dng_dirty_tile_buffer b(*stage2, stage2->Bounds());
      for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w2; ++x) {
          const int code = kRGGB.At(y, x);
          *b.DirtyPixel_uint16(y, x, 0) = static_cast<uint16_t>(code == 0 ? R : code == 3 ? B : G);
        }
    }
    AutoPtr<dng_image> stage3(host.Make_dng_image(dng_rect(h3, w3), 3, ttShort));
    negative->SetStage2Image(stage2);
    negative->SetStage3Image(stage3);
    negative->NeedLinearizationInfo();
    negative->GetLinearizationInfo()->fWhiteLevel[0] = 16384;
    InterpolateACP(*negative, host, factor, kRGGB);
    const dng_image* result = negative->Stage3Image();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->Planes(), 3u);
    ASSERT_EQ(static_cast<int>(result->Height()), h3);
    ASSERT_EQ(static_cast<int>(result->Width()), w3);
    dng_const_tile_buffer b(*result, result->Bounds());
    for (int y = 0; y < h3; ++y)
      for (int x = 0; x < w3; ++x) {
        ASSERT_EQ(*b.ConstPixel_uint16(y, x, 0), R) << factor << " " << y << "," << x;
        ASSERT_EQ(*b.ConstPixel_uint16(y, x, 1), G) << factor << " " << y << "," << x;
        ASSERT_EQ(*b.ConstPixel_uint16(y, x, 2), B) << factor << " " << y << "," << x;
      }
  }
}

}  // namespace
