/*
 * Checks the VNG demosaic used to build stage 3 from a Bayer mosaic. Namespace ref holds a slow
 * per-pixel form: it loads a 5 x 5 window with edge substitution, computes eight directional
 * gradients, selects the flatter directions, sums, applies the DoLocalization limit on green and
 * clamps each output. ExpectSameAsPerPixel runs the fast row code (VngBand on one band, or
 * InterpolateVNG across workers) on an integer mosaic and on strided 16-bit rows, for all four CFA
 * phases. It then demands bit-identical planes against that form. Further tests cover interleaved
 * outputs, real files rendered 1:1, flat and uniform-colour input, output limits, tiny sizes,
 * DoLocalization's row and column range and FillTemp's binning.
 */
#include "dng/interpolate_vng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dng/class_sblm_negative.h"
#include "dng/fill_temp.h"
#include "dng/shared/border_index.h"
#include "dng/shared/class_sblmhost.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_memory.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/tiff/dng_info.h"
#include "tests/common/testdata.h"

namespace {

// Output planes prefilled with a marker value; callers use different fills (7, 1, 2, 3) so a
// sample the code under test never writes cannot equal the expected value by accident.
struct Planes {
  int h, w;
  std::vector<uint16_t> r, g, b;
  Planes(int hh, int ww, uint16_t fill = 7) : h(hh), w(ww), r(hh * ww, fill), g(hh * ww, fill), b(hh * ww, fill) {}
  // Each view is data, width, height and row step in samples; here the row step equals the width.
  VngOutput View() {
    return {{r.data(), w, h, w}, {g.data(), w, h, w}, {b.data(), w, h, w}};
  }
};

MosaicRows Mosaic(int h, int w, const std::function<int(int, int)>& f) {
  MosaicRows m(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.Row(y)[x] = f(y, x);
  return m;
}

// Codes follow the layout in the trailing comment: 0 is red, 3 is blue, and 1 and 2 are the two
// greens, which is how Pixel branches on them.
const CfaSiteMap kRGGB;  // 0 1 / 2 3

// ---- the per-pixel form the fast rows must match bit for bit ----
// Every pixel loads its 5 x 5 window with the edge substitution and evaluates the gradients,
// selection and sums one direction after the other.
namespace ref {

struct Window {
  // Indexed by offset from the centre, so operator()(0, 0) is the pixel itself and (-2, 2) is two
  // rows up and two columns right.
  float v[5][5];  // v[dr + 2][dc + 2] = P(dr, dc)
  float operator()(int dr, int dc) const { return v[dr + 2][dc + 2]; }
};

inline float D(float a, float b) { return std::fabs(a - b); }

// Row and column offsets go through BorderIndex separately, so windows within 2 of an edge read
// substituted samples instead of leaving the mosaic.
void LoadWindow(const MosaicRows& m, int r, int c, Window& win) {
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 5; ++k)
      win.v[i][k] = static_cast<float>(m.Row(BorderIndex(r, i - 2, m.Height()))[BorderIndex(c, k - 2, m.Width())]);
}

// !(v > 0) also sends NaN to 0. Values above the top clamp to it, and the cast truncates, so
// 1234.9 becomes 1234 and 70000 becomes 65535 when wide or 16383 when not.
uint16_t ToSample(float v, bool wide) {
  const float top = wide ? 65535.0f : 16383.0f;
  if (!(v > 0.0f)) return 0;
  if (v > top) v = top;
  return static_cast<uint16_t>(v);
}

// ratioFirst: green at red and blue sites as P0 * (s1 / sC) (the library's order).
void Pixel(const Window& P, int code, float* rgb, bool ratioFirst) {
  // Gradients 0 to 3 look north, east, south and west, and 4 to 7 look north-east, south-east,
  // north-west and south-west. Each one is the same-colour step of two pixels plus the step across
  // the centre, plus half of four parallel neighbour steps.
  const float P0 = P(0, 0);
  float g[8];
  g[0] = D(P(-2, 0), P0) + D(P(-1, 0), P(1, 0)) +
         0.5f * (D(P(-2, 1), P(0, 1)) + D(P(-2, -1), P(0, -1)) + D(P(-1, 1), P(1, 1)) + D(P(-1, -1), P(1, -1)));
  g[1] = D(P(0, 2), P0) + D(P(0, 1), P(0, -1)) +
         0.5f * (D(P(1, 2), P(1, 0)) + D(P(-1, 2), P(-1, 0)) + D(P(1, 1), P(1, -1)) + D(P(-1, 1), P(-1, -1)));
  g[2] = D(P(2, 0), P0) + D(P(1, 0), P(-1, 0)) +
         0.5f * (D(P(2, -1), P(0, -1)) + D(P(2, 1), P(0, 1)) + D(P(1, -1), P(-1, -1)) + D(P(1, 1), P(-1, 1)));
  g[3] = D(P(0, -2), P0) + D(P(0, -1), P(0, 1)) +
         0.5f * (D(P(-1, -2), P(-1, 0)) + D(P(1, -2), P(1, 0)) + D(P(-1, -1), P(-1, 1)) + D(P(1, -1), P(1, 1)));
  g[4] = D(P(-2, 2), P0) + D(P(-1, 1), P(1, -1)) +
         0.5f * (D(P(-1, 2), P(0, 1)) + D(P(-2, 1), P(-1, 0)) + D(P(0, 1), P(1, 0)) + D(P(-1, 0), P(0, -1)));
  g[5] = D(P(2, 2), P0) + D(P(1, 1), P(-1, -1)) +
         0.5f * (D(P(2, 1), P(1, 0)) + D(P(1, 2), P(0, 1)) + D(P(1, 0), P(0, -1)) + D(P(0, 1), P(-1, 0)));
  g[6] = D(P(-2, -2), P0) + D(P(-1, -1), P(1, 1)) +
         0.5f * (D(P(-2, -1), P(-1, 0)) + D(P(-1, -2), P(0, -1)) + D(P(-1, 0), P(0, 1)) + D(P(0, -1), P(1, 0)));
  g[7] = D(P(2, -2), P0) + D(P(1, -1), P(-1, 1)) +
         0.5f * (D(P(1, -2), P(0, -1)) + D(P(2, -1), P(1, 0)) + D(P(0, -1), P(-1, 0)) + D(P(1, 0), P(0, 1)));
  float gmin = g[0], gmax = g[0];
  for (int i = 1; i < 8; ++i) {
    gmin = std::min(gmin, g[i]);
    gmax = std::max(gmax, g[i]);
  }
  // T equals gmin + 0.5 * gmax, and a direction is selected only when its gradient is strictly
  // below T. For example, gmin 10 and gmax 30 give T 25. When every gradient is 0, T is 0 and
  // nothing would pass, so allEqual selects all eight; a zero-gradient patch therefore keeps its
  // colour.
  const float T = 1.5f * gmin + 0.5f * (gmax - gmin);
  const bool allEqual = gmax == gmin;
  bool sel[8];
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    sel[i] = allEqual || g[i] < T;
    n += sel[i];
  }
  const float nf = static_cast<float>(n == 0 ? 1 : n);
  float s1 = 0.0f, s2 = 0.0f, sC = 0.0f;
  // Red and blue sites: s1 sums green estimates, s2 sums estimates of the opposite colour, and sC
  // sums own-colour averages, one term each per selected direction. Green is a ratio, so the count
  // n cancels; the other colour is a difference that needs the division by n.
  if (code == 0 || code == 3) {
    if (sel[0]) { s1 += P(-1, 0); s2 += 0.5f * (P(-1, -1) + P(-1, 1)); sC += 0.5f * (P(-2, 0) + P0); }
    if (sel[1]) { s1 += P(0, 1); s2 += 0.5f * (P(-1, 1) + P(1, 1)); sC += 0.5f * (P0 + P(0, 2)); }
    if (sel[2]) { s1 += P(1, 0); s2 += 0.5f * (P(1, -1) + P(1, 1)); sC += 0.5f * (P0 + P(2, 0)); }
    if (sel[3]) { s1 += P(0, -1); s2 += 0.5f * (P(-1, -1) + P(1, -1)); sC += 0.5f * (P(0, -2) + P0); }
    if (sel[4]) { s1 += 0.25f * (P(-1, 0) + P(-2, 1) + P(-1, 2) + P(0, 1)); s2 += 0.5f * (P(-1, 1) + P(1, -1)); sC += 0.5f * (P(-2, 2) + P0); }
    if (sel[5]) { s1 += 0.25f * (P(0, 1) + P(1, 2) + P(2, 1) + P(1, 0)); s2 += 0.5f * (P(-1, -1) + P(1, 1)); sC += 0.5f * (P(2, 2) + P0); }
    if (sel[6]) { s1 += 0.25f * (P(0, -1) + P(-1, 0) + P(-1, -2) + P(-2, -1)); s2 += 0.5f * (P(-1, -1) + P(1, 1)); sC += 0.5f * (P(-2, -2) + P0); }
    if (sel[7]) { s1 += 0.25f * (P(0, -1) + P(1, 0) + P(2, -1) + P(1, -2)); s2 += 0.5f * (P(-1, 1) + P(1, -1)); sC += 0.5f * (P(2, -2) + P0); }
    // When sC is 0 (own-colour neighbours all black, as with the spike content) green falls back
    // to P0. The two float orders of the product round differently, hence ratioFirst.
    const float green = sC > 0.0f ? (ratioFirst ? P0 * (s1 / sC) : P0 * s1 / sC) : P0;
    const float other = P0 + (s2 - sC) / nf;
    rgb[1] = green;
    rgb[code == 0 ? 0 : 2] = P0;
    rgb[code == 0 ? 2 : 0] = other;
  } else {
    // Green sites: s1 follows the vertical neighbours' colour and s2 the horizontal one. Code 2
    // sits in a row whose vertical neighbours are red for RGGB, so vert goes to red there and to
    // blue at code 1.
    if (sel[0]) { s1 += P(-1, 0); s2 += 0.25f * (P(0, -1) + P(0, 1) + P(-2, -1) + P(-2, 1)); sC += 0.5f * (P(-2, 0) + P0); }
    if (sel[1]) { s1 += 0.25f * (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)); s2 += P(0, 1); sC += 0.5f * (P(0, 2) + P0); }
    if (sel[2]) { s1 += P(1, 0); s2 += 0.25f * (P(2, -1) + P(0, -1) + P(0, 1) + P(2, 1)); sC += 0.5f * (P(2, 0) + P0); }
    if (sel[3]) { s1 += 0.25f * (P(-1, -2) + P(-1, 0) + P(1, 0) + P(1, -2)); s2 += P(0, -1); sC += 0.5f * (P(0, -2) + P0); }
    if (sel[4]) { s1 += 0.5f * (P(-1, 2) + P(-1, 0)); s2 += 0.5f * (P(-2, 1) + P(0, 1)); sC += 0.5f * (P(-1, 1) + P0); }
    if (sel[5]) { s1 += 0.5f * (P(1, 0) + P(1, 2)); s2 += 0.5f * (P(2, 1) + P(0, 1)); sC += 0.5f * (P(1, 1) + P0); }
    if (sel[6]) { s1 += 0.5f * (P(-1, -2) + P(-1, 0)); s2 += 0.5f * (P(-2, -1) + P(0, -1)); sC += 0.5f * (P(-1, -1) + P0); }
    if (sel[7]) { s1 += 0.5f * (P(1, -2) + P(1, 0)); s2 += 0.5f * (P(0, -1) + P(2, -1)); sC += 0.5f * (P(1, -1) + P0); }
    const float vert = P0 + (s1 - sC) / nf;
    const float horz = P0 + (s2 - sC) / nf;
    rgb[1] = P0;
    rgb[0] = code == 2 ? vert : horz;
    rgb[2] = code == 2 ? horz : vert;
  }
}

