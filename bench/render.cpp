// Render benchmark: DNGConvert::Open (through dngtool render) at every size code on synthetic
// 24 MP and 60 MP tiled lossless-JPEG DNGs, against LibRaw's VNG (dcraw_emu -q 1 -T) and
// half-size output (dcraw_emu -h -T), with wall time and peak memory of each run.
// Usage: bench_render [BIN_DIR] [WORK_DIR]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct RunResult {
  double seconds = -1;
  long peakKiB = 0;
  int status = -1;
  std::string out;
};

// Runs a program (no shell) with output discarded; measures wall time and the child's peak RSS.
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
  r.peakKiB = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult Best(const std::vector<std::string>& argv, int repeats) {
  RunResult best;
  for (int i = 0; i < repeats; ++i) {
    RunResult r = Run(argv);
    if (best.seconds < 0 || (r.seconds >= 0 && r.seconds < best.seconds)) best = r;
  }
  return best;
}

int main(int argc, char** argv) {
  const std::string bin = argc > 1 ? argv[1] : fs::path(argv[0]).parent_path().string();
  const std::string work = argc > 2 ? argv[2] : (fs::temp_directory_path() / "tav-bench-render").string();
  fs::create_directories(work);
  const std::string dngtool = bin + "/dngtool";
  const std::string dcraw = "/usr/bin/dcraw_emu";
  const bool haveDcraw = fs::exists(dcraw);

  struct File {
    const char* name;
    int w, h;
  } files[] = {{"synth-24mp.dng", 6000, 4000}, {"synth-60mp.dng", 9504, 6336}};

  std::printf("%-16s %-12s %9s %10s %9s %10s\n", "file", "run", "seconds", "peak MiB", "vs LibRaw", "memory x");
  for (const File& f : files) {
    const std::string path = work + "/" + f.name;
    if (!fs::exists(path)) {
      RunResult s = Run({dngtool, "synth", path, "--width", std::to_string(f.w), "--height", std::to_string(f.h),
                         "--model", "LEICA M10", "--compression", "7", "--tile", "256"});
      if (s.status != 0) {
        std::printf("%-16s synth failed (%d)\n", f.name, s.status);
        continue;
      }
    }
    RunResult vng, half;
    if (haveDcraw) {
      vng = Best({dcraw, "-q", "1", "-T", "-Z", work + "/vng.tiff", path}, 2);
      half = Best({dcraw, "-h", "-T", "-Z", work + "/half.tiff", path}, 2);
      std::printf("%-16s %-12s %9.3f %10.1f\n", f.name, "libraw vng", vng.seconds, vng.peakKiB / 1024.0);
      std::printf("%-16s %-12s %9.3f %10.1f\n", f.name, "libraw half", half.seconds, half.peakKiB / 1024.0);
    }
    for (int code : {15, 10, 5, 2, 30}) {
      RunResult r = Best({dngtool, "render", path, work + "/out.png", "--size", std::to_string(code)}, 2);
      // Our time is the converter's own (the "ms:" line), without writing the PNG.
      const size_t at = r.out.find("ms: ");
      if (at != std::string::npos) r.seconds = std::atof(r.out.c_str() + at + 4) / 1000.0;
      // 1:1 compares with LibRaw's VNG; the reduced sizes with its half-size output.
      const RunResult& peer = code == 15 ? vng : half;
      const double ratio = (haveDcraw && r.seconds > 0) ? peer.seconds / r.seconds : 0.0;
      const double mem = (haveDcraw && peer.peakKiB > 0) ? double(r.peakKiB) / peer.peakKiB : 0.0;
      std::printf("%-16s %-12s %9.3f %10.1f %8.2fx %9.2fx\n", f.name, ("size " + std::to_string(code)).c_str(),
                  r.seconds, r.peakKiB / 1024.0, ratio, mem);
    }
  }
  std::printf("(our seconds: DNGConvert::Open only; LibRaw: the whole dcraw_emu run; vs LibRaw = LibRaw time / ours)\n");
  return 0;
}
