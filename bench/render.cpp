// Render benchmark: our render at every size code against LibRaw's VNG (dcraw_emu -q 1 -T) where
// ours renders at 1:1 and its half-size output (dcraw_emu -h -T) where ours renders smaller, on
// synthetic 24 MP and 60 MP tiled lossless-JPEG DNGs or on the DNGs given. Ours is measured twice:
// DNGConvert::Open alone, in this process, and the whole `dngtool render` run that also writes a
// PNG, as a child process like dcraw_emu. Each row has the wall time, the CPU time (user + system
// of every thread), their quotient (the cores kept busy) and the peak memory of the child process.
// Usage: bench_render [BIN_DIR] [WORK_DIR] [DNG ...]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/dng_check.h"
#include "dng/class_dngconvert.h"
#include "platform/core/message_box.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  double seconds = -1;
  double cpuSeconds = -1;
  long peakKiB = 0;  // 0 for the in-process runs: this process holds more than the render
  int status = -1;
  std::string failure = "not run";  // empty when the run rendered
  std::string out;
  int divisor = 0;  // the render's scale, 1:divisor, where known
};

double CpuSeconds(const struct rusage& ru) {
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs a program (no shell) with its error output discarded; wall time, and the child's CPU time
// and peak RSS as wait4 reports them (the whole child, every thread of it).
RunResult Run(const std::vector<std::string>& argv) {
  RunResult r;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  int fds[2];
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), 2);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = CpuSeconds(ru);
  r.peakKiB = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.failure = r.status != 0 ? "exit status " + std::to_string(r.status) : "";
  return r;
}

// DNGConvert::Open alone, in this process: CPU time of every thread of it, from RUSAGE_SELF.
RunResult OpenInProcess(const std::string& path, int sizeCode) {
  RunResult r;
  tav::RecordingMessageBoxes quiet;
  DNGConvert convert;
  int32_t divisor = 0;
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  const int32_t result = convert.Open(path, sizeCode, 0, false, divisor);
  r.divisor = divisor;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  r.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
  r.status = 0;
  const bool rendered = result == kOpenRendered || result == kOpenRenderedMonochrome;
  r.failure = rendered ? "" : "result " + std::to_string(result);
  return r;
}

template <typename Fn>
RunResult Best(int repeats, Fn&& run) {
  RunResult best;
  for (int i = 0; i < repeats; ++i) {
    RunResult r = run();
    if (!r.failure.empty()) return r;
    if (best.seconds < 0 || (r.seconds >= 0 && r.seconds < best.seconds)) best = r;
  }
  return best;
}

int gNameWidth = 16;

void PrintRow(const std::string& file, const char* run, const RunResult& r, const RunResult* peer,
              const char* peerName = nullptr) {
  std::printf("%-*s %-20s", gNameWidth, file.c_str(), run);
  if (!r.failure.empty()) {
    std::printf(" failed (%s)\n", r.failure.c_str());
    return;
  }
  std::printf(" %8.3f %8.3f %6.1f", r.seconds, r.cpuSeconds, r.seconds > 0 ? r.cpuSeconds / r.seconds : 0.0);
  if (r.peakKiB > 0) std::printf(" %9.1f", r.peakKiB / 1024.0);
  else std::printf(" %9s", "-");
  if (peer && peer->failure.empty() && r.seconds > 0 && r.cpuSeconds > 0) {
    std::printf(" %7.2fx %7.2fx", peer->seconds / r.seconds, peer->cpuSeconds / r.cpuSeconds);
    if (r.peakKiB > 0 && peer->peakKiB > 0) std::printf(" %8.2fx", double(r.peakKiB) / peer->peakKiB);
    else std::printf(" %9s", "-");
    if (peerName) std::printf("  vs %s", peerName);
  }
  std::printf("\n");
}