// Runs Pixel for every site, then limits green at red and blue sites before the clamp to 16-bit
// output.
void Interpolate(const MosaicRows& m, const CfaSiteMap& map, int clip, bool wide, Planes& out,
                 bool ratioFirst = false) {
  Window win;
  float rgb[3];
  for (int r = 0; r < m.Height(); ++r)
    for (int c = 0; c < m.Width(); ++c) {
      LoadWindow(m, r, c, win);
      const int code = map.At(r, c);
      Pixel(win, code, rgb, ratioFirst);
      if (code == 0 || code == 3) {
        // Sentinels: low starts at clip and high at 0, so a value left unchanged by DoLocalization
        // means no limit on that side. Low is applied before high, so high wins if both bind.
        int low = clip, high = 0;
        DoLocalization(m.View(), r, c, code, m.Height(), m.Width(), low, high);
        if (low < clip && rgb[1] <= static_cast<float>(low)) rgb[1] = static_cast<float>(low);
        if (high > 0 && rgb[1] >= static_cast<float>(high)) rgb[1] = static_cast<float>(high);
      }
      const int i = r * m.Width() + c;
      out.r[i] = ToSample(rgb[0], wide);
      out.g[i] = ToSample(rgb[1], wide);
      out.b[i] = ToSample(rgb[2], wide);
    }
}

}  // namespace ref

