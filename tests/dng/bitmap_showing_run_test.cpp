// The run transform against the per-pixel reference, byte for byte, over a table of colour and
// tone states and runs of many lengths, positions and plane layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dng/bitmap_showing.h"
#include "sdk/colour/dng_color_space.h"
#include "sdk/colour/dng_function_exposure.h"
#include "sdk/colour/dng_tone_curve_acr3_default.h"

namespace {

// Chooses the LinearizationSource that Linearization builds: the default source, one black level,
// a 2x2 repeat pattern with column and row deltas, or a two-row pattern with row deltas only.
enum class Black { kNone, kPlain, kPatternAndDeltas, kRowDeltas };
// No map, a map with one value division, or a map with three value divisions; the three are built
// in MakeMap.
enum class HueSat { kNone, kFlat, kWithValues };

// One row of the parameter table. The name also becomes the test name through the generator at
// INSTANTIATE, so each name must be unique and hold only letters and digits. The defaults give
// colour with the fixed camera matrix and sRGB output.
struct StateCase {
  const char* name;
  bool monochrome = false;
  int outputSpace = 0;  // 0 sRGB, 3 ProPhoto, 4 gray gamma 2.2, 5 gray gamma 1.8
  HueSat hueSat = HueSat::kNone;
  Black black = Black::kNone;
  bool identityMatrix = false;  // lets equal channels reach the tone step as ties
  // Copied to cameraWhite only for colour states; values below 1 cap the matching channel.
  float white[3] = {1.0f, 1.0f, 1.0f};
};

// Lets gtest print a failing case by its name.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Any code other than 3, 4 or 5, including 0, falls to sRGB.
const dng_color_space& Space(int code) {
  switch (code) {
    case 3: return dng_space_ProPhoto::Get();
    case 4: return dng_space_GrayGamma22::Get();
    case 5: return dng_space_GrayGamma18::Get();
    default: return dng_space_sRGB::Get();
  }
}

// Flattens row-major into nine floats and zero-fills past the matrix's size. A one-row gray matrix
// therefore fills only out[0..2], the layout that gray output uses.
void ToFloats(const dng_matrix& m, float out[9]) {
  std::fill(out, out + 9, 0.0f);
  for (uint32 r = 0; r < std::min<uint32>(3, m.Rows()); ++r)
    for (uint32 c = 0; c < std::min<uint32>(3, m.Cols()); ++c) out[3 * r + c] = static_cast<float>(m[r][c]);
}

// A small map with shifts, scales above and below 1 and, with values, three value slices.
std::unique_ptr<dng_hue_sat_map> MakeMap(HueSat kind) {
  auto map = std::make_unique<dng_hue_sat_map>();
  // With value divisions the map holds 6 * 3 * 3 = 54 entries, otherwise 18.
  const uint32 hues = 6, sats = 3, vals = kind == HueSat::kWithValues ? 3 : 1;
  map->SetDivisions(hues, sats, vals);
  for (uint32 v = 0; v < vals; ++v)
    for (uint32 h = 0; h < hues; ++h)
      for (uint32 s = 0; s < sats; ++s) {
        dng_hue_sat_map::HSBModify m;
        // The sines and cosines of the grid indices give fixed, varied entries: hue shifts within
        // ±25, saturation scales 0.65 to 1.35 and value scales 0.75 to 1.25, so scales fall on
        // both sides of 1.
        m.fHueShift = 25.0f * std::sin(1.0f + h + 0.7f * s + 0.3f * v);
        m.fSatScale = 1.0f + 0.35f * std::cos(0.5f + 2.0f * h + s);
        m.fValScale = 1.0f + 0.25f * std::sin(3.0f * h + s + v);
        map->SetDelta(h, s, v, m);
      }
  return map;
}

LinearizationSource Linearization(Black kind) {
  LinearizationSource s;
  switch (kind) {
    // Leaves the default source, which linearises as identity.
    case Black::kNone: break;
    case Black::kPlain:
      s.whiteLevel = 15000;
      s.maxBlackLevel = 2056;
      s.blackLevel = {2056};
      break;
    case Black::kPatternAndDeltas:
      s.whiteLevel = 16383;
      s.repeatRows = s.repeatCols = 2;
      s.blackLevel = {512, 515, 509, 520};
      s.activeWidth = 40;
      s.activeHeight = 20;
      for (int c = 0; c < 40; ++c) s.deltaH.push_back(0.37 * (c % 7) - 1.1);
      for (int r = 0; r < 20; ++r) s.deltaV.push_back(0.5 * (r % 5) - 0.9);
      // The largest black is 520, plus at most 1.12 from deltaH and 1.1 from deltaV, giving about
      // 522.2, which stays within 524.
      s.maxBlackLevel = 524;
      break;
    case Black::kRowDeltas:
      s.whiteLevel = 4095;
      s.repeatRows = 2;
      s.blackLevel = {128, 131};
      s.activeHeight = 20;
      for (int r = 0; r < 20; ++r) s.deltaV.push_back(0.25 * r);
      // The largest black is 131 plus 0.25 * 19 = 4.75, giving 135.75, which stays within 136.
      s.maxBlackLevel = 136;
      break;
  }
  return s;
}

// The exposure of 0.6 stops sets the ramp's white point at 1 / 2^0.6 ≈ 0.66 and feeds the tone
// curve ahead of the default ACR3 curve. Monochrome encodes with gray gamma 2.2 and skips every
// colour field.
BitmapShowingState MakeState(const StateCase& c) {
  BitmapShowingState st;
  st.monochrome = c.monochrome;
  const double exposure = 0.6;
  st.exposureRamp.Initialize(dng_function_exposure_ramp(1.0 / std::pow(2.0, exposure), 0.002, 0.002));
  st.toneCurve.Initialize(dng_1d_concatenate(dng_function_exposure_tone(exposure), dng_tone_curve_acr3_default::Get()));
  st.encodeGamma.Initialize(c.monochrome ? dng_space_GrayGamma22::Get().GammaFunction()
                                         : dng_space_sRGB::Get().GammaFunction());
  st.linearization.Build(Linearization(c.black));
  if (!c.monochrome) {
    std::copy(c.white, c.white + 3, st.cameraWhite);
    // Identity cases keep the default cameraToProPhoto, so equal camera channels stay equal.
    if (!c.identityMatrix) {
      const float m[9] = {1.62f, -0.41f, -0.12f, -0.23f, 1.38f, -0.29f, 0.04f, -0.52f, 1.47f};
      std::copy(m, m + 9, st.cameraToProPhoto);
    }
    const dng_matrix out = Space(c.outputSpace).MatrixFromPCS() * dng_space_ProPhoto::Get().MatrixToPCS();
    // The product maps ProPhoto to the output space. Gray spaces yield one row, so for them the
    // matrix is always copied and grayOutput is set. Identity cases with three-row output keep the
    // default matrix.
    if (!c.identityMatrix || out.Rows() == 1) ToFloats(out, st.proPhotoToOutput);
    st.grayOutput = out.Rows() == 1;
    if (c.hueSat != HueSat::kNone) st.hueSat.Set(MakeMap(c.hueSat));
  }
  return st;
}

// Stage-3 values that reach every branch: random, equal channels (ties in the tone step), two
// equal channels each way, the ends of the range, and values near the black level.
std::vector<uint16_t> MakeValues(std::mt19937& rng, size_t pixels) {
  std::uniform_int_distribution<int> any(0, 65535), low(0, 3000), pick(0, 1);
  std::vector<uint16_t> v(3 * pixels);
  for (size_t k = 0; k < pixels; ++k) {
    uint16_t* p = &v[3 * k];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint16_t>(any(rng));
    // Cycle of seven: 0 random, 1 all channels equal, 2 to 4 each pair equal, 5 each channel at 0
    // or 65535, 6 values up to 3000, which covers the black levels up to 2056.
    switch (k % 7) {
      case 1: p[1] = p[2] = p[0]; break;
      case 2: p[1] = p[0]; break;
      case 3: p[2] = p[1]; break;
      case 4: p[2] = p[0]; break;
      case 5:
        for (int i = 0; i < 3; ++i) p[i] = pick(rng) ? 65535 : 0;
        break;
      case 6:
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint16_t>(low(rng));
        break;
      default: break;
    }
  }
  return v;
}

class TransformRunMatchesPixel : public ::testing::TestWithParam<StateCase> {};

TEST_P(TransformRunMatchesPixel, ByteForByte) {
  const BitmapShowingState st = MakeState(GetParam());
  ASSERT_EQ(static_cast<bool>(st.hueSat.map), GetParam().hueSat != HueSat::kNone);
  // A fixed seed keeps failures reproducible.
  std::mt19937 rng(1234);
  struct Run {
    uint32_t count;
    int row, col;
  };
  // Lengths around the block of 256 and the groups of 8; odd starts for the black patterns.
  const Run runs[] = {{1, 0, 0}, {7, 3, 5}, {8, 1, 1}, {13, 19, 38}, {255, 2, 3}, {256, 7, 0}, {300, 4, 9}, {611, 11, 1}};
  for (const Run& run : runs) {
    const std::vector<uint16_t> interleaved = MakeValues(rng, run.count);
    // Planar layout keeps each channel contiguous, with plane p starting at p * count.
    std::vector<uint16_t> planar(3 * run.count);
    for (uint32_t k = 0; k < run.count; ++k)
      for (int p = 0; p < 3; ++p) planar[p * run.count + k] = interleaved[3 * k + p];

    // The distinct fill bytes mean an output byte that TransformRun never writes is unlikely to
    // match the reference.
    std::vector<uint8_t> expect(3 * run.count), planarOut(3 * run.count, 0xAB), interleavedOut(3 * run.count, 0xCD);
    // The reference is one TransformPixel call per pixel, at column col + k, so the black pattern
    // and deltas line up with the run's positions.
    for (uint32_t k = 0; k < run.count; ++k)
      st.TransformPixel(&interleaved[3 * k], run.row, run.col + static_cast<int>(k), &expect[3 * k]);

    // Planar input reads each plane with step 1.
    const uint16_t* planes[3] = {planar.data(), planar.data() + run.count, planar.data() + 2 * run.count};
    st.TransformRun(planes, 1, run.count, run.row, run.col, planarOut.data());
    // Interleaved input points at each channel's first value and steps by 3.
    const uint16_t* steps[3] = {interleaved.data(), interleaved.data() + 1, interleaved.data() + 2};
    st.TransformRun(steps, 3, run.count, run.row, run.col, interleavedOut.data());

    for (uint32_t k = 0; k < run.count; ++k) {
      const uint16_t* v = &interleaved[3 * k];
      for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(planarOut[3 * k + b], expect[3 * k + b])
            << "run " << run.count << " pixel " << k << " byte " << b << " values " << v[0] << "," << v[1] << "," << v[2];
        ASSERT_EQ(interleavedOut[3 * k + b], expect[3 * k + b]) << "interleaved, run " << run.count << " pixel " << k;
      }
    }
  }
}

