// DoMonochrome (VNG, red 10, blue 10) through `dngtool mono` against LibRaw's VNG to a 16-bit
// linear TIFF (`dcraw_emu -q 1 -4 -T`) on the same synthetic DNGs in the same run: wall time
// and peak memory of each process.
// Usage: bench_mono_convert [--repeat N] [--keep DIR] [WIDTHxHEIGHT ...]   (default 6000x4000 9504x6336)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/library_loader.h"

extern char** environ;

namespace {

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKB = 0;
};

// Runs the program with its arguments (no shell), output discarded.
Run Measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peakKB = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

Run Best(const std::vector<std::string>& argv, int repeat) {
  Run best;
  for (int i = 0; i < repeat; ++i) {
    const Run r = Measure(argv);
    if (!r.ok) return r;
    if (!best.ok || r.seconds < best.seconds) best = r;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::string keep;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      int w = 0, h = 0;
      if (std::sscanf(a.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16) {
        std::fprintf(stderr, "usage: bench_mono_convert [--repeat N] [--keep DIR] [WIDTHxHEIGHT ...]\n");
        return 1;
      }
      sizes.emplace_back(w, h);
    }
  }
  if (sizes.empty()) sizes = {{6000, 4000}, {9504, 6336}};

  const std::string bin = tav::ExecutableFolder();
  const std::string dngtool = bin + "dngtool";
  std::string folder = keep;
  if (folder.empty()) {
    char pattern[] = "/tmp/bench-mono-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  std::filesystem::create_directories(folder);

  std::printf("%-12s %-28s %9s %10s\n", "image", "run", "seconds", "peak MB");
  for (const auto& [w, h] : sizes) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    const std::string file = folder + "/synth-" + name + ".dng";
    if (!Measure({dngtool, "synth", file, "--width", std::to_string(w), "--height", std::to_string(h), "--model",
                  "Canon EOS 30D", "--bits", "14"})
             .ok) {
      std::fprintf(stderr, "dngtool synth failed for %s\n", name.c_str());
      return 1;
    }
    const Run ours = Best({dngtool, "mono", file, "--method", "0", "--red", "10", "--blue", "10"}, repeat);
    const Run libraw = Best({"dcraw_emu", "-q", "1", "-4", "-T", file}, repeat);
    const double mp = w * double(h) / 1e6;
    auto line = [&](const char* what, const Run& r) {
      if (!r.ok) {
        std::printf("%-12s %-28s %9s %10s\n", name.c_str(), what, "failed", "-");
        return;
      }
      std::printf("%-12s %-28s %9.2f %10.0f\n", name.c_str(), what, r.seconds, r.peakKB / 1024.0);
    };
    line("DoMonochrome VNG r10 b10", ours);
    line("dcraw_emu -q 1 -4 -T", libraw);
    if (ours.ok && libraw.ok)
      std::printf("%-12s %.1f MP: %.2fx faster than LibRaw, peak memory %.2f of LibRaw's\n", name.c_str(), mp,
                  libraw.seconds / ours.seconds, double(ours.peakKB) / libraw.peakKB);
  }
  if (keep.empty()) std::filesystem::remove_all(folder);
  return 0;
}