// The four phases of a Bayer pattern.
const CfaSiteMap kPhases[4] = {{{{0, 1}, {2, 3}}}, {{{1, 0}, {3, 2}}}, {{{2, 3}, {0, 1}}}, {{{3, 2}, {1, 0}}}};

// Mosaic content that reaches every branch: noise, flat blocks (equal gradients, nothing or
// everything selected), and sparse spikes on black (own-colour sums of 0).
enum class Content { kNoise, kBlocks, kSpikes };

// Deterministic mosaic from one generator drawn in pixel order. Blocks holds one value per 3 x 3
// cell, indexed with w / 3 + 1 cells per row. Spikes leaves about 8% of pixels nonzero.
std::vector<uint16_t> MakeMosaic16(int h, int w, int white, Content content, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, white);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<uint16_t> v(static_cast<size_t>(h) * w);
  std::vector<int> blocks((h / 3 + 1) * (w / 3 + 1));
  for (int& b : blocks) b = any(rng);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int value = 0;
      switch (content) {
        case Content::kNoise: value = any(rng); break;
        case Content::kBlocks: value = blocks[(y / 3) * (w / 3 + 1) + x / 3]; break;
        case Content::kSpikes: value = percent(rng) < 8 ? any(rng) : 0; break;
      }
      v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(value);
    }
  return v;
}

