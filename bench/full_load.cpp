// The full load of a selected non-DNG picture, stage by stage, beside libjpeg's bare decode of
// the same file (`djpeg -outfile /dev/null`, from libjpeg-turbo-progs, scripts/bench-setup).
// Two chains, each in a child of its own so that their peaks stay apart:
//   copies: the decode to a QImage, the turn, the 24-bit copy, the monitor colours, the viewer's
//           32-bit copy, every copy kept as the frame and the viewer kept them;
//   upright: the decode straight into the upright 24-bit bitmap, the monitor colours, the
//           viewer's copy;
//   fused:  the same with the monitor colours made inside the decode, band by band beside it
//           (the program's load), then the viewer's copy.
// Each stage prints its time and the process's peak resident memory (VmHWM) above the chain's
// start; a run prints the best of RUNS for the times and the last run's peaks.
// Usage: bench_full_load FILE [ORIENTATION 1-8] [PROFILE.icc] [RUNS]
//        bench_full_load --make WIDTH HEIGHT OUT.png|OUT.tif   (a smooth test picture)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/proc_status.h"

#include "platform/core/tbitmap.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/colour_system.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/image_orientation.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Stage {
  std::string name;
  double ms = 0;
  long peakKb = 0;
};

// Runs chain in a child and reads its stages back through a pipe.
std::vector<Stage> InChild(const std::function<void(std::vector<Stage>&)>& chain) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<Stage> stages;
    chain(stages);
    std::string text;
    for (const Stage& s : stages) text += s.name + "\t" + std::to_string(s.ms) + "\t" + std::to_string(s.peakKb) + "\n";
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::vector<Stage> stages;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    stages.push_back({line.substr(0, t1), std::atof(line.c_str() + t1 + 1), std::atol(line.c_str() + t2 + 1)});
  }
  return stages;
}

// Times one stage and records the peak above base.
void Time(std::vector<Stage>& stages, const char* name, long baseKb, const std::function<void()>& work) {
  const Clock::time_point a = Clock::now();
  work();
  const Clock::time_point b = Clock::now();
  stages.push_back({name, Ms(a, b), bench::StatusKB("VmHWM") - baseKb});
}

tav::colour::TransformHandle MonitorTransform(const std::string& profilePath) {
  if (profilePath.empty()) return nullptr;
  std::ifstream in(profilePath, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const tav::colour::ProfileHandle p = tav::colour::OpenProfileFromMemory(bytes.data(), bytes.size());
  return p ? tav::colour::CreateColorTransform(tav::colour::Intent::Perceptual, p, nullptr) : nullptr;
}

void Copies(std::vector<Stage>& st, const std::string& file, int orientation, const std::string& profile) {
  const tav::colour::TransformHandle transform = MonitorTransform(profile);
  bench::ResetPeak();
  const long base = bench::StatusKB("VmRSS");
  const Clock::time_point start = Clock::now();
  QImage decoded, full;
  TBitmap scratch, converted;
  QImage screen;
  Time(st, "decode to QImage", base, [&] { tav::DecodeImageFile(file, 0, decoded); });
  Time(st, "turn", base, [&] { full = tav::ApplyOrientation(decoded, orientation); });
  decoded = QImage();
  Time(st, "24-bit copy", base, [&] { QImageToBitmap(full, scratch); });
  if (transform) {
    Time(st, "monitor colours", base, [&] { tav::colour::TranslateBitmapBits(transform, scratch, converted); });
    scratch = std::move(converted);
  }
  Time(st, "viewer's copy", base, [&] { screen = BitmapToQImage(scratch, QImage::Format_RGB32); });
  st.push_back({"whole", Ms(start, Clock::now()), bench::StatusKB("VmHWM") - base});
}

// fused: the monitor's copy made inside the decode, as the program loads; else after it.
void Upright(std::vector<Stage>& st, const std::string& file, int orientation, const std::string& profile, bool fused) {
  const tav::colour::TransformHandle transform = MonitorTransform(profile);
  bench::ResetPeak();
  const long base = bench::StatusKB("VmRSS");
  const Clock::time_point start = Clock::now();
  TBitmap full, converted;
  QImage screen;
  if (fused && transform) {
    Time(st, "decode + monitor", base,
         [&] { tav::DecodeImageFileUpright(file, 0, orientation, full, nullptr, transform, &converted); });
  } else {
    Time(st, "decode upright", base, [&] { tav::DecodeImageFileUpright(file, 0, orientation, full); });
    if (transform)
      Time(st, "monitor colours", base, [&] { tav::colour::TranslateBitmapBits(transform, full, converted); });
  }
  const TBitmap* shown = transform ? &converted : &full;
  Time(st, "viewer's copy", base, [&] { screen = BitmapToQImage(*shown, QImage::Format_RGB32); });
  st.push_back({"whole", Ms(start, Clock::now()), bench::StatusKB("VmHWM") - base});
}

// djpeg on the file: milliseconds and its peak resident memory; negative when it cannot run.
double Djpeg(const std::string& file, long& peakKb) {
  const char* argv[] = {"djpeg", "-outfile", "/dev/null", file.c_str(), nullptr};
  pid_t pid = 0;
  const Clock::time_point a = Clock::now();
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  peakKb = use.ru_maxrss;
  return Ms(a, Clock::now());
}

// The best time and the last peak of each stage over the runs.
void Merge(std::vector<Stage>& best, const std::vector<Stage>& run) {
  if (best.empty()) {
    best = run;
    return;
  }
  for (size_t i = 0; i < best.size() && i < run.size(); ++i) {
    best[i].ms = std::min(best[i].ms, run[i].ms);
    best[i].peakKb = run[i].peakKb;
  }
}

void Print(const char* chain, const std::vector<Stage>& stages, double bare) {
  std::printf("%s:\n", chain);
  for (const Stage& s : stages) {
    std::printf("  %-18s %8.1f ms  peak +%6ld MiB", s.name.c_str(), s.ms, s.peakKb / 1024);
    if (s.name == "whole" && bare > 0) std::printf("  (%.2fx the bare decode)", s.ms / bare);
    std::printf("\n");
  }
}
}  // namespace

