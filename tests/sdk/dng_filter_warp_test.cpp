/*
 * Tests the lens-warp filter, which resamples a whole image through a rectilinear or fisheye
 * distortion model. Each test builds a source image, wraps per-plane coefficients in
 * dng_warp_params and runs dng_filter_warp through RunWarp. RunWarp calls Initialize, then
 * SetWideForms, then Start, then ProcessOnThread on separate threads, one row band each. Results
 * are checked against the identity, an analytic mapping recovered from ramp images, a one-thread
 * run, and ReferenceWarp, a per-pixel form that must agree bit for bit. The last test covers the
 * opcode's plane-count check and its skipping of an identity warp.
 */
#include "sdk/stage/dng_filter_warp.h"

#include <gtest/gtest.h>

#include "sdk/base/dng_errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "sdk/stage/dng_resample.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

// Each row of rad (four radial terms) and tan (two tangential terms) is one coefficient set, and
// planes says how many rows are read. cv and ch place the optical centre as fractions of image
// height and width.
AutoPtr<dng_warp_params> Rectilinear(uint32 planes, const real64 rad[][4], const real64 tan[][2], real64 cv, real64 ch) {
  return AutoPtr<dng_warp_params>(new dng_warp_params_rectilinear(planes, rad, tan, cv, ch));
}

// Runs the filter over the whole image on `threads` threads, each on its own row band.
void RunWarp(dng_host& host, const dng_image& src, dng_image& dst, const dng_negative& negative,
             AutoPtr<dng_warp_params> params, uint32 threads, bool wideForms = true) {
  // The filter is built for the whole source, and Initialize must come before Start. Start is
  // given the thread count and a tile size for the full bounds before any band is processed.
  dng_filter_warp filter(src, dst, negative, params);
  filter.Initialize(host);
  filter.SetWideForms(wideForms);
  const dng_rect bounds = src.Bounds();
  filter.Start(threads, filter.FindTileSize(bounds), &host.Allocator(), nullptr);
  // Integer division, so the last band takes the remainder. For example, 203 rows on 15 threads
  // give a band of 13: threads 0 to 13 cover rows 0 to 182 and thread 14 covers rows 182 to 203.
  // When there are more threads than rows, band is 0 and every band but the last is empty.
  const int32 band = int32(bounds.H() / threads);
  std::vector<std::thread> workers;
  for (uint32 t = 0; t < threads; ++t) {
    const int32 top = int32(t) * band;
    const int32 bottom = t + 1 == threads ? bounds.b : top + band;
    // t, top and bottom are captured by value because the loop changes them. filter and bounds are
    // captured by reference, which holds only because every worker is joined below before they go
    // out of scope.
    workers.emplace_back([&, t, top, bottom] {
      const dng_rect area(top, 0, bottom, bounds.r);
      // The thread index t is also the per-thread slot passed to the filter, so no two workers
      // share one.
      filter.ProcessOnThread(t, area, filter.FindTileSize(area), nullptr);
    });
  }
  for (auto& w : workers) w.join();
}

// With k0 = 1 and every other term zero, each destination pixel maps onto its own centre at phase
// 0. There the bicubic weights reduce to a single tap of 1, so the output must equal the input
// exactly, wherever the off-centre optical centre lies.
TEST(DngFilterWarp, IdentityLeavesTheImageUnchanged) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const real64 rad[1][4] = {{1, 0, 0, 0}};
  const real64 tan[1][2] = {{0, 0}};
  for (uint32 type : {ttShort, ttByte, ttFloat}) {
    SCOPED_TRACE(type);
    // Values are spread by large prime multipliers, then reduced to the type's range: modulo 256
    // for bytes, scaled into [0, 1) for floats.
    AutoPtr<dng_image> src = MakeImage(host, 61, 87, 3, type, [&](int32 r, int32 c, uint32 p) {
      const uint32 v = (r * 7919 + c * 104729 + p * 31) % 65536;
      return type == ttByte ? v % 256 : (type == ttFloat ? v / 65536.0 : v);
    });
    AutoPtr<dng_image> dst(host.Make_dng_image(src->Bounds(), 3, type));
    RunWarp(host, *src, *dst, *negative, Rectilinear(1, rad, tan, 0.3, 0.7), 1);
    EXPECT_TRUE(dst->EqualArea(*src, src->Bounds(), 0, 3));
  }
}