struct FastCase {
  int h, w;
  int white;
  Content content;
};

// Runs the fast rows through both sources (the integer mosaic, and 16-bit rows read in place with
// a row step wider than the width) and compares them with the per-pixel form for every phase;
// workers 0 runs the whole image as one band on the calling thread. The 16-bit rows run once more
// with green at red and blue sites as P0 * (sumG / sumC).
void ExpectSameAsPerPixel(const FastCase& k, uint32_t seed, int workers) {
  // Generic over the row source, so the same call covers both the integer mosaic view and the
  // 16-bit plane view; workers 0 skips the threading and runs rows 0..h as a single band.
  auto run = [&](const auto& rows, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out) {
    if (workers == 0) {
      VngBand(rows, map, clip, wide, 0, k.h, out);
    } else {
      InterpolateVNG(rows, map, clip, wide, out, workers);
    }
  };
  const int clip = VngClipLevel(k.white);
  const bool wide = VngWideFlag(k.white);
  const std::vector<uint16_t> samples = MakeMosaic16(k.h, k.w, k.white, k.content, seed);
  // Three padding samples per row, filled with 0xBEEF, so reading past the width changes the
  // result and fails the comparison.
  const int step = k.w + 3;
  std::vector<uint16_t> strided(static_cast<size_t>(k.h) * step, 0xBEEF);
  MosaicRows ints(k.h, k.w);
  for (int y = 0; y < k.h; ++y)
    for (int x = 0; x < k.w; ++x) {
      ints.Row(y)[x] = samples[static_cast<size_t>(y) * k.w + x];
      strided[static_cast<size_t>(y) * step + x] = samples[static_cast<size_t>(y) * k.w + x];
    }
  const dng_plane_view<const uint16_t> rows16(strided.data(), k.w, k.h, step);
  for (int phase = 0; phase < 4; ++phase) {
    const CfaSiteMap& map = kPhases[phase];
    // Each run gets its own fill so an unwritten sample differs from the expected planes.
    Planes want(k.h, k.w), fromInts(k.h, k.w, 1), from16(k.h, k.w, 2);
    ref::Interpolate(ints, map, clip, wide, want);
    run(ints.View(), map, clip, wide, fromInts.View());
    run(rows16, map, clip, wide, from16.View());
    const std::string where = std::to_string(k.h) + "x" + std::to_string(k.w) + " white " +
                              std::to_string(k.white) + " content " + std::to_string(int(k.content)) +
                              " seed " + std::to_string(seed) + " phase " + std::to_string(phase);
    ASSERT_EQ(fromInts.r, want.r) << where;
    ASSERT_EQ(fromInts.g, want.g) << where;
    ASSERT_EQ(fromInts.b, want.b) << where;
    ASSERT_EQ(from16.r, want.r) << where;
    ASSERT_EQ(from16.g, want.g) << where;
    ASSERT_EQ(from16.b, want.b) << where;
    // The same rules with the other order of the green estimate.
    VngRules rules = ViewerVngRules(clip, wide);
    rules.ratioFirst = true;
    Planes wantRatio(k.h, k.w), ratio(k.h, k.w, 3);
    ref::Interpolate(ints, map, clip, wide, wantRatio, true);
    if (workers == 0) {
      VngBand(rows16, map, rules, 0, k.h, ratio.View());
    } else {
      InterpolateVNG(rows16, map, rules, ratio.View(), workers);
    }
    ASSERT_EQ(ratio.r, wantRatio.r) << where;
    ASSERT_EQ(ratio.g, wantRatio.g) << where;
    ASSERT_EQ(ratio.b, wantRatio.b) << where;
  }
}