constexpr char kUsage[] =
    "usage: bench_full_load FILE [ORIENTATION 1-8] [PROFILE.icc|-] [RUNS]\n"
    "       bench_full_load --make WIDTH HEIGHT OUT.png|OUT.tif\n"
    "  the full load of a non-DNG picture stage by stage (time and peak memory), the old chain of\n"
    "  copies beside the upright one and the one that converts in the decode, beside djpeg on the\n"
    "  same file; --make writes a smooth test picture\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_full_load", kUsage);
  if (argc > 1 && std::strcmp(argv[1], "--make") == 0) {
    if (argc != 5) args.Fail("--make wants WIDTH HEIGHT OUT");
    const int w = args.Int(argv[2], 1, 65000, "WIDTH"), h = args.Int(argv[3], 1, 65000, "HEIGHT");
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull()) args.Fail("a picture of that size cannot be made");
    for (int y = 0; y < h; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < w; ++x) row[x] = qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF);
    }
    QImageWriter out(QString::fromLocal8Bit(argv[4]));
    out.setCompression(1);
    return out.write(img) ? 0 : 1;
  }
  if (argc < 2 || argc > 5) args.Fail(argc < 2 ? "no FILE given" : "too many arguments");
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  const std::string file = args.File(argv[1]);
  const int orientation = argc > 2 ? args.Int(argv[2], 1, 8, "ORIENTATION") : 1;
  const std::string profile = argc > 3 && std::strcmp(argv[3], "-") != 0 ? args.File(argv[3]) : "";
  const int runs = argc > 4 ? args.Int(argv[4], 1, 1000, "RUNS") : 3;
  std::vector<Stage> copies, upright, fused;
  double bare = 1e30;
  long barePeak = 0;
  bool jpeg = true;
  for (int r = 0; r < runs; ++r) {
    long peak = 0;
    const double d = Djpeg(file, peak);
    if (d < 0) jpeg = false;
    else bare = std::min(bare, d), barePeak = peak;
    Merge(copies, InChild([&](std::vector<Stage>& s) { Copies(s, file, orientation, profile); }));
    Merge(upright, InChild([&](std::vector<Stage>& s) { Upright(s, file, orientation, profile, false); }));
    Merge(fused, InChild([&](std::vector<Stage>& s) { Upright(s, file, orientation, profile, true); }));
  }
  std::printf("%s, orientation %d, %s, best of %d\n", file.c_str(), orientation,
              profile.empty() ? "no monitor profile" : profile.c_str(), runs);
  if (jpeg) std::printf("djpeg -outfile /dev/null: %8.1f ms  peak %6ld MiB\n", bare, barePeak / 1024);
  else std::printf("djpeg: not run (not a JPEG, or djpeg missing: scripts/bench-setup)\n");
  Print("as the frame and the viewer kept every copy", copies, jpeg ? bare : 0);
  Print("decoded upright into the kept bitmap", upright, jpeg ? bare : 0);
  Print("the monitor's copy made in the decode", fused, jpeg ? bare : 0);
  return 0;
}
