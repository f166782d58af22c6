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

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 6000;
  const int h = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const int workers = argc > 4 ? std::atoi(argv[4]) : 15;
  if (w <= 0 || h <= 0 || runs <= 0 || workers <= 0) {
    std::fprintf(stderr, "usage: bench_interpolate_vng [WIDTH HEIGHT [RUNS [WORKERS]]]\n");
    return 2;
  }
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