// At these sizes every pixel is within 3 of an edge, so the border substitution is exercised
// throughout, including the 1-pixel images.
TEST(InterpolateVNG, FastRowsEqualThePerPixelFormOnSmallImages) {
  // Every size from 1 x 1 to 8 x 8: all of these pixels lie within 3 of an edge.
  for (int white : {4095, 16383, 65535})
    for (Content content : {Content::kNoise, Content::kBlocks, Content::kSpikes})
      for (int h = 1; h <= 8; ++h)
        for (int w = 1; w <= 8; ++w)
          for (uint32_t seed : {1u, 2u}) ExpectSameAsPerPixel({h, w, white, content}, seed * 977 + h * 8 + w, 0);
}

TEST(InterpolateVNG, FastRowsEqualThePerPixelFormOnLargerImages) {
  // Heights and widths that are not multiples of the 15 bands, so the last band takes a remainder;
  // transposed sizes check that rows and columns are not mixed up.
  const FastCase cases[] = {
      {301, 203, 65535, Content::kNoise},  {300, 200, 16383, Content::kBlocks}, {203, 301, 4095, Content::kSpikes},
      {37, 64, 65535, Content::kBlocks},   {64, 37, 4095, Content::kNoise},
  };
  for (const FastCase& k : cases)
    for (uint32_t seed : {11u, 12u, 13u}) ExpectSameAsPerPixel(k, seed, 15);
  // The same 61 x 45 image runs as one band and with 4 workers.
  ExpectSameAsPerPixel({61, 45, 65535, Content::kNoise}, 5, 0);
  ExpectSameAsPerPixel({61, 45, 65535, Content::kNoise}, 5, 4);
}