// Sets only the name; every other field keeps its default.
StateCase Case(const char* name) { return StateCase{name}; }

std::vector<StateCase> Cases() {
  std::vector<StateCase> c;
  c.push_back(Case("Colour"));
  c.push_back(Case("HueSatMap"));
  c.back().hueSat = HueSat::kFlat;
  c.push_back(Case("HueSatMapWithValueDivisions"));
  c.back().hueSat = HueSat::kWithValues;
  c.push_back(Case("ProPhotoOutput"));
  c.back().outputSpace = 3;
  c.push_back(Case("GrayGamma22Output"));
  c.back().outputSpace = 4;
  c.push_back(Case("GrayGamma18OutputWithMap"));
  c.back().outputSpace = 5;
  c.back().hueSat = HueSat::kFlat;
  c.push_back(Case("Monochrome"));
  c.back().monochrome = true;
  c.push_back(Case("MonochromeBlackPattern"));
  c.back().monochrome = true;
  c.back().black = Black::kPatternAndDeltas;
  c.push_back(Case("PlainBlack"));
  c.back().black = Black::kPlain;
  c.push_back(Case("BlackPatternAndDeltas"));
  c.back().black = Black::kPatternAndDeltas;
  c.back().hueSat = HueSat::kFlat;
  c.push_back(Case("RowBlackDeltas"));
  c.back().black = Black::kRowDeltas;
  c.push_back(Case("CameraWhiteBelowOne"));
  c.back().white[0] = 0.62f;
  c.back().white[2] = 0.81f;
  c.push_back(Case("IdentityMatricesTies"));
  c.back().identityMatrix = true;
  c.push_back(Case("IdentityMatricesTiesWithMap"));
  c.back().identityMatrix = true;
  c.back().hueSat = HueSat::kWithValues;
  return c;
}

