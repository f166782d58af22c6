#include "sdk/stage/dng_filter_warp.h"

#include <gtest/gtest.h>

#include "sdk/base/dng_errors.h"

#include <cmath>
#include <thread>
#include <vector>

#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

AutoPtr<dng_warp_params> Rectilinear(uint32 planes, const real64 rad[][4], const real64 tan[][2], real64 cv, real64 ch) {
  return AutoPtr<dng_warp_params>(new dng_warp_params_rectilinear(planes, rad, tan, cv, ch));
}

// Runs the filter over the whole image on `threads` threads, each on its own row band.
void RunWarp(dng_host& host, const dng_image& src, dng_image& dst, const dng_negative& negative,
             AutoPtr<dng_warp_params> params, uint32 threads) {
  dng_filter_warp filter(src, dst, negative, params);
  filter.Initialize(host);
  const dng_rect bounds = src.Bounds();
  filter.Start(threads, filter.FindTileSize(bounds), &host.Allocator(), nullptr);
  const int32 band = int32(bounds.H() / threads);
  std::vector<std::thread> workers;
  for (uint32 t = 0; t < threads; ++t) {
    const int32 top = int32(t) * band;
    const int32 bottom = t + 1 == threads ? bounds.b : top + band;
    workers.emplace_back([&, t, top, bottom] {
      const dng_rect area(top, 0, bottom, bounds.r);
      filter.ProcessOnThread(t, area, filter.FindTileSize(area), nullptr);
    });
  }
  for (auto& w : workers) w.join();
}

TEST(DngFilterWarp, IdentityLeavesTheImageUnchanged) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const real64 rad[1][4] = {{1, 0, 0, 0}};
  const real64 tan[1][2] = {{0, 0}};
  for (uint32 type : {ttShort, ttByte, ttFloat}) {
    SCOPED_TRACE(type);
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

    const real64 cv = c.cv * rows, ch = c.ch * cols;
    const real64 m = std::hypot(std::max(cv, rows - cv), std::max(ch, cols - ch));
    uint32 checked = 0;
    for (int32 r = 0; r < int32(rows); r += 3) {
      for (int32 col = 0; col < int32(cols); col += 3) {
        real64 sr, sc;
        AnalyticSource(r, col, cv, ch, m, c.k, c.t, sr, sc);
        if (sr < 2 || sc < 2 || sr > rows - 3 || sc > cols - 3) continue;  // edge-repeat zone
        const real64 gotCol = (Sample(*dst, r, col, 0) - 1000.0) / 200.0;
        const real64 gotRow = (Sample(*dst, r, col, 1) - 1000.0) / 200.0;
        ASSERT_NEAR(gotCol, sc, 0.5) << r << "," << col;
        ASSERT_NEAR(gotRow, sr, 0.5) << r << "," << col;
        // The kernel and the 1/256 phase steps do much better than half a pixel.
        EXPECT_NEAR(gotCol, sc, 0.02);
        EXPECT_NEAR(gotRow, sr, 0.02);
        ++checked;
      }
    }
    EXPECT_GT(checked, 2000u);
  }
}

TEST(DngFilterWarp, FifteenThreadsEqualOneThreadBitForBit) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  negative->SetRawToFullScale(0.5, 0.25);  // a reduced, unevenly scaled render
  AutoPtr<dng_image> src = MakeImage(host, 203, 317, 3, ttShort, [](int32 r, int32 c, uint32 p) {
    return (std::sin(r * 0.11 + p) * std::cos(c * 0.07) + 1.0) * 30000.0;
  });
  const real64 rad[3][4] = {{1.0, -0.2, 0.05, -0.01}, {1.01, -0.18, 0.04, 0.0}, {0.99, -0.22, 0.06, -0.02}};
  const real64 tan[3][2] = {{0.01, -0.02}, {0.0, 0.0}, {-0.01, 0.015}};
  AutoPtr<dng_image> one(host.Make_dng_image(src->Bounds(), 3, ttShort));
  AutoPtr<dng_image> many(host.Make_dng_image(src->Bounds(), 3, ttShort));
  RunWarp(host, *src, *one, *negative, Rectilinear(3, rad, tan, 0.4, 0.6), 1);
  RunWarp(host, *src, *many, *negative, Rectilinear(3, rad, tan, 0.4, 0.6), 15);
  EXPECT_TRUE(many->EqualArea(*one, src->Bounds(), 0, 3));
  EXPECT_FALSE(one->EqualArea(*src, src->Bounds(), 0, 3));
}

TEST(DngFilterWarp, RawToFullScaleKeepsTheGeometryOfTheFullImage) {
  // A stage-3 image squeezed 2:1 horizontally (raw-to-full 0.5 across, 1 down) is warped as
  // the full image would be: a pixel maps to the source position of its full-image twin.
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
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
  const real64 x = (70.5 - 40.0) / 0.5 / filter.NormRadius(), y = (10.5 - 50.0) / filter.NormRadius();
  const real64 f = 1.0 - 0.1 * (x * x + y * y);
  EXPECT_NEAR(p.h, 40.0 + f * x * filter.NormRadius() * 0.5 - 0.5, 1e-9);
  EXPECT_NEAR(p.v, 50.0 + f * y * filter.NormRadius() - 0.5, 1e-9);
}

TEST(DngOpcodeWarp, AboutToApplyRejectsPlaneCountsThatDoNotFit) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const real64 rad[3][4] = {{1, -0.1, 0, 0}, {1, -0.1, 0, 0}, {1, -0.1, 0, 0}};
  const real64 tan[3][2] = {};
  dng_opcode_WarpRectilinear three(dng_warp_params_rectilinear(3, rad, tan, 0.5, 0.5), 0);
  dng_opcode_WarpRectilinear single(dng_warp_params_rectilinear(1, rad, tan, 0.5, 0.5), 0);
  negative->SetColorChannels(3);
  EXPECT_TRUE(three.AboutToApply(host, *negative));
  EXPECT_TRUE(single.AboutToApply(host, *negative));
  negative->SetColorChannels(1);
  EXPECT_TRUE(single.AboutToApply(host, *negative));
  try {
    three.AboutToApply(host, *negative);
    FAIL() << "a three-plane warp on a one-channel negative must be refused";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
  }
  // An identity warp is a no-op and is not applied.
  const real64 idRad[1][4] = {{1, 0, 0, 0}};
  dng_opcode_WarpRectilinear identity(dng_warp_params_rectilinear(1, idRad, tan, 0.5, 0.5), 0);
  EXPECT_FALSE(identity.AboutToApply(host, *negative));
}

}  // namespace