// The DNG rectilinear model written out independently: normalised offsets from the optical
// centre (radius 1 at the farthest corner), radial polynomial in r^2, tangential terms.
void AnalyticSource(real64 row, real64 col, real64 cv, real64 ch, real64 m, const real64 k[4], const real64 t[2],
                    real64& srow, real64& scol) {
  // The +0.5 moves to the pixel centre, and dividing by m puts the farthest corner at radius 1.
  // The -0.5 on the way back returns a pixel-index position.
  const real64 x = (col + 0.5 - ch) / m, y = (row + 0.5 - cv) / m;
  const real64 r2 = x * x + y * y;
  const real64 f = k[0] + k[1] * r2 + k[2] * r2 * r2 + k[3] * r2 * r2 * r2;
  const real64 xs = f * x + t[0] * 2 * x * y + t[1] * (r2 + 2 * x * x);
  const real64 ys = f * y + t[1] * 2 * x * y + t[0] * (r2 + 2 * y * y);
  scol = ch + xs * m - 0.5;
  srow = cv + ys * m - 0.5;
}

TEST(DngFilterWarp, RampGridLandsOnTheAnalyticMapping) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const uint32 rows = 150, cols = 200;
  // Plane 0 encodes the column and plane 1 the row (200 codes per pixel): the cubic kernel
  // reproduces ramps, so each output sample tells where it was taken from.
  AutoPtr<dng_image> src = MakeImage(host, rows, cols, 2, ttShort, [](int32 r, int32 c, uint32 p) {
    // The largest codes are 1000 + 200 * 199 = 40800 for columns and 1000 + 200 * 149 = 30800 for
    // rows, both within 16 bits. Decoding (v - 1000) / 200 gives the source coordinate to a 1/200
    // pixel step.
    return 1000.0 + 200.0 * (p == 0 ? c : r);
  });
  struct Case {
    real64 k[4], t[2], cv, ch;
  };
  const Case cases[] = {
      {{1.0, -0.0387, 0.0211, -0.0046}, {0, 0}, 0.5, 0.5},  // a real lens's barrel correction
      {{1.02, 0.08, -0.03, 0.01}, {0.004, -0.003}, 0.45, 0.55},
      {{0.97, -0.12, 0.0, 0.0}, {0.0, 0.01}, 0.6, 0.4},
  };
  for (const auto& c : cases) {
    AutoPtr<dng_image> dst(host.Make_dng_image(src->Bounds(), 2, ttShort));
    const real64 rad[1][4] = {{c.k[0], c.k[1], c.k[2], c.k[3]}};
    const real64 tan[1][2] = {{c.t[0], c.t[1]}};
    RunWarp(host, *src, *dst, *negative, Rectilinear(1, rad, tan, c.cv, c.ch), 3);

    // Centre and normalising radius are in pixels. With unit raw-to-full scale, m is the distance
    // from the centre to the farthest corner, as in the filter.
    const real64 cv = c.cv * rows, ch = c.ch * cols;
    const real64 m = std::hypot(std::max(cv, rows - cv), std::max(ch, cols - ch));
    uint32 checked = 0;
    for (int32 r = 0; r < int32(rows); r += 3) {
      for (int32 col = 0; col < int32(cols); col += 3) {
        real64 sr, sc;
        AnalyticSource(r, col, cv, ch, m, c.k, c.t, sr, sc);
        // Near the border the bicubic taps are clamped to the edge, which bends the ramp. Sources
        // within two pixels of an edge are therefore not checked.
        if (sr < 2 || sc < 2 || sr > rows - 3 || sc > cols - 3) continue;  // edge-repeat zone
        const real64 gotCol = (Sample(*dst, r, col, 0) - 1000.0) / 200.0;
        const real64 gotRow = (Sample(*dst, r, col, 1) - 1000.0) / 200.0;
        // The half-pixel ASSERT stops the case at the first gross mismatch. The tighter EXPECT
        // below still reports finer drift without stopping.
        ASSERT_NEAR(gotCol, sc, 0.5) << r << "," << col;
        ASSERT_NEAR(gotRow, sr, 0.5) << r << "," << col;
        // The kernel and the 1/256 phase steps do much better than half a pixel.
        EXPECT_NEAR(gotCol, sc, 0.02);
        EXPECT_NEAR(gotRow, sr, 0.02);
        ++checked;
      }
    }
    // A step-3 grid over 150 x 200 has 50 * 67 = 3350 points, so this ensures the edge skip has
    // not discarded most of them.
    EXPECT_GT(checked, 2000u);
  }
}

