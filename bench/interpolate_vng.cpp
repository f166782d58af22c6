// The VNG demosaic alone on a synthetic mosaic, through both row sources: the integer mosaic of
// the reduced renders and stage 2's 16-bit rows read in place at 1:1. Best of a few runs.
// Usage: bench_interpolate_vng [WIDTH HEIGHT [RUNS [WORKERS]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_args.h"
#include "dng/interpolate_vng.h"

namespace {
using Clock = std::chrono::steady_clock;

template <typename T>
double BestMs(dng_plane_view<T> rows, int runs, int workers, std::vector<uint16_t>& planes, int w, int h) {
  const size_t n = static_cast<size_t>(w) * h;
  const VngOutput out{{planes.data(), w, h, w}, {planes.data() + n, w, h, w}, {planes.data() + 2 * n, w, h, w}};
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto t = Clock::now();
    InterpolateVNG(rows, CfaSiteMap{}, 65535, true, out, workers);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  return best;
}
}  // namespace

constexpr char kUsage[] =
    "usage: bench_interpolate_vng [WIDTH HEIGHT [RUNS [WORKERS]]]\n"
    "  the VNG demosaic alone on a synthetic mosaic (default 6000 x 4000), from 16-bit rows and\n"
    "  from the integer mosaic; best of RUNS (default 5) on WORKERS threads (default 15)\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_interpolate_vng", kUsage);
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  if (argc == 2 || argc > 5) args.Fail(argc == 2 ? "give both WIDTH and HEIGHT" : "too many arguments");
  const int w = argc > 2 ? args.Int(argv[1], 16, 30000, "WIDTH") : 6000;
  const int h = argc > 2 ? args.Int(argv[2], 16, 30000, "HEIGHT") : 4000;
  const int runs = argc > 3 ? args.Int(argv[3], 1, 1000, "RUNS") : 5;
  const int workers = argc > 4 ? args.Int(argv[4], 1, 256, "WORKERS") : 15;
  // A smooth image with noise, so that the selection takes varying directions.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 300.0f);
  std::vector<uint16_t> samples(static_cast<size_t>(w) * h);
  MosaicRows ints(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float base = 20000.0f + 15000.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
      const int v = std::clamp(static_cast<int>(base + noise(rng)), 0, 65535);
      samples[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(v);
      ints.Row(y)[x] = v;
    }
  std::vector<uint16_t> planes(3 * samples.size());
  const dng_plane_view<const uint16_t> rows16(samples.data(), w, h, w);
  std::printf("%dx%d, %d workers, best of %d\n", w, h, workers, runs);
  std::printf("16-bit rows     %9.1f ms\n", BestMs(rows16, runs, workers, planes, w, h));
  std::printf("integer mosaic  %9.1f ms\n", BestMs(ints.View(), runs, workers, planes, w, h));
  return 0;
}