TEST(InterpolateVNG, InterleavedOutputPlanes) {
  // Planes three samples apart (one pixel's red, green and blue side by side).
  const int h = 23, w = 19;
  const std::vector<uint16_t> samples = MakeMosaic16(h, w, 65535, Content::kNoise, 3);
  MosaicRows ints(h, w);
  for (int i = 0; i < h * w; ++i) ints.Row(i / w)[i % w] = samples[i];
  Planes want(h, w);
  ref::Interpolate(ints, kRGGB, 65535, true, want);
  std::vector<uint16_t> rgb(3 * h * w, 0);
  // The fifth field is the sample step: 3 samples between pixels and 3 * w between rows, with each
  // plane offset by one sample inside the same buffer.
  const VngOutput out{{rgb.data(), w, h, 3 * w, 3}, {rgb.data() + 1, w, h, 3 * w, 3}, {rgb.data() + 2, w, h, 3 * w, 3}};
  InterpolateVNG(ints.View(), kRGGB, 65535, true, out);
  for (int i = 0; i < h * w; ++i) {
    ASSERT_EQ(rgb[3 * i], want.r[i]) << i;
    ASSERT_EQ(rgb[3 * i + 1], want.g[i]) << i;
    ASSERT_EQ(rgb[3 * i + 2], want.b[i]) << i;
  }
}

TEST(InterpolateVNG, RealSamplesAtFullSizeEqualThePerPixelForm) {
  // The 1:1 render reads stage 2 in place; its stage 3 must equal the per-pixel form over the
  // integer copy of the same stage 2 (GBRG 10-bit data, and RGGB data over the whole 16-bit range).
  for (const char* rel : {"dng/pentax-k-1-cfa-uncompressed-orientation8.dng", "dng/fujifilm-x-t100-cfa-xmp-radialdistort.dng"}) {
    // The sequence parses the file, reads stage 1 and sets the preferred size to the default crop
    // height so the render is 1:1. Stage 2 is then built before stage 1 is released.
    TAV_REQUIRE_SAMPLE(rel);
    dng_memory_allocator allocator;
    SBLMHost host(&allocator, &SBLMNegative::Make);
    dng_file_stream stream(tavtest::TestDataPath(rel).c_str(), false, 4096);
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    std::unique_ptr<dng_negative> made(host.Make_dng_negative());
    auto* negative = dynamic_cast<SBLMNegative*>(made.get());
    ASSERT_NE(negative, nullptr);
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
    negative->ReadStage1Image(host, stream, info);
    host.SetPreferredSize(static_cast<uint32>(negative->DefaultCropSizeH().As_real64()));
    negative->BuildStage2Image(host);
    negative->CleanStage1();

    const auto* stage2 = dynamic_cast<const dng_simple_image*>(negative->Stage2Image());
    ASSERT_NE(stage2, nullptr);
    const dng_pixel_buffer& b2 = stage2->Buffer();
    const int h = static_cast<int>(stage2->Height()), w = static_cast<int>(stage2->Width());
    MosaicRows ints(h, w);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ints.Row(y)[x] = b2.ConstPixel_uint16(b2.fArea.t + y, b2.fArea.l + x)[0];
    negative->NeedLinearizationInfo();  // stage 2 drops the file's own
    const double white = negative->GetLinearizationInfo()->fWhiteLevel[0];
    Planes want(h, w);
    ref::Interpolate(ints, negative->BuildCfaSiteMap(), VngClipLevel(white), VngWideFlag(white), want);

    // BuildFinalImage at 1.0 produces stage 3 at the stage 2 size, which the size checks below
    // confirm.
    negative->BuildFinalImage(host, 1.0f);
    const auto* stage3 = dynamic_cast<const dng_simple_image*>(negative->Stage3Image());
    ASSERT_NE(stage3, nullptr);
    ASSERT_EQ(static_cast<int>(stage3->Height()), h) << rel;
    ASSERT_EQ(static_cast<int>(stage3->Width()), w) << rel;
    const dng_pixel_buffer& b3 = stage3->Buffer();
    const std::vector<uint16_t>* planes[3] = {&want.r, &want.g, &want.b};
    for (uint32_t p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(b3.ConstPixel_uint16(b3.fArea.t + y, b3.fArea.l + x, p)[0], (*planes[p])[y * w + x])
              << rel << " plane " << p << " at " << y << "," << x;
  }
}

// Every output equals the input, including 0 and 65535, so neither the clamp nor the ratio moves a
// flat value.
TEST(InterpolateVNG, FlatAreaKeepsOwnValueEverywhere) {
  // 31 rows: not a multiple of 15, so the last worker takes the remainder.
  for (int value : {0, 1000, 65535}) {
    MosaicRows m = Mosaic(31, 20, [&](int, int) { return value; });
    Planes out(31, 20);
    InterpolateVNG(m.View(), kRGGB, 65535, true, out.View());
    for (int i = 0; i < 31 * 20; ++i) {
      ASSERT_EQ(out.r[i], value);
      ASSERT_EQ(out.g[i], value);
      ASSERT_EQ(out.b[i], value);
    }
  }
}

TEST(InterpolateVNG, UniformColourPatchKeepsItsColour) {
  // A patch with exactly zero gradients must not turn into the CFA pattern.
  const int R = 1200, G = 2400, B = 600;
  MosaicRows m = Mosaic(16, 16, [&](int y, int x) {
    switch (kRGGB.At(y, x)) {
      case 0: return R;
      case 3: return B;
      default: return G;
    }
  });
  Planes out(16, 16);
  InterpolateVNG(m.View(), kRGGB, 65535, true, out.View());
  // Only pixels at least 2 from each edge are checked, outside the border substitution.
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) {
      const int i = y * 16 + x;
      EXPECT_EQ(out.r[i], R) << y << "," << x;
      EXPECT_EQ(out.g[i], G) << y << "," << x;
      EXPECT_EQ(out.b[i], B) << y << "," << x;
    }
}