TEST(DngFilterWarp, FifteenThreadsEqualOneThreadBitForBit) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  // The first argument is the horizontal scale and the second the vertical, as the next test's 2:1
  // horizontal squeeze shows.
  negative->SetRawToFullScale(0.5, 0.25);  // a reduced, unevenly scaled render
  AutoPtr<dng_image> src = MakeImage(host, 203, 317, 3, ttShort, [](int32 r, int32 c, uint32 p) {
    return (std::sin(r * 0.11 + p) * std::cos(c * 0.07) + 1.0) * 30000.0;
  });
  const real64 rad[3][4] = {{1.0, -0.2, 0.05, -0.01}, {1.01, -0.18, 0.04, 0.0}, {0.99, -0.22, 0.06, -0.02}};
  const real64 tan[3][2] = {{0.01, -0.02}, {0.0, 0.0}, {-0.01, 0.015}};
  AutoPtr<dng_image> one(host.Make_dng_image(src->Bounds(), 3, ttShort));
  AutoPtr<dng_image> many(host.Make_dng_image(src->Bounds(), 3, ttShort));
  RunWarp(host, *src, *one, *negative, Rectilinear(3, rad, tan, 0.4, 0.6), 1);
  // Fifteen threads split 203 rows into bands of 13 with a 21-row last band, so band seams fall at
  // many rows.
  RunWarp(host, *src, *many, *negative, Rectilinear(3, rad, tan, 0.4, 0.6), 15);
  EXPECT_TRUE(many->EqualArea(*one, src->Bounds(), 0, 3));
  // Makes sure the warp changed the image, so that the equality above is not trivially true.
  EXPECT_FALSE(one->EqualArea(*src, src->Bounds(), 0, 3));
}

TEST(DngFilterWarp, RawToFullScaleKeepsTheGeometryOfTheFullImage) {
  // A stage-3 image squeezed 2:1 horizontally (raw-to-full 0.5 across, 1 down) is warped as
  // the full image would be: a pixel maps to the source position of its full-image twin.
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  // Horizontal scale 0.5 makes the 80-column stage image stand for 160 full-image columns. The
  // vertical scale stays at 1.
  negative->SetRawToFullScale(0.5, 1.0);
  AutoPtr<dng_image> src(host.Make_dng_image(dng_rect(100, 80), 1, ttShort));
  AutoPtr<dng_image> dst(host.Make_dng_image(dng_rect(100, 80), 1, ttShort));
  const real64 rad[1][4] = {{1.0, -0.1, 0.0, 0.0}};
  const real64 tan[1][2] = {{0.0, 0.0}};
  AutoPtr<dng_warp_params> params = Rectilinear(1, rad, tan, 0.5, 0.5);
  dng_filter_warp filter(*src, *dst, *negative, params);
  filter.Initialize(host);
  // Full image 160 x 100: centre (50, 80), farthest corner at hypot(50, 80).
  EXPECT_NEAR(filter.NormRadius(), std::hypot(50.0, 80.0), 1e-9);
  const dng_point_real64 p = filter.SrcPosition(10, 70, 0);
  // Traced by hand: dh = (70.5 - 40) / 0.5 = 61 full-image pixels and dv = 10.5 - 50 = -39.5. Both
  // are divided by the normalising radius before the radial factor 1 - 0.1 r^2 is applied. The
  // horizontal result is then scaled back by 0.5.
  const real64 x = (70.5 - 40.0) / 0.5 / filter.NormRadius(), y = (10.5 - 50.0) / filter.NormRadius();
  const real64 f = 1.0 - 0.1 * (x * x + y * y);
  EXPECT_NEAR(p.h, 40.0 + f * x * filter.NormRadius() * 0.5 - 0.5, 1e-9);
  EXPECT_NEAR(p.v, 50.0 + f * y * filter.NormRadius() - 0.5, 1e-9);
}