bool IsDngName(const std::string& s) {
  const std::string ext = fs::path(s).extension().string();
  return ext.size() == 4 && (ext == ".dng" || ext == ".DNG");
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_render [BIN_DIR] [WORK_DIR] [DNG ...]\n"
    "  our render at each size code (DNGConvert::Open in this process, and the whole dngtool render\n"
    "  run) beside LibRaw's dcraw_emu at the same scale: VNG where ours renders at 1:1, half size\n"
    "  where it renders smaller. BIN_DIR (default this driver's folder) holds dngtool; WORK_DIR\n"
    "  (an existing folder; default a folder of its own in the temp folder) takes the outputs and,\n"
    "  without DNGs, the synthetic 24 MP and 60 MP DNGs that are then measured\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_render", kUsage);
  std::vector<std::string> given, dirs;
  for (int i = 1; i < argc; ++i) {
    args.NoOption(argv[i]);
    (IsDngName(argv[i]) ? given : dirs).push_back(argv[i]);
  }
  if (dirs.size() > 2) args.Fail("\"" + dirs[2] + "\" is neither a folder nor a .dng file");
  for (const std::string& d : dirs) args.Folder(d);
  for (const std::string& g : given) bench::RequireDng(args, g);
  const std::string bin = dirs.size() > 0 ? dirs[0] : fs::path(argv[0]).parent_path().string();
  const std::string dngtool = bin + "/dngtool";
  if (!fs::exists(dngtool)) args.Fail("no " + dngtool);
  const std::string work = dirs.size() > 1 ? dirs[1] : (fs::temp_directory_path() / "tav-bench-render").string();
  std::error_code ec;
  if (dirs.size() < 2) fs::create_directory(work, ec);
  const std::string dcraw = "/usr/bin/dcraw_emu";
  const bool haveDcraw = fs::exists(dcraw);

  struct File {
    std::string path;
    int w = 0, h = 0;  // synthetic size, 0 for a given file
  };
  std::vector<File> files;
  if (given.empty()) {
    files = {{work + "/synth-24mp.dng", 6000, 4000}, {work + "/synth-60mp.dng", 9504, 6336}};
  } else {
    for (const std::string& g : given) files.push_back({g, 0, 0});
  }

  for (const File& f : files) gNameWidth = std::max(gNameWidth, int(fs::path(f.path).filename().string().size()));
  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
  std::printf("%-*s %-20s %8s %8s %6s %9s %8s %8s %9s\n", gNameWidth, "file", "run", "wall s", "CPU s", "cores",
              "peak MiB", "wall x", "CPU x", "memory x");
  for (const File& f : files) {
    const std::string name = fs::path(f.path).filename().string();
    if (f.w && !fs::exists(f.path)) {
      RunResult s = Run({dngtool, "synth", f.path, "--width", std::to_string(f.w), "--height", std::to_string(f.h),
                         "--model", "LEICA M10", "--compression", "7", "--tile", "256"});
      if (s.status != 0) {
        std::printf("%-*s synth failed (%d)\n", gNameWidth, name.c_str(), s.status);
        continue;
      }
    }
    if (!fs::is_regular_file(f.path, ec)) {
      std::printf("%-*s not a file\n", gNameWidth, name.c_str());
      continue;
    }
    RunResult vng, half;
    if (haveDcraw) {
      vng = Best(2, [&] { return Run({dcraw, "-q", "1", "-T", "-Z", work + "/vng.tiff", f.path}); });
      half = Best(2, [&] { return Run({dcraw, "-h", "-T", "-Z", work + "/half.tiff", f.path}); });
      PrintRow(name, "libraw vng", vng, nullptr);
      PrintRow(name, "libraw half", half, nullptr);
    }
    for (int code : {15, 10, 5, 2, 30}) {
      const std::string size = std::to_string(code);
      const RunResult open = Best(2, [&] { return OpenInProcess(f.path, code); });
      // Like with like: where our render came out at 1:1 (size 30 does on smaller files) the peer
      // is LibRaw's VNG; where it came out smaller, LibRaw's half size, the smallest it makes.
      const bool full = open.divisor == 1;
      const RunResult* peer = haveDcraw && open.divisor > 0 ? (full ? &vng : &half) : nullptr;
      const std::string label = "size " + size + (open.divisor > 0 ? " 1:" + std::to_string(open.divisor) : "");
      const char* peerName = full ? "libraw vng" : open.divisor == 2 ? "libraw half" : "libraw half (1:2)";
      PrintRow(name, (label + " open").c_str(), open, peer, peerName);
      const RunResult whole = Best(2, [&] {
        RunResult r = Run({dngtool, "render", f.path, work + "/out.png", "--size", size});
        // A file the converter refuses ends dngtool with 0 as well: its "result:" line says so.
        const size_t at = r.out.find("result: ");
        const int result = at == std::string::npos ? kOpenFailed : std::atoi(r.out.c_str() + at + 8);
        if (r.failure.empty() && result != kOpenRendered && result != kOpenRenderedMonochrome)
          r.failure = "result " + std::to_string(result);
        return r;
      });
      PrintRow(name, (label + " whole").c_str(), whole, peer, peerName);
    }
  }
  std::printf("(open: DNGConvert::Open alone, in this process; whole: the dngtool render process, which also\n"
              " writes a PNG; libraw: the whole dcraw_emu process, which writes an uncompressed TIFF.\n"
              " cores = CPU s / wall s; wall x and CPU x = LibRaw's figure / ours, above 1 when ours is less;\n"
              " memory x = our peak / LibRaw's, whole processes only; 1:N = the scale our render used, and\n"
              " vs = the LibRaw run at that scale: VNG for 1:1, half size for 1:2 and, LibRaw having no\n"
              " smaller output, for the smaller scales too)\n");
  fs::remove(work + "/vng.tiff", ec);
  fs::remove(work + "/half.tiff", ec);
  fs::remove(work + "/out.png", ec);
  return 0;
}
