#include "sdk/render/dng_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/colour/dng_gamma_encode.h"

namespace {

class SquareCurve : public dng_1d_function {
 public:
  real64 Evaluate(real64 x) const override { return x * x; }
};

const dng_1d_table& SquareTable() {
  static dng_1d_table t = [] {
    dng_1d_table table;
    table.Initialize(SquareCurve());
    return table;
  }();
  return t;
}

struct Rgb {
  float r, g, b;
};

Rgb ApplyMap(const dng_hue_sat_map& map, Rgb in, const dng_1d_table* enc = nullptr, const dng_1d_table* dec = nullptr) {
  Rgb out{};
  RefBaselineHueSatMap(&in.r, &in.g, &in.b, &out.r, &out.g, &out.b, 1, map, enc, dec);
  return out;
}

// HSV of a colour, hue in degrees.
void ToHsv(Rgb c, double& h, double& s, double& v) {
  const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  v = mx;
  s = mx > 0 ? (mx - mn) / mx : 0;
  if (mx == mn) {
    h = 0;
    return;
  }
  if (mx == c.r)
    h = std::fmod(60 * (c.g - c.b) / (mx - mn) + 360, 360);
  else if (mx == c.g)
    h = 60 * (c.b - c.r) / (mx - mn) + 120;
  else
    h = 60 * (c.r - c.g) / (mx - mn) + 240;
}

Rgb FromHsv(double h, double s, double v) {
  const double c = v * s, hp = std::fmod(h, 360) / 60, x = c * (1 - std::fabs(std::fmod(hp, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (hp < 1) r = c, g = x;
  else if (hp < 2) r = x, g = c;
  else if (hp < 3) g = c, b = x;
  else if (hp < 4) g = x, b = c;
  else if (hp < 5) r = x, b = c;
  else r = c, b = x;
  return {float(r + m), float(g + m), float(b + m)};
}

// Six hue divisions (one per 60 degrees), two saturation divisions, one value division;
// only full saturation is changed, by a hue shift that grows with the division.
dng_hue_sat_map SixHueMap() {
  dng_hue_sat_map map;
  map.SetDivisions(6, 2, 1);
  for (uint32 h = 0; h < 6; h++) map.SetDelta(h, 1, 0, {float(2.0 * h), 1.0f, 1.0f});
  return map;
}

}  // namespace

TEST(RefBaselineRGBTone, EveryOrderingOfTheChannels) {
  // The largest and smallest go through the curve (x^2); the middle keeps its relative place.
  struct Case {
    Rgb in, out;
  } cases[] = {
      {{0.8f, 0.6f, 0.2f}, {0.64f, 0.64f - 0.60f * (0.2f / 0.6f), 0.04f}},  // r >= g > b
      {{0.6f, 0.2f, 0.8f}, {0.04f + 0.60f * (0.4f / 0.6f), 0.04f, 0.64f}},  // b > r >= g
      {{0.8f, 0.2f, 0.6f}, {0.64f, 0.04f, 0.04f + 0.60f * (0.4f / 0.6f)}},  // r >= b > g
      {{0.8f, 0.4f, 0.4f}, {0.64f, 0.16f, 0.16f}},                          // r >= g == b
      {{0.6f, 0.8f, 0.2f}, {0.04f + 0.60f * (0.4f / 0.6f), 0.64f, 0.04f}},  // g > r >= b
      {{0.2f, 0.6f, 0.8f}, {0.04f, 0.04f + 0.60f * (0.4f / 0.6f), 0.64f}},  // b > g > r
      {{0.2f, 0.8f, 0.6f}, {0.04f, 0.64f, 0.04f + 0.60f * (0.4f / 0.6f)}},  // g >= b > r
      {{0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}},                          // gray stays gray
      {{0.7f, 0.7f, 0.1f}, {0.49f, 0.49f, 0.01f}},                          // r == g
  };
  for (const auto& c : cases) {
    Rgb out{};
    RefBaselineRGBTone(&c.in.r, &c.in.g, &c.in.b, &out.r, &out.g, &out.b, 1, SquareTable());
    EXPECT_NEAR(out.r, c.out.r, 2e-5) << c.in.r << " " << c.in.g << " " << c.in.b;
    EXPECT_NEAR(out.g, c.out.g, 2e-5) << c.in.r << " " << c.in.g << " " << c.in.b;
    EXPECT_NEAR(out.b, c.out.b, 2e-5) << c.in.r << " " << c.in.g << " " << c.in.b;
  }
}

TEST(RefBaselineHueSatMap, NullMapChangesNothing) {
  dng_hue_sat_map map;
  map.SetDivisions(90, 30, 1);
  ASSERT_TRUE(map.IsNull());
  for (Rgb c : {Rgb{0.9f, 0.1f, 0.3f}, Rgb{0.2f, 0.2f, 0.2f}, Rgb{0.0f, 0.5f, 1.0f}, Rgb{0.3f, 0.25f, 0.0f}}) {
    const Rgb o = ApplyMap(map, c);
    EXPECT_NEAR(o.r, c.r, 1e-6);
    EXPECT_NEAR(o.g, c.g, 1e-6);
    EXPECT_NEAR(o.b, c.b, 1e-6);
  }
}

TEST(RefBaselineHueSatMap, HueShiftInterpolatesOverHueAndSaturationAndWraps) {
  const dng_hue_sat_map map = SixHueMap();
  struct Case {
    double hue, sat, shift;  // expected hue shift in degrees
  } cases[] = {
      {120, 1.0, 4.0},   // on division 2
      {150, 1.0, 5.0},   // half way between divisions 2 and 3
      {150, 0.5, 2.5},   // and half way in saturation
      {240, 0.0, 0.0},   // unsaturated: no change
      {330, 1.0, 5.0},   // between the last division (10 degrees) and the first (0): wraps
      {355, 1.0, 10.0 * 5 / 60},
  };
  for (const auto& c : cases) {
    const Rgb in = FromHsv(c.hue, c.sat, 0.8);
    double h, s, v;
    ToHsv(ApplyMap(map, in), h, s, v);
    const double expected = std::fmod(c.hue + c.shift, 360.0);
    if (c.sat > 0) {
      EXPECT_NEAR(h, expected, 1e-3) << c.hue << " " << c.sat;
    }
    EXPECT_NEAR(s, c.sat, 1e-5);
    EXPECT_NEAR(v, 0.8, 1e-6);
  }
}

TEST(RefBaselineHueSatMap, NegativeShiftWrapsBelowZeroAndScalesApply) {
  dng_hue_sat_map map;
  map.SetDivisions(6, 2, 1);
  for (uint32 h = 0; h < 6; h++) map.SetDelta(h, 1, 0, {-20.0f, 2.0f, 0.5f});
  double h, s, v;
  ToHsv(ApplyMap(map, FromHsv(10, 1.0, 0.8)), h, s, v);
  EXPECT_NEAR(h, 350, 1e-3);
  EXPECT_NEAR(s, 1.0, 1e-6);  // saturation is limited to 1
  EXPECT_NEAR(v, 0.4, 1e-6);
  ToHsv(ApplyMap(map, FromHsv(100, 0.3, 0.5)), h, s, v);
  EXPECT_NEAR(h, 100 - 20 * 0.3, 1e-3);
  EXPECT_NEAR(s, 0.3 * (1 + 0.3), 1e-5);  // scale 1 at saturation 0, 2 at 1
  EXPECT_NEAR(v, 0.5 * (1 - 0.5 * 0.3), 1e-6);
}

TEST(RefBaselineHueSatMap, ValueDivisionsInLinearAndEncodedDomain) {
  // Value scale 1 at value 0 and 0.5 at value 1, for every hue and saturation.
  dng_hue_sat_map map;
  map.SetDivisions(1, 2, 2);
  for (uint32 s = 0; s < 2; s++) map.SetDelta(0, s, 1, {0.0f, 1.0f, 0.5f});
  double h, s, v;
  ToHsv(ApplyMap(map, FromHsv(200, 0.5, 0.25)), h, s, v);
  EXPECT_NEAR(v, 0.25 * (1 - 0.5 * 0.25), 1e-6);
  EXPECT_NEAR(h, 200, 1e-3);

  dng_1d_table enc, dec;
  enc.Initialize(dng_function_GammaEncode_sRGB::Get());
  dec.Initialize(dng_1d_inverse(dng_function_GammaEncode_sRGB::Get()));
  ToHsv(ApplyMap(map, FromHsv(200, 0.5, 0.25), &enc, &dec), h, s, v);
  const double e = dng_function_GammaEncode_sRGB::Get().Evaluate(0.25);
  EXPECT_NEAR(v, dng_function_GammaEncode_sRGB::Get().EvaluateInverse(e * (1 - 0.5 * e)), 2e-4);
}

TEST(RefBaselineHueSatMap, InterpolateMapsAndRejectMismatch) {
  dng_hue_sat_map a = SixHueMap(), b = SixHueMap();
  for (uint32 h = 0; h < 6; h++) b.SetDelta(h, 1, 0, {0.0f, 1.0f, 1.0f});
  std::unique_ptr<dng_hue_sat_map> m(dng_hue_sat_map::Interpolate(a, b, 0.25));
  ASSERT_TRUE(m);
  dng_hue_sat_map::HSBModify d;
  m->GetDelta(3, 1, 0, d);
  EXPECT_FLOAT_EQ(d.fHueShift, 0.25f * 6.0f);
  dng_hue_sat_map other;
  other.SetDivisions(6, 3, 1);
  EXPECT_EQ(dng_hue_sat_map::Interpolate(a, other, 0.5), nullptr);
  other.SetDivisions(6, 1, 1);  // too few saturation divisions
  EXPECT_FALSE(other.IsValid());
  other.SetDivisions(100000, 100000, 1000);  // hostile size
  EXPECT_FALSE(other.IsValid());
}

TEST(RefBaselineABCtoRGB, ClipsAtCameraWhiteAndLimits) {
  const float a[2] = {1.0f, 0.2f}, b[2] = {1.0f, 0.3f}, c[2] = {1.0f, 2.0f};
  float r[2], g[2], bl[2];
  RefBaselineABCtoRGB(a, b, c, r, g, bl, 2, dng_vector_3(0.5, 1.0, 0.8), dng_matrix_3by3(1, 1, 1));
  EXPECT_FLOAT_EQ(r[0], 0.5f);
  EXPECT_FLOAT_EQ(bl[0], 0.8f);
  EXPECT_FLOAT_EQ(bl[1], 0.8f);  // 2.0 limited to 1, then to the white 0.8
  EXPECT_FLOAT_EQ(g[1], 0.3f);
}

namespace {

class FallingCurve : public dng_1d_function {
 public:
  real64 Evaluate(real64 x) const override { return -x * (1.0 - 0.3 * x); }  // -0 at 0
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every combination of the levels over the three channels (orderings and ties), then random
// pixels, to an odd count so that runs end in a tail.
struct Planes {
  std::vector<float> r, g, b;
  uint32 Count() const { return static_cast<uint32>(r.size()); }
};

Planes LevelsAndRandom(std::initializer_list<float> levels, int randomCount, unsigned seed) {
  Planes p;
  for (float x : levels)
    for (float y : levels)
      for (float z : levels) p.r.push_back(x), p.g.push_back(y), p.b.push_back(z);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  for (int i = 0; i < randomCount; ++i) p.r.push_back(any(rng)), p.g.push_back(any(rng)), p.b.push_back(any(rng));
  return p;
}

}  // namespace

// The branch-free run form gives RGBTone's bits for every ordering and tie of the channels, in
// groups of eight and in the tail, and RefBaselineRGBTone keeps them when working in place.
TEST(RefBaselineRGBTone, RunGivesRGBToneBits) {
  const Planes in =
      LevelsAndRandom({0.0f, -0.0f, 1e-6f, 0.25f, 0.5f, std::nextafter(0.5f, 1.0f), 0.75f, 1.0f, 1.5f}, 1003, 3);
  const std::vector<float>&r = in.r, &g = in.g, &b = in.b;
  const uint32 n = in.Count();

  dng_1d_table falling;
  falling.Initialize(FallingCurve());
  for (const dng_1d_table* table : {&SquareTable(), static_cast<const dng_1d_table*>(&falling)}) {
    std::vector<float> rr(n), gg(n), bb(n);
    RGBToneRun(r.data(), g.data(), b.data(), rr.data(), gg.data(), bb.data(), n, *table);
    std::vector<float> pr = r, pg = g, pb = b;
    RefBaselineRGBTone(pr.data(), pg.data(), pb.data(), pr.data(), pg.data(), pb.data(), n, *table);
    for (uint32 i = 0; i < n; ++i) {
      float er, eg, eb;
      RGBTone(r[i], g[i], b[i], er, eg, eb, *table);
      const bool same = SameBits(rr[i], er) && SameBits(gg[i], eg) && SameBits(bb[i], eb);
      ASSERT_TRUE(same) << i << ": " << r[i] << " " << g[i] << " " << b[i];
      ASSERT_TRUE(SameBits(pr[i], er) && SameBits(pg[i], eg) && SameBits(pb[i], eb)) << "in place " << i;
    }
  }
}

// A run through the map gives, pixel for pixel, the bits of one-pixel calls (the run takes eight
// at a time where it can), for maps with one hue division, a flat map and one with value
// slices, on grays, ties, negatives and values above 1; in place as well.
TEST(RefBaselineHueSatMap, RunGivesOnePixelBits) {
  struct MapCase {
    uint32 hues, sats, vals;
  } maps[] = {{1, 2, 1}, {6, 3, 1}, {7, 4, 3}};
  const Planes in = LevelsAndRandom({-0.2f, 0.0f, 0.1f, 0.5f, 0.9f, 1.0f, 1.3f}, 997, 11);
  const std::vector<float>&r = in.r, &g = in.g, &b = in.b;
  const uint32 n = in.Count();
  for (const MapCase& m : maps) {
    dng_hue_sat_map map;
    map.SetDivisions(m.hues, m.sats, m.vals);
    for (uint32 v = 0; v < m.vals; ++v)
      for (uint32 h = 0; h < m.hues; ++h)
        for (uint32 s = 0; s < m.sats; ++s)
          map.SetDelta(h, s, v, {30.0f * std::sin(1.0f + h + s + v), 1.0f + 0.4f * std::cos(float(h + 2 * s)),
                                 1.0f + 0.3f * std::sin(float(3 * h + s + v))});
    std::vector<float> rr(n), gg(n), bb(n);
    RefBaselineHueSatMap(r.data(), g.data(), b.data(), rr.data(), gg.data(), bb.data(), n, map);
    std::vector<float> pr = r, pg = g, pb = b;
    RefBaselineHueSatMap(pr.data(), pg.data(), pb.data(), pr.data(), pg.data(), pb.data(), n, map);
    for (uint32 i = 0; i < n; ++i) {
      const Rgb one = ApplyMap(map, {r[i], g[i], b[i]});
      ASSERT_TRUE(SameBits(rr[i], one.r) && SameBits(gg[i], one.g) && SameBits(bb[i], one.b))
          << m.hues << "x" << m.sats << "x" << m.vals << " pixel " << i << ": " << r[i] << " " << g[i] << " " << b[i];
      ASSERT_TRUE(SameBits(pr[i], one.r) && SameBits(pg[i], one.g) && SameBits(pb[i], one.b)) << "in place " << i;
    }
  }
}