// The filter's per-pixel code before its row-wise fast path, kept as the bit-exact reference:
// one map call per pixel, std::llround quantisation, every tap clamped to the image, zero-weight
// rows skipped.
class ReferenceWarp {
 public:
  // kRectilinear uses a radial polynomial in r^2 plus tangential terms. kFisheye uses a polynomial
  // in the angle atan(r) and has no tangential terms.
  enum Kind { kRectilinear, kFisheye };

  ReferenceWarp(Kind kind, const dng_image& src, const dng_negative& negative, real64 cv, real64 ch,
                const real64 rad[][4], const real64 tan[][2], uint32 planes)
      : fKind(kind), fSrc(src), fPlanes(planes) {
    for (uint32 p = 0; p < planes; ++p) {
      for (int k = 0; k < 4; ++k) fRad[p][k] = rad[p][k];
      // A null tan gives zero tangential terms.
      for (int k = 0; k < 2; ++k) fTan[p][k] = tan ? tan[p][k] : 0.0;
    }
    const dng_rect b = src.Bounds();
    // The optical centre is in image coordinates, offset by the bounds' origin.
    fCenterV = b.t + cv * b.H();
    fCenterH = b.l + ch * b.W();
    const real64 sv = negative.RawToFullScaleV(), sh = negative.RawToFullScaleH();
    // A non-finite or non-positive raw-to-full scale falls back to 1, so the divisions below never
    // divide by zero or NaN.
    fScaleV = (std::isfinite(sv) && sv > 0.0) ? sv : 1.0;
    fScaleH = (std::isfinite(sh) && sh > 0.0) ? sh : 1.0;
    // The farthest corner is measured in full-image units: each stage offset is divided by its
    // scale before squaring. This is what makes a squeezed image warp like its full-size twin.
    real64 far2 = 0.0;
    for (real64 v : {real64(b.t), real64(b.b)})
      for (real64 h : {real64(b.l), real64(b.r)}) {
        const real64 dv = (v - fCenterV) / fScaleV, dh = (h - fCenterH) / fScaleH;
        far2 = std::max(far2, dv * dv + dh * dh);
      }
    // far2 is zero only for empty bounds. A 1 x 1 image still gives sqrt(0.5), so the fallback of
    // 1 only prevents a division by zero.
    fNormRadius = far2 > 0.0 ? std::sqrt(far2) : 1.0;
    const dng_resample_function& kernel = dng_resample_bicubic::Get();
    // The table has 257 rows, one per phase p / 256. Each row holds weights for the taps at
    // offsets -1, 0, 1 and 2 from the whole position, and kernel.Evaluate receives each tap's
    // distance from the sample point.
    for (int32 p = 0; p <= kPhases; ++p) {
      const real64 f = real64(p) / kPhases;
      real64 w[4], sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += (w[k] = kernel.Evaluate(f - (k - 1)));
      // Each row is normalised to sum to 1, so a flat region stays flat. The weights are then
      // stored as real32, as the filter uses them.
      for (int k = 0; k < 4; ++k) fWeights[p][k] = real32(w[k] / sum);
    }
  }

