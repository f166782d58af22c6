// The bitmap build alone: the run transform against the per-pixel reference, on one thread and
// on the ten workers, with a file's own colour and tone state (as Open sets it up at 1:1) over a
// smooth synthetic stage 3 of the file's crop size (or of WIDTH x HEIGHT). Best of a few runs.
// Usage: bench_bitmap_build FILE [RUNS] [WIDTH HEIGHT]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "bench/dng_check.h"
#include "dng/class_bitmapthread.h"
#include "dng/class_dngconvert.h"
#include "dng/class_sblm_negative.h"
#include "platform/core/worker_thread.h"
#include "sdk/image/dng_simple_image.h"

namespace {

// Returns the shortest wall time of `runs` calls, in milliseconds. The 1e30 start is always
// replaced by the first run, since RUNS is at least 1.
double BestMs(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

// What the bitmap build did before runs: TransformPixel index by index.
void PerPixelBand(const dng_pixel_buffer& stage3, const BitmapShowingState& st, int W, int64_t first, int64_t end,
                  TBitmap& bitmap) {
  // A monochrome state reads only plane 0; the other two entries of values stay 0.
  const uint32 planes = st.monochrome ? 1 : 3;
  for (int64_t i = first; i < end; ++i) {
    // The flat index runs row by row. For example, with W = 100, i = 250 gives row 2, column 50.
    const int row = static_cast<int>(i / W), col = static_cast<int>(i % W);
    uint16_t values[3] = {0, 0, 0};
    for (uint32 p = 0; p < planes; ++p) values[p] = *stage3.ConstPixel_uint16(row, col, p);
    // Each pixel's three output bytes go at 3 * col in its row of the bitmap.
    st.TransformPixel(values, row, col, bitmap.ScanLine(row) + 3 * col);
  }
}

// Sized anew each time, as BuildBitmap does.
void PerPixelBuild(const dng_pixel_buffer& stage3, const BitmapShowingState& st, int W, int H, TBitmap& bitmap,
                   int workers) {
  // The bitmap is resized inside the timed work, so each run also pays for the allocation.
  bitmap.SetSize(W, H);
  const int64_t n = static_cast<int64_t>(W) * H;
  RunBands(workers, 5000, [&](int k) {
    // Band k covers [k * step, (k + 1) * step) and the last band takes the remainder. For example,
    // n = 10 with 3 workers gives 0-3, 3-6 and 6-10.
    const int64_t step = n / workers;
    PerPixelBand(stage3, st, W, k * step, k == workers - 1 ? n : (k + 1) * step, bitmap);
  });
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_bitmap_build FILE [RUNS] [WIDTH HEIGHT]\n"
    "  the bitmap build alone (run transform against the per-pixel reference, 1 thread and 10\n"
    "  workers) with the DNG's colour and tone state over a synthetic stage 3 of its crop size or of\n"
    "  WIDTH x HEIGHT (4 to 20000); best of RUNS (default 5)\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_bitmap_build", kUsage);
  // Allowed counts are 2 (FILE), 3 (FILE RUNS) and 5 (with WIDTH and HEIGHT). A count of 4 would
  // give a WIDTH with no HEIGHT.
  if (argc < 2 || argc == 4 || argc > 5) args.Fail(argc < 2 ? "no FILE given" : "give both WIDTH and HEIGHT, or neither");
  // Every argument goes through NoOption, so a signed number such as "-5" is refused as an unknown
  // option before Int sees it.
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  bench::RequireDng(args, argv[1]);
  const int runs = argc > 2 ? args.Int(argv[2], 1, 1000, "RUNS") : 5;
  if (argc > 4) {
    // These checks only validate; their results are dropped, and the atoi calls below read the
    // same, already checked, text.
    args.Int(argv[3], 4, 20000, "WIDTH");
    args.Int(argv[4], 4, 20000, "HEIGHT");
  }
  DNGConvert convert;
  int32_t divisor = 0;
  const int32_t result = convert.Open(argv[1], 15, 0, false, divisor);
  // Any other result from Open ends the driver with a message and status 2.
  if (result != kOpenRendered && result != kOpenRenderedMonochrome)
    args.Damaged(argv[1], "not rendered (" + std::to_string(result) + ")");
  const BitmapShowingState& st = convert.Negative()->ShowingState();
  // The oriented bitmap's sides, back in crop order.
  const int o = static_cast<int>(convert.Negative()->ComputeOrientation(convert.Negative()->Metadata()).GetAdobe());
  // For orientation codes 1, 3, 5 and 7 the output bitmap's sides are swapped to give the crop's
  // width and height.
  const bool turned = o == 1 || o == 3 || o == 5 || o == 7;
  const int W = argc > 4 ? std::atoi(argv[3]) : turned ? convert.OutputBitmap.Height() : convert.OutputBitmap.Width();
  const int H = argc > 4 ? std::atoi(argv[4]) : turned ? convert.OutputBitmap.Width() : convert.OutputBitmap.Height();
  // Only the sizes taken from the file can fail here, because WIDTH and HEIGHT were already
  // checked.
  if (W < 4 || H < 4 || W > 20000 || H > 20000) {
    std::fprintf(stderr, "sizes from 4 to 20000 please\n");
    return 2;
  }
  const uint32 planes = st.monochrome ? 1 : 3;

  dng_memory_allocator allocator;
  // dng_rect takes rows before columns, so this is H rows of W samples.
  dng_simple_image stage3(dng_rect(H, W), planes, ttShort, allocator);
  // The fixed seed makes the synthetic stage the same on every run and every invocation, so
  // timings can be compared.
  std::mt19937 rng(5);
  for (uint32 p = 0; p < planes; ++p)
    for (int r = 0; r < H; ++r) {
      uint16_t* row = stage3.Buffer().DirtyPixel_uint16(r, 0, p);
      for (int c = 0; c < W; ++c) {
        // Values lie between 2000 and 58000 before the noise, and the noise adds 0 to 1023, so
        // they stay inside 16 bits. Adding p to the phases makes the planes differ.
        const double v = 30000.0 + 28000.0 * std::sin(r * 0.004 + p) * std::cos(c * 0.003 - 0.7 * p);
        row[c] = static_cast<uint16_t>(std::clamp(v + static_cast<int>(rng() % 1024), 0.0, 65535.0));
      }
    }

  TBitmap reference, runsBitmap;
  const dng_pixel_buffer& buffer = stage3.Buffer();
  std::printf("%s: %dx%d, %s, hue/sat map %s; %d runs, best\n", argv[1], W, H, st.monochrome ? "one channel" : "colour",
              st.hueSat.map ? "yes" : "no", runs);
  const double pixels = static_cast<double>(W) * H;
  auto report = [&](const char* name, double ms) {
    // This gives nanoseconds per pixel. For example, 60 ms over 6,000,000 pixels is 10 ns/pixel.
    std::printf("%-26s %9.1f ms  %6.2f ns/pixel\n", name, ms, ms * 1e6 / pixels);
  };
  // The per-pixel runs fill reference and the run transform fills runsBitmap. Each keeps its last,
  // 10-worker, output for the comparison below.
  report("per pixel, 1 thread", BestMs(runs, [&] { PerPixelBuild(buffer, st, W, H, reference, 1); }));
  report("per pixel, 10 workers", BestMs(runs, [&] { PerPixelBuild(buffer, st, W, H, reference, 10); }));
  report("runs, 1 thread", BestMs(runs, [&] { BuildBitmap(buffer, stage3.Bounds(), st, runsBitmap, 1); }));
  report("runs, 10 workers", BestMs(runs, [&] { BuildBitmap(buffer, stage3.Bounds(), st, runsBitmap, 10); }));
  std::printf("same bytes: %s\n", runsBitmap == reference ? "yes" : "NO");
  // Status 1 marks differing bytes, apart from the status 2 of argument and file errors.
  return runsBitmap == reference ? 0 : 1;
}
