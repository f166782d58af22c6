// Stage-2 build and lens warp speed: megapixels per second, and the warp's speed-up on 15
// threads (the viewer's count) over one.
// Usage: bench_stage2 [FILE.dng ...] [--repeat N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/dng_check.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_filter_warp.h"
#include "sdk/tiff/dng_info.h"

namespace {

// Seconds since the steady clock's epoch. Only differences between two calls mean anything.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A 24 MP mosaic-like stage 1 with a 2 x 2 black pattern.
void SyntheticStage2(int repeat) {
  // 4000 x 6000 is 24 MP, one 16-bit plane.
  const uint32 rows = 4000, cols = 6000;
  dng_host host;
  double t = 1e30;
  for (int i = 0; i < repeat; ++i) {
    // A new negative and stage 1 each repeat. Filling the pixels stays outside the clock.
    AutoPtr<dng_negative> negative(host.Make_dng_negative());
    AutoPtr<dng_image> stage1(host.Make_dng_image(dng_rect(rows, cols), 1, ttShort));
    dng_pixel_buffer& b = static_cast<dng_simple_image&>(*stage1).Buffer();
    for (uint32 r = 0; r < rows; ++r) {
      uint16* p = b.DirtyPixel_uint16(int32(r), 0);
      // The & 4095 keeps every value in 0..4095, within the white level set below. For example, r
      // = 1 and c = 1 give 20.
      for (uint32 c = 0; c < cols; ++c) p[c] = uint16((r * 7 + c * 13) & 4095);
    }
    negative->SetStage1Image(stage1);
    negative->NeedLinearizationInfo();
    dng_linearization_info& info = *negative->GetLinearizationInfo();
    // The black levels repeat every 2 rows and 2 columns. The indices below are
    // [row][column][plane].
    info.fBlackLevelRepeatRows = info.fBlackLevelRepeatCols = 2;
    info.fBlackLevel[0][0][0] = 128;
    info.fBlackLevel[0][1][0] = 127;
    info.fBlackLevel[1][0][0] = 128;
    info.fBlackLevel[1][1][0] = 129;
    info.fWhiteLevel[0] = 4095;
    const double t0 = Now();
    negative->BuildStage2Image(host);
    // Only BuildStage2Image is timed.
    t = std::min(t, Now() - t0);
  }
  // For example, 24 MP built in 0.05 s prints 480.0 MP/s.
  std::printf("stage 2, synthetic %ux%u (2x2 black): %.1f MP/s\n", cols, rows, rows * cols / 1e6 / t);
}

// Reads and times one file repeat times. It returns false on a dng_exception, which main turns
// into exit code 2.
bool FileStage2(const std::string& path, int repeat) {
  try {
    double best = 1e30;
    uint64 pixels = 0;
    for (int i = 0; i < repeat; ++i) {
      dng_host host;
      dng_file_stream stream(path.c_str());
      dng_info info;
      info.Parse(host, stream);
      info.PostParse(host);
      if (!info.IsValidDNG()) ThrowBadFormat();
      AutoPtr<dng_negative> negative(host.Make_dng_negative());
      negative->Parse(host, stream, info);
      negative->PostParse(host, stream, info);
      negative->ReadStage1Image(host, stream, info);
      const double t0 = Now();
      negative->BuildStage2Image(host);
      best = std::min(best, Now() - t0);
      // The area is taken from the stage-2 image, so the rate counts the pixels that stage 2
      // produced.
      pixels = negative->Stage2Image()->Bounds().Area();
    }
    std::printf("stage 2, %s: %.1f MP/s\n", path.c_str(), pixels / 1e6 / best);
    return true;
  } catch (const dng_exception& e) {
    std::fprintf(stderr, "bench_stage2: %s: error %d\n", path.c_str(), e.ErrorCode());
    return false;
  }
}

// The warp over a 3-plane 16-bit image on `threads` threads, each on its own row band.
double Warp(dng_host& host, const dng_negative& negative, const dng_image& src, dng_image& dst, uint32 threads,
            bool wideForms = true) {
  // One set of radial and tangential coefficients, centred at 0.5, 0.5 of the image. The
  // tangential terms are zero.
  const real64 rad[1][4] = {{1.0, -0.0387, 0.0211, -0.0046}};
  const real64 tan[1][2] = {{0.0, 0.0}};
  AutoPtr<dng_warp_params> params(new dng_warp_params_rectilinear(1, rad, tan, 0.5, 0.5));
  dng_filter_warp filter(src, dst, negative, params);
  filter.Initialize(host);
  filter.SetWideForms(wideForms);
  const dng_rect bounds = src.Bounds();
  const double t0 = Now();
  // Start is told the thread count before any thread runs, and its time is included in the result.
  filter.Start(threads, filter.FindTileSize(bounds), &host.Allocator(), nullptr);
  // Each thread gets H / threads rows, and the last one also takes the remainder. For example,
  // 3000 rows on 7 threads gives bands of 428 rows, and the last band runs from 2568 to 3000.
  const int32 band = int32(bounds.H() / threads);
  std::vector<std::thread> pool;
  for (uint32 t = 0; t < threads; ++t) {
    const int32 top = int32(t) * band, bottom = t + 1 == threads ? bounds.b : top + band;
    // t, top and bottom are copied. filter and bounds are captured by reference, which holds
    // because every thread is joined before Warp returns.
    pool.emplace_back([&, t, top, bottom] {
      const dng_rect area(top, 0, bottom, bounds.r);
      filter.ProcessOnThread(t, area, filter.FindTileSize(area), nullptr);
    });
  }
  for (auto& th : pool) th.join();
  // The time includes starting and joining the threads as well as the warp itself.
  return Now() - t0;
}

// One 12 MP source, filled once, warped into the same destination in every run. Three variants are
// each timed best of repeat.
void WarpBench(int repeat) {
  const uint32 rows = 3000, cols = 4000;
  dng_host host;
  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  AutoPtr<dng_image> src(host.Make_dng_image(dng_rect(rows, cols), 3, ttShort));
  AutoPtr<dng_image> dst(host.Make_dng_image(dng_rect(rows, cols), 3, ttShort));
  dng_pixel_buffer& b = static_cast<dng_simple_image&>(*src).Buffer();
  for (uint32 p = 0; p < 3; ++p)
    for (uint32 r = 0; r < rows; ++r) {
      uint16* row = b.DirtyPixel_uint16(int32(r), 0, p);
      // Masked to 16 bits so the sum fits a uint16. Each plane is offset by 1000 so the planes
      // differ.
      for (uint32 c = 0; c < cols; ++c) row[c] = uint16((r * 31 + c * 17 + p * 1000) & 0xFFFF);
    }
  double one = 1e30, many = 1e30, narrow = 1e30;
  for (int i = 0; i < repeat; ++i) {
    one = std::min(one, Warp(host, *negative, *src, *dst, 1));
    many = std::min(many, Warp(host, *negative, *src, *dst, 15));
    // With wideForms false, the warp runs with the forms the output labels as SSE2 only.
    narrow = std::min(narrow, Warp(host, *negative, *src, *dst, 1, false));
  }
  const double mp = rows * cols / 1e6;
  std::printf("warp, %ux%u 3 planes 16-bit, 1 thread: %.1f MP/s\n", cols, rows, mp / one);
  std::printf("warp, %ux%u 3 planes 16-bit, 1 thread, SSE2 forms only: %.1f MP/s\n", cols, rows, mp / narrow);
  std::printf("warp, %ux%u 3 planes 16-bit, 15 threads: %.1f MP/s\n", cols, rows, mp / many);
  // For example, 400 ms on one thread against 40 ms on 15 threads prints 10.00x.
  std::printf("warp speed-up, 15 threads over 1: %.2fx (%u hardware threads)\n", one / many,
              std::thread::hardware_concurrency());
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_stage2 [FILE.dng ...] [--repeat N]\n"
    "  the stage-2 build on a synthetic image and on each DNG, and the lens warp on 1 and 15 threads,\n"
    "  in megapixels per second, best of N runs (default 3)\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_stage2", kUsage);
  int repeat = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat")) {
      repeat = args.Int(args.Value(argc, argv, i), 1, 1000, "--repeat");
    } else {
      args.NoOption(argv[i]);
      files.push_back(bench::RequireDng(args, argv[i]));
    }
  }
  SyntheticStage2(repeat);
  bool all = true;
  // FileStage2 is called before the &&, so every file is measured even after one fails.
  for (const auto& f : files) all = FileStage2(f, repeat) && all;
  WarpBench(repeat);
  return all ? 0 : 2;
}