  // The stored sample of destination pixel (row, col, plane), as a number.
  real64 Pixel(int32 row, int32 col, uint32 plane) const {
    const dng_rect b = fSrc.Bounds();
    real64 pv, ph;
    SrcPosition(row, col, plane, pv, ph);
    int32 wr, wc;
    uint16 fr, fc;
    // Each axis gets a whole position plus a phase in 1/256 steps. The phase chooses the weight
    // row for that axis.
    Quantise(pv, b.t, b.b, wr, fr);
    Quantise(ph, b.l, b.r, wc, fc);
    const real32* wv = fWeights[fr];
    const real32* wh = fWeights[fc];
    int32 cols[4];
    // Columns are clamped once per pixel and rows per tap, so taps past an edge repeat the edge
    // sample.
    for (int k = 0; k < 4; ++k) cols[k] = std::clamp(wc - 1 + k, b.l, b.r - 1);
    real32 sum = 0.0f;
    for (int kr = 0; kr < 4; ++kr) {
      // A zero-weight row is skipped rather than added. This keeps the sequence of float additions
      // the same as the filter's, which bit-exact comparison needs.
      if (wv[kr] == 0.0f) continue;
      const int32 r = std::clamp(wr - 1 + kr, b.t, b.b - 1);
      auto at = [&](int k) { return real32(Sample(fSrc, r, cols[k], plane)); };
      // Single-precision sums in a fixed tap order. Float addition is not associative, so any
      // other order could change the last bit.
      const real32 rowSum = wh[0] * at(0) + wh[1] * at(1) + wh[2] * at(2) + wh[3] * at(3);
      sum += wv[kr] * rowSum;
    }
    switch (fSrc.PixelType()) {
      // The value is pinned to the type's range and rounded half up by truncating after +0.5. For
      // example, -3.2 becomes 0, 70000 becomes 65535 and 1234.5 becomes 1235.
      case ttShort: return uint16(Pin(0.0f, sum, 65535.0f) + 0.5f);
      case ttByte: return uint8(Pin(0.0f, sum, 255.0f) + 0.5f);
      // Float samples are returned unpinned, so cubic overshoot below 0 or above 1 is kept.
      default: return sum;
    }
  }

 private:
  static constexpr int32 kPhases = 256;

  void SrcPosition(int32 row, int32 col, uint32 plane, real64& pv, real64& ph) const {
    const real64 k = 1.0 / fNormRadius;
    const real64 dv = (row + 0.5 - fCenterV) / fScaleV * k;
    const real64 dh = (col + 0.5 - fCenterH) / fScaleH * k;
    // A single coefficient set serves every plane. Otherwise plane p uses set p, clamped to the
    // last set.
    const uint32 p = fPlanes == 1 ? 0 : std::min(plane, fPlanes - 1);
    const real64* kr = fRad[p];
    real64 sv, sh;
    if (fKind == kRectilinear) {
      const real64 kt0 = fTan[p][0], kt1 = fTan[p][1];
      const real64 r2 = dh * dh + dv * dv;
      // Horner form of k0 + k1 r^2 + k2 r^4 + k3 r^6.
      const real64 f = kr[0] + r2 * (kr[1] + r2 * (kr[2] + r2 * kr[3]));
      const real64 cross = 2.0 * dh * dv;
      sh = f * dh + kt0 * cross + kt1 * (r2 + 2.0 * dh * dh);
      sv = f * dv + kt1 * cross + kt0 * (r2 + 2.0 * dv * dv);
    } else {
      const real64 r = std::sqrt(dh * dh + dv * dv);
      real64 ratio;
      // Near the centre atan(r) / r tends to 1, so the ratio's limit is k0. Using it avoids
      // dividing by a zero radius.
      if (r < 1e-12) {
        ratio = kr[0];
      } else {
        const real64 t = std::atan(r), t2 = t * t;
        // The new radius is theta * (k0 + k1 theta^2 + ...) with theta = atan(r), divided by r so
        // it can scale dh and dv.
        ratio = t * (kr[0] + t2 * (kr[1] + t2 * (kr[2] + t2 * kr[3]))) / r;
      }
      sh = ratio * dh;
      sv = ratio * dv;
    }
    // Normalised offsets are multiplied back by the radius and the per-axis scale, then -0.5 turns
    // a centre position into a pixel index.
    pv = fCenterV + sv * fNormRadius * fScaleV - 0.5;
    ph = fCenterH + sh * fNormRadius * fScaleH - 0.5;
  }

  static void Quantise(real64 pos, int32 lo, int32 hi, int32& whole, uint16& phase) {
    // The negated comparison is also true for NaN, so NaN and very low positions are pinned 4
    // pixels before the edge. Infinities and far positions are pinned 4 pixels past it, which
    // keeps the integer conversion in range.
    if (!(pos >= lo - 4.0)) pos = lo - 4.0;
    if (pos > hi + 4.0) pos = hi + 4.0;
    const int64 q = std::llround(pos * kPhases);
    // C++ division truncates toward zero, so negative values need a floor step. For pos = -1.3: q
    // = llround(-332.8) = -333, giving w = -1 and f = -77. The step then gives f = 179 and w = -2,
    // that is -2 + 179/256.
    int64 w = q / kPhases;
    int64 f = q - w * kPhases;
    if (f < 0) {
      f += kPhases;
      --w;
    }
    whole = int32(w);
    phase = uint16(f);
  }

