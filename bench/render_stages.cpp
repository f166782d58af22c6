// Where a render's time goes: the converter's steps (as DNGConvert::Open runs them) timed one by
// one on a file at one size code, best of a few runs.
// Usage: bench_render_stages FILE [SIZE_CODE] [RUNS] [open]  (--help says more)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/dng_check.h"
#include "bench/proc_status.h"
#include "dng/class_dngconvert.h"
#include "dng/class_sblm_negative.h"
#include "dng/render_divisor.h"
#include "dng/shared/class_sblmhost.h"
#include "platform/core/message_box.h"
#include "platform/core/tbitmap.h"
#include "platform/gui/bitmap_qimage.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_memory.h"
#include "sdk/tiff/dng_info.h"

namespace {
using Clock = std::chrono::steady_clock;

// A figure of /proc/self/status (VmHWM: the peak resident memory so far, VmRSS: the resident
// memory now), in MiB.
double StatusMiB(const char* key) { return std::max(0L, bench::StatusKB(key)) / 1024.0; }

// VmHWM never falls while the process lives. Each lap's figure is therefore the highest resident
// size reached by the end of that step, not what the step itself used.
double PeakMiB() { return StatusMiB("VmHWM"); }

// Each lap records the time since the previous lap, or since the Timer was built, into vectors the
// caller owns. It also records the peak so far. The laps follow one another, so their sum is the
// run's time from construction to the last lap, the host, allocator and stream set-up included in
// "parse".
struct Timer {
  std::vector<std::pair<std::string, double>>& out;
  std::vector<double>& peaks;
  Clock::time_point t = Clock::now();
  // t moves to now after every lap, so work between two laps that has no lap of its own still
  // counts. For example, SynchronizeMetadata before "stage 2" and CleanStage1 before "final image"
  // are charged to the next named lap.
  void Lap(const char* name) {
    const auto now = Clock::now();
    out.emplace_back(name, std::chrono::duration<double, std::milli>(now - t).count());
    peaks.push_back(PeakMiB());
    t = now;
  }
};
}  // namespace

constexpr char kUsage[] =
    "usage: bench_render_stages FILE [SIZE_CODE] [RUNS] [open]\n"
    "  times the converter's steps (parse, stage 1, digest, stage 2, final image, colour set-up,\n"
    "  bitmap) on a DNG at one size code (0, 1, 2, 5, 10, 15 (default, 1:1) or 30), best of RUNS\n"
    "  (default 3); \"open\": DNGConvert::Open RUNS times (default once) on one converter, as the\n"
    "  viewer renders picture after picture (each bitmap made into the viewer's picture), with the\n"
    "  time, resident and peak memory of each and the process's CPU time and page faults\n";

// Declared ahead so that main comes first. The DNG errors raised inside Stages reach main's
// handlers as exceptions.
int Stages(const std::string& path, int sizeCode, int runs);

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_render_stages", kUsage);
  // FILE plus at most three optional positional arguments: SIZE_CODE, RUNS and the word "open".
  if (argc < 2 || argc > 5) args.Fail(argc < 2 ? "no FILE given" : "too many arguments");
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  const std::string path = bench::RequireDng(args, argv[1]);
  // Checked only against 0..30. Any value in that range reaches DivisorForSizeCode or Open.
  const int sizeCode = argc > 2 ? args.Int(argv[2], 0, 30, "SIZE_CODE") : 15;
  // The open mode depends only on there being a fourth argument. The next line then requires that
  // argument to be exactly "open".
  const bool open = argc > 4;
  if (open && std::string(argv[4]) != "open") args.Fail(std::string("unknown argument ") + argv[4]);
  // With no RUNS given, open mode renders once and the stage timing takes the best of 3.
  const int runs = argc > 3 ? args.Int(argv[3], 1, 1000, "RUNS") : open ? 1 : 3;
  if (open) {
    // The converter's own Open, render after render as the viewer steps on: the picture shown
    // (the bitmap and the viewer's copy) goes before the next render.
    tav::RecordingMessageBoxes messages;
    // One converter serves every run, so whatever it keeps between opens shows in the later
    // resident and peak figures.
    DNGConvert convert;
    TBitmap bitmap;
    QImage shown;
    for (int run = 1; run <= runs; ++run) {
      // Emptied before the next Open. Otherwise the previous picture would still be held during
      // the render and would add to the reported peak.
      bitmap = TBitmap();
      shown = QImage();
      int32_t divisor = 0;
      const auto start = Clock::now();
      const int32_t result = convert.Open(path, sizeCode, 0, false, divisor);
      // Only the two rendered results are accepted; any other result goes to args.Damaged.
      if (result != kOpenRendered && result != kOpenRenderedMonochrome) args.Damaged(path, "not rendered");
      bitmap = std::move(convert.OutputBitmap);
      // Reset after the move, so the converter is left holding no output picture between runs.
      convert.OutputBitmap = TBitmap();
      shown = BitmapToQImage(bitmap, QImage::Format_RGB32);
      // The time covers Open, the bitmap hand-over and the QImage conversion, because the clock is
      // read only here.
      std::printf("Open %d: result %d, %.1f ms, resident %.1f MiB, peak %.1f MiB\n", run, result,
                  std::chrono::duration<double, std::milli>(Clock::now() - start).count(), StatusMiB("VmRSS"),
                  PeakMiB());
    }
    // The figures are the whole process's, summed over every run and the argument checks. They are
    // not per render.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("CPU: user %.2f s, system %.2f s; page faults: %ld minor, %ld major\n",
                ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6,
                ru.ru_minflt, ru.ru_majflt);
    return 0;
  }
  try {
    return Stages(path, sizeCode, runs);
  } catch (const dng_exception& e) {
    args.Damaged(path, "not read as a DNG (error " + std::to_string(int(e.ErrorCode())) + ")");
  } catch (const std::exception& e) {
    args.Damaged(path, e.what());
  }
}