TEST(InterpolateVNG, WorkerCountDoesNotChangePixels) {
  std::mt19937 rng(42);
  // Values up to 70000 push some outputs above the clip, testing that clamping does not depend on
  // how rows are split among workers.
  std::uniform_int_distribution<int> d(0, 70000);  // some values above the clip
  MosaicRows m = Mosaic(97, 61, [&](int, int) { return d(rng); });
  Planes one(97, 61), many(97, 61);
  InterpolateVNG(m.View(), kRGGB, 65535, true, one.View(), 1);
  InterpolateVNG(m.View(), kRGGB, 65535, true, many.View(), 15);
  EXPECT_EQ(one.r, many.r);
  EXPECT_EQ(one.g, many.g);
  EXPECT_EQ(one.b, many.b);
}

TEST(InterpolateVNG, OutputLimits) {
  // Alternating 70000 and -50 drives estimates above the top and below zero. Narrow output must
  // stay at or below 16383, while wide output must reach 65535 exactly.
  MosaicRows m = Mosaic(8, 8, [&](int y, int x) { return (x + y) % 2 ? 70000 : -50; });
  Planes wide(8, 8), narrow(8, 8);
  InterpolateVNG(m.View(), kRGGB, 65535, true, wide.View());
  InterpolateVNG(m.View(), kRGGB, 16383, false, narrow.View());
  for (int i = 0; i < 64; ++i) {
    EXPECT_LE(narrow.r[i], 16383);
    EXPECT_LE(narrow.g[i], 16383);
    EXPECT_LE(narrow.b[i], 16383);
  }
  EXPECT_EQ(*std::max_element(wide.g.begin(), wide.g.end()), 65535);
}

// Only checks that small images run to completion; this test has no pixel expectations.
TEST(InterpolateVNG, TinyImagesStayInside) {
  for (auto [h, w] : std::vector<std::pair<int, int>>{{1, 1}, {1, 7}, {2, 2}, {3, 5}, {4, 3}, {5, 5}}) {
    MosaicRows m = Mosaic(h, w, [&](int y, int x) { return 100 * y + x; });
    Planes out(h, w);
    InterpolateVNG(m.View(), kRGGB, 65535, true, out.View());
    SUCCEED();
  }
}