  Kind fKind;
  const dng_image& fSrc;
  uint32 fPlanes;
  // Zero-initialised; only the first fPlanes rows are filled in.
  real64 fRad[kMaxWarpPlanes][4] = {};
  real64 fTan[kMaxWarpPlanes][2] = {};
  real64 fCenterV, fCenterH, fScaleV, fScaleH, fNormRadius;
  // Weight rows for phases 0 to 256 inclusive, built by the constructor.
  real32 fWeights[kPhases + 1][4];
};

TEST(DngFilterWarp, MatchesThePerPixelReferenceBitForBit) {
  struct Case {
    const char* name;
    ReferenceWarp::Kind kind;
    uint32 planes;  // coefficient sets
    real64 rad[3][4];
    real64 tan[3][2];
    real64 cv, ch;
    uint32 rows, cols, type;
    real64 scaleH, scaleV;  // raw-to-full
  };
  const Case cases[] = {
      {"strong barrel", ReferenceWarp::kRectilinear, 1, {{1.0, -0.35, 0.12, -0.05}}, {}, 0.5, 0.5, 203, 317, ttShort,
       1.0, 1.0},
      // Corners taken from outside the image: edge taps clamped, also across tile and band edges.
      {"pincushion, tangential, per plane, reduced", ReferenceWarp::kRectilinear, 3,
       {{1.02, 0.3, 0.1, 0.05}, {1.0, 0.28, 0.09, 0.0}, {0.98, 0.33, 0.12, 0.06}},
       {{0.01, -0.02}, {0.0, 0.0}, {-0.015, 0.01}}, 0.42, 0.61, 157, 541, ttShort, 0.5, 0.25},
      {"fisheye, reduced", ReferenceWarp::kFisheye, 1, {{1.0, 0.15, -0.02, 0.003}}, {}, 0.55, 0.45, 180, 260,
       ttShort, 0.5, 0.5},
      // Sources far outside: positions pinned a few pixels beyond the edge.
      {"far outside", ReferenceWarp::kRectilinear, 1, {{1.0, 4.0, 0.0, 0.0}}, {}, 0.5, 0.5, 64, 96, ttShort, 1.0,
       1.0},
      // Terms overflow to infinities and NaN: pinned the same way.
      {"overflowing coefficients", ReferenceWarp::kRectilinear, 1, {{1.0, 1e308, 1e308, 1e308}}, {{1e308, -1e308}},
       0.5, 0.5, 40, 60, ttShort, 1.0, 1.0},
      {"tiny, no interior pixel", ReferenceWarp::kRectilinear, 1, {{1.0, -0.3, 0.0, 0.0}}, {}, 0.5, 0.5, 3, 5,
       ttShort, 1.0, 1.0},
      {"single pixel", ReferenceWarp::kRectilinear, 1, {{0.9, 0.0, 0.0, 0.0}}, {}, 0.5, 0.5, 1, 1, ttShort, 1.0, 1.0},
      {"8-bit", ReferenceWarp::kRectilinear, 3, {{1.02, 0.3, 0.1, 0.05}, {1.0, -0.2, 0.0, 0.0}, {0.97, 0.1, 0.0, 0.0}},
       {{0.01, -0.02}, {0.0, 0.0}, {0.0, 0.01}}, 0.5, 0.5, 97, 131, ttByte, 1.0, 1.0},
      {"float", ReferenceWarp::kRectilinear, 1, {{1.0, -0.35, 0.12, -0.05}}, {{0.002, 0.003}}, 0.5, 0.5, 77, 301,
       ttFloat, 0.5, 1.0},
  };
  dng_host host;
  // A fixed seed makes the noise repeatable. Cases draw from one shared generator in order, so
  // each case's image depends on the cases before it.
  std::mt19937 random(1234);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoPtr<dng_negative> negative(dng_negative::Make(host));
    negative->SetRawToFullScale(c.scaleH, c.scaleV);
    // Full-range noise: every tap differs, and the cubic overshoots both ends of the range.
    AutoPtr<dng_image> src = MakeImage(host, c.rows, c.cols, 3, c.type, [&](int32, int32, uint32) -> real64 {
      const uint32 v = random();
      return c.type == ttShort ? v % 65536 : (c.type == ttByte ? v % 256 : (v % 1000001) / 1000000.0);
    });
    AutoPtr<dng_warp_params> params;
    if (c.kind == ReferenceWarp::kRectilinear) {
      // The rectilinear params take their centre as fractions, the same cv and ch the reference
      // turns into pixels.
      params.Reset(new dng_warp_params_rectilinear(c.planes, c.rad, c.tan, c.cv, c.ch));
    } else {
      auto* fisheye = new dng_warp_params_fisheye;
      fisheye->fPlanes = c.planes;
      fisheye->fCenterV = c.cv;
      fisheye->fCenterH = c.ch;
      // The whole three-row coefficient block is copied, and fPlanes limits how many rows are
      // used.
      std::memcpy(fisheye->fRadParams, c.rad, sizeof(c.rad));
      params.Reset(fisheye);
    }
    const ReferenceWarp reference(c.kind, *src, *negative, c.cv, c.ch, c.rad, c.tan, c.planes);
    // One thread and the SSE2 forms, fifteen and the widest forms the processor has.
    for (uint32 threads : {1u, 15u}) {
      SCOPED_TRACE(threads);
      AutoPtr<dng_image> dst(host.Make_dng_image(src->Bounds(), 3, c.type));
      // RunWarp takes its params by value, so each run gets a clone and params stays available for
      // the next thread count.
      AutoPtr<dng_warp_params> copy(params->Clone());
      // wideForms is true only for the fifteen-thread run. The one-thread run therefore checks the
      // narrower forms and the other checks the widest.
      RunWarp(host, *src, *dst, *negative, std::move(copy), threads, threads > 1);
      uint32 wrong = 0;
      for (uint32 p = 0; p < 3; ++p)
        for (int32 r = 0; r < int32(c.rows); ++r)
          for (int32 col = 0; col < int32(c.cols); ++col) {
            const real64 want = reference.Pixel(r, col, p), got = Sample(*dst, r, col, p);
            // Every mismatch is counted, but only the first five are reported individually.
            if (want != got && ++wrong <= 5)
              ADD_FAILURE() << "plane " << p << " row " << r << " col " << col << ": " << got << " instead of "
                            << want;
          }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST(DngOpcodeWarp, AboutToApplyRejectsPlaneCountsThatDoNotFit) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const real64 rad[3][4] = {{1, -0.1, 0, 0}, {1, -0.1, 0, 0}, {1, -0.1, 0, 0}};
  const real64 tan[3][2] = {};
  dng_opcode_WarpRectilinear three(dng_warp_params_rectilinear(3, rad, tan, 0.5, 0.5), 0);
  dng_opcode_WarpRectilinear single(dng_warp_params_rectilinear(1, rad, tan, 0.5, 0.5), 0);
  // A three-plane warp fits a three-channel negative, and a one-plane warp fits either channel
  // count.
  negative->SetColorChannels(3);
  EXPECT_TRUE(three.AboutToApply(host, *negative));
  EXPECT_TRUE(single.AboutToApply(host, *negative));
  negative->SetColorChannels(1);
  EXPECT_TRUE(single.AboutToApply(host, *negative));
  // With one colour channel, three coefficient sets do not fit. AboutToApply must throw
  // dng_error_bad_format rather than return.
  try {
    three.AboutToApply(host, *negative);
    FAIL() << "a three-plane warp on a one-channel negative must be refused";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
  }
  // An identity warp is a no-op and is not applied.
  const real64 idRad[1][4] = {{1, 0, 0, 0}};
  dng_opcode_WarpRectilinear identity(dng_warp_params_rectilinear(1, idRad, tan, 0.5, 0.5), 0);
  // An identity warp returns false from AboutToApply, even on this one-channel negative.
  EXPECT_FALSE(identity.AboutToApply(host, *negative));
}

}  // namespace