INSTANTIATE_TEST_SUITE_P(States, TransformRunMatchesPixel, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

// The linearisation alone over a run: the same values as Linearize at each position.
TEST(LinearizationTables, RunMatchesLinearize) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> any(0, 65535);
  for (Black kind : {Black::kNone, Black::kPlain, Black::kPatternAndDeltas, Black::kRowDeltas}) {
    LinearizationTables t;
    t.Build(Linearization(kind));
    // 97 values, so the run is not a multiple of 8; the first two are forced to the ends of the
    // range.
    std::vector<uint16_t> v(97);
    for (auto& x : v) x = static_cast<uint16_t>(any(rng));
    v[0] = 0;
    v[1] = 65535;
    std::vector<float> out(v.size());
    // Rows 0 and 1 hit both pattern rows, and 19 is the last row delta. Columns start at the odd
    // offset 3, and float results must match exactly.
    for (int row : {0, 1, 6, 19}) {
      t.LinearizeRun(v.data(), 1, static_cast<uint32_t>(v.size()), row, 3, out.data());
      for (size_t k = 0; k < v.size(); ++k)
        ASSERT_EQ(out[k], t.Linearize(v[k], row, 3 + static_cast<int>(k))) << static_cast<int>(kind) << " " << k;
    }
  }
}

}  // namespace