// Runs the stages runs times on fresh objects. Each step keeps its fastest time, "total" keeps the
// fastest whole run, and the peaks come from run 0.
int Stages(const std::string& path, int sizeCode, int runs) {
  // A std::map sorts by name. order keeps the laps in the sequence run 0 met them, for printing.
  std::map<std::string, double> best;
  std::vector<std::string> order;
  std::vector<double> firstPeaks;
  for (int run = 0; run < runs; ++run) {
    std::vector<std::pair<std::string, double>> laps;
    std::vector<double> peaks;
    Timer timer{laps, peaks};
    dng_memory_allocator allocator;
    SBLMHost host(&allocator, &SBLMNegative::Make);
    dng_file_stream stream(path.c_str(), false, 4096);
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    if (!info.IsValidDNG()) ThrowBadFormat("not a DNG");
    std::unique_ptr<dng_negative> made(host.Make_dng_negative());
    // The host was built with SBLMNegative::Make, so the negative it makes is used as that type.
    auto* negative = dynamic_cast<SBLMNegative*>(made.get());
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
    timer.Lap("parse");
    negative->ReadStage1Image(host, stream, info);
    timer.Lap("stage 1");
    negative->ValidateRawImageDigest(host);
    timer.Lap("digest");
    negative->Metadata().SynchronizeMetadata();
    // The crop height is truncated to an int before the divisor is chosen from it.
    const int cropH = int(negative->DefaultCropSizeH().As_real64());
    const int div = DivisorForSizeCode(sizeCode, cropH);
    // For example, a crop height of 4016 with a divisor of 4 asks for 1004. std::max keeps a
    // negative quotient from wrapping when cast to uint32.
    host.SetPreferredSize(uint32(std::max(0, cropH / div)));
    negative->BuildStage2Image(host);
    timer.Lap("stage 2");
    negative->CleanStage1();
    // The same divisor goes to the final image as a float scale.
    negative->BuildFinalImage(host, float(div));
    timer.Lap("final image");
    negative->CleanStage2();
    negative->InitializeForBitmapShowing(host, 0);
    timer.Lap("colour set-up");
    TBitmap bitmap;
    negative->MakeBitmapFromStage3(bitmap);
    timer.Lap("bitmap");
    // Runs after the last lap, so it is not timed.
    negative->CleanStage3();
    if (run == 0) {
      std::printf("%s at size %d: divisor %d, bitmap %dx%d\n", path.c_str(), sizeCode, div, bitmap.Width(),
                  bitmap.Height());
      for (auto& [name, ms] : laps) order.push_back(name);
      firstPeaks = peaks;
    }
    double total = 0;
    for (auto& [name, ms] : laps) {
      total += ms;
      // Run 0 sets each entry; later runs keep the minimum. For example, laps of 12.0, 10.5 and
      // 11.2 ms leave 10.5.
      if (run == 0 || ms < best[name]) best[name] = ms;
    }
    // This is the best single run's sum, not the sum of each step's best, so it can exceed the
    // printed step times added up.
    if (run == 0 || total < best["total"]) best["total"] = total;
  }
  // Peak memory is the first run's: later runs reuse what the allocator kept.
  for (size_t i = 0; i < order.size(); ++i)
    std::printf("%-14s %9.1f ms   peak so far %7.1f MiB\n", order[i].c_str(), best[order[i]], firstPeaks[i]);
  std::printf("%-14s %9.1f ms\n", "total", best["total"]);
  return 0;
}
