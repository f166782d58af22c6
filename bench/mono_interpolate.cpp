// The library's interpolations alone (median gate off) on a synthetic Bayer mosaic in memory:
// time of each run and the process's peak resident memory. One method per process, so that the
// peak belongs to that method.
// Usage: bench_mono_interpolate METHOD [WIDTH HEIGHT [RUNS [WORKERS]]]   (METHOD 0..4)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/bench_args.h"
#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"
#include "sdk/host/dng_host.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"

namespace {

// This subclass adds nothing but a public constructor that takes the host.
class BenchNegative : public DNGNegativeBase {
 public:
  explicit BenchNegative(dng_host& host) : DNGNegativeBase(host) {}
};

// ru_maxrss is a high-water mark for the whole process, so it never falls. Later readings include
// every earlier run and the mosaic fill.
double PeakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

void FillStage1(dng_host& host, BenchNegative& n, int w, int h) {
  // The mosaic is described as a 2x2 CFA of color indices, and the white level is set to 16383,
  // the largest 14-bit value (2^14 − 1).
  n.NeedMosaicInfo();
  n.GetMosaicInfo()->fCFAPatternSize = dng_point(2, 2);
  const uint8 pattern[2][2] = {{0, 1}, {1, 2}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) n.GetMosaicInfo()->fCFAPattern[r][c] = pattern[r][c];
  n.NeedLinearizationInfo();
  n.GetLinearizationInfo()->fWhiteLevel[0] = 16383.0;
  // dng_rect takes rows first, so this is h rows by w columns in one ttShort plane.
  AutoPtr<dng_image> image(host.Make_dng_image(dng_rect(uint32(h), uint32(w)), 1, ttShort));
  {
    StagePlane p(*image);
    // A fixed seed gives every run and every process the same mosaic, so the methods are compared
    // on identical data.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 80.0f);
    for (int y = 0; y < h; ++y) {
      auto row = p.Rows().Row(y);
      for (int x = 0; x < w; ++x) {
        // This is a smooth wave plus a one-pixel checkerboard step, then noise. At x=0, y=0 it is
        // 6000; at x=1, y=0 it is about 6000 + 40 + 800 = 6840. The clamp keeps it within
        // 0..16383.
        const float base = 6000.0f + 4000.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + 800.0f * ((x ^ y) & 1);
        row[x] = static_cast<uint16_t>(std::clamp(static_cast<int>(base + noise(rng)), 0, 16383));
      }
    }
  }
  n.SetStage1Image(image);
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_mono_interpolate METHOD [WIDTH HEIGHT [RUNS [WORKERS]]]\n"
    "  one interpolation of the monochrome conversion (METHOD 0 VNG, 1 ACP, 2 ACP-D, 3 LMMSE,\n"
    "  4 bicubic) on a synthetic mosaic (default 6000 x 4000): best time of RUNS (default 3) on\n"
    "  WORKERS threads (default 10), and the peak memory\n";

int main(int argc, char** argv) {
  static const char* const kNames[] = {"VNG", "ACP", "ACP-D", "LMMSE", "BC"};
  const bench::Args args(argc, argv, "bench_mono_interpolate", kUsage);
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  // argc == 3 means a WIDTH came without a HEIGHT.
  if (argc < 2 || argc == 3 || argc > 6)
    args.Fail(argc < 2 ? "no METHOD given" : argc == 3 ? "give both WIDTH and HEIGHT" : "too many arguments");
  const int method = args.Int(argv[1], 0, 4, "METHOD");
  const int w = argc > 3 ? args.Int(argv[2], 16, 30000, "WIDTH") : 6000;
  const int h = argc > 3 ? args.Int(argv[3], 16, 30000, "HEIGHT") : 4000;
  const int runs = argc > 4 ? args.Int(argv[4], 1, 1000, "RUNS") : 3;
  const int workers = argc > 5 ? args.Int(argv[5], 1, 256, "WORKERS") : 10;
  using Driver = bool (DNGNegativeBase::*)(bool, bool);
  // The table is indexed by METHOD in the same order as kNames and the usage text.
  static const Driver kDrivers[] = {&DNGNegativeBase::InterpolateColorVNG, &DNGNegativeBase::InterpolateColorACP,
                                    &DNGNegativeBase::InterpolateColorACPD, &DNGNegativeBase::InterpolateColorLMMSE,
                                    &DNGNegativeBase::InterpolateColorBicubic};
  dng_host host;
  double best = 1e30;
  double before = 0;
  for (int run = 0; run < runs; ++run) {
    // A new negative and mosaic are made for each run, so every run starts from an untouched
    // stage-1 image.
    BenchNegative n(host);
    FillStage1(host, n, w, h);
    n.Workers = workers;
    before = std::max(before, PeakMB());
    // The clock starts after the fill and the worker count are set, so only the interpolation call
    // is timed.
    const auto t = std::chrono::steady_clock::now();
    // If the interpolation returns false, the benchmark ends with status 1 and no timing.
    if (!(n.*kDrivers[method])(true, false)) {
      std::fprintf(stderr, "refused\n");
      return 1;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::printf("%-6s %dx%d (%.1f MP), %d workers: best %.1f ms of %d, peak %.0f MB (%.0f MB before the first run)\n",
              kNames[method], w, h, w * double(h) / 1e6, workers, best, runs, PeakMB(), before);
  return 0;
}