TEST(DoLocalization, RowsAndColumnsItCovers) {
  // 8 x 8 mosaic; red sites sit at even rows and columns.
  MosaicRows m = Mosaic(8, 8, [](int y, int x) { return 10 * y + x; });
  struct Case {
    int row, col, code;
    bool changes;
  } cases[] = {
      {2, 2, 0, true},  {6, 6, 0, true},   // row and column height-2 / width-2 are limited
      {0, 2, 0, false}, {1, 3, 3, false},  // rows 0 and 1 are not
      {7, 3, 3, false}, {3, 7, 3, false},  // last row and column are not
      {2, 1, 0, false}, {3, 3, 1, false},  // column 1; a green code
      {5, 5, 3, true},
  };
  for (const auto& c : cases) {
    int low = 65535, high = 0;
    DoLocalization(m.View(), c.row, c.col, c.code, 8, 8, low, high);
    // The sentinels 65535 and 0 show whether DoLocalization touched low or high. When it does in
    // this mosaic, low is the pixel above and high the pixel below.
    EXPECT_EQ(low != 65535 || high != 0, c.changes) << c.row << "," << c.col;
    if (c.changes) {
      EXPECT_EQ(low, 10 * (c.row - 1) + c.col);
      EXPECT_EQ(high, 10 * (c.row + 1) + c.col);
    }
  }
}

// At factor 2 each 4 x 4 block of stage 2 yields one 2 x 2 cell, and each CFA code occurs 4 times
// in a block. The output is the rounded mean (sum + 2) / 4, so a sum of 1001 gives 250.
TEST(FillTemp, BinningAveragesEachSiteOfTheBlock) {
  // 40 x 8 RGGB stage 2 at factor 2 (fill bands of 8 rows): each 4 x 4 block becomes one 2 x 2 cell.
  const int h2 = 40, w2 = 8;
  std::vector<uint16_t> s2(h2 * w2);
  for (int i = 0; i < h2 * w2; ++i) s2[i] = static_cast<uint16_t>(i * 37 % 1000);
  const dng_plane_view<const uint16_t> v(s2.data(), w2, h2, w2);
  MosaicRows m(h2 / 2, w2 / 2);
  FillTemp(m, h2, w2, v, 2, kRGGB);
  for (int oy = 0; oy < h2 / 2; ++oy)
    for (int ox = 0; ox < w2 / 2; ++ox) {
      const int code = kRGGB.At(oy, ox);
      // Output cell (oy, ox) belongs to block (oy / 2, ox / 2), starting at stage 2 row and column
      // four times that.
      const int by = (oy / 2) * 4, bx = (ox / 2) * 4;
      int sum = 0, n = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x)
          if (kRGGB.At(y, x) == code) {
            sum += s2[y * w2 + x];
            ++n;
          }
      ASSERT_EQ(n, 4);
      EXPECT_EQ(m.Row(oy)[ox], (sum + 2) / 4) << oy << "," << ox;
    }
}

TEST(FillTemp, FactorOneCopiesAndSmallImagesStayInBands) {
  // Factor 1 must copy samples unchanged; the heights sit around 120 and its multiples to test
  // band edges and images smaller than one band.
  for (int h2 : {1, 3, 7, 40, 119, 120, 121, 243}) {
    const int w2 = 9;
    std::vector<uint16_t> s2(h2 * w2);
    for (int i = 0; i < h2 * w2; ++i) s2[i] = static_cast<uint16_t>(i);
    MosaicRows m(h2, w2);
    FillTemp(m, h2, w2, dng_plane_view<const uint16_t>(s2.data(), w2, h2, w2), 1, kRGGB);
    for (int i = 0; i < h2 * w2; ++i) ASSERT_EQ(m.Row(i / w2)[i % w2], i) << h2;
  }
}

TEST(FillTemp, RoundedUpSizeRepeatsSameParityNeighbours) {
  // 10 x 10 at factor 4: binned 2 x 2, but a nearest-rounded size of 3 x 3.
  std::vector<uint16_t> s2(100, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) s2[y * 10 + x] = static_cast<uint16_t>(100 * kRGGB.At(y, x) + 1);
  MosaicRows m(3, 3);
  FillTemp(m, 10, 10, dng_plane_view<const uint16_t>(s2.data(), 10, 10, 10), 4, kRGGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(m.Row(y)[x], 100 * kRGGB.At(y, x) + 1) << y << "," << x;
}

}  // namespace
