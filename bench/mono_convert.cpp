// DoMonochrome through `dngtool mono` with each of the five interpolations (red 10, blue 10)
// against LibRaw's VNG and AHD to a 16-bit linear TIFF (`dcraw_emu -q 1 -4 -T`, `-q 3 -4 -T`) and,
// when rawtherapee-cli is installed (scripts/bench-setup), RawTherapee with its LMMSE demosaic, on
// the same DNG in the same run: wall time and peak memory of each process, then the goals
// (every method at least 4x faster than LibRaw VNG and at most its peak memory, LMMSE at least 3x
// faster than RawTherapee's LMMSE).
// Usage: bench_mono_convert [--repeat N] [--keep DIR] [--file DNG] [WIDTHxHEIGHT ...]
//        (default 6000x4000 9504x6336; --file benches one given DNG instead)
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

#include "bench/dng_check.h"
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
  // posix_spawnp wants a null-terminated array of mutable char pointers; these point into argv's
  // strings, so argv must outlive the spawn.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error of the child go to /dev/null, so a tool's chatter neither mixes with
  // the table nor can fill a pipe and stall it.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  // The clock starts before the spawn, so the wall time includes process start-up and the tool's
  // own loading, like a user would see it.
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0], which is how the bare names dcraw_emu and
  // rawtherapee-cli are found; a spawn failure returns a Run with ok false and zero figures.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 gives the rusage of this child alone, so ru_maxrss is that process's peak resident size,
  // in kilobytes on Linux.
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peakKB = usage.ru_maxrss;
  // Only a normal exit with status 0 counts; a crash by signal or a nonzero exit leaves ok false
  // even though time and memory were filled in.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Keeps the run with the lowest wall time; its peak memory comes with it, not the highest peak
// seen. The first failing run is returned at once, so one failure marks the whole measurement
// failed.
Run Best(const std::vector<std::string>& argv, int repeat) {
  Run best;
  for (int i = 0; i < repeat; ++i) {
    const Run r = Measure(argv);
    if (!r.ok) return r;
    if (!best.ok || r.seconds < best.seconds) best = r;
  }
  return best;
}

// True when the program is an executable in one of the PATH folders.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  // Using <= lets a trailing or empty segment be visited. For PATH "/usr/bin:/bin" the first pass
  // takes "/usr/bin" (end 8), the second finds no colon, clamps end to 13 and takes "/bin", then
  // start 14 ends the loop. An unset PATH checks nothing and gives false.
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_mono_convert [--repeat N] [--keep DIR] [--file DNG] [WIDTHxHEIGHT ...]\n"
    "  DoMonochrome (dngtool mono) with each interpolation beside LibRaw's VNG and AHD and\n"
    "  RawTherapee's LMMSE on synthetic DNGs of the sizes (default 6000x4000 9504x6336) or on one\n"
    "  given DNG: wall time and peak memory, best of N runs (default 3); --keep DIR (an existing\n"
    "  folder) keeps the files written there\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_mono_convert", kUsage);
  int repeat = 3;
  std::string keep, given;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat") {
      repeat = args.Int(args.Value(argc, argv, i), 1, 1000, "--repeat");
    } else if (a == "--keep") {
      keep = args.Folder(args.Value(argc, argv, i));
    } else if (a == "--file") {
      given = bench::RequireDng(args, args.Value(argc, argv, i));
    } else {
      args.NoOption(argv[i]);
      int w = 0, h = 0;
      char end = 0;
      // A return of exactly 2 means nothing follows the height: "6000x4000" passes, while
      // "6000x4000px" reads a third field and is rejected.
      if (std::sscanf(a.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w < 16 || h < 16 || w > 30000 || h > 30000)
        args.Fail("\"" + a + "\" is not a size WIDTHxHEIGHT (16 to 30000 each)");
      sizes.emplace_back(w, h);
    }
  }
  // The default sizes apply only when neither a size nor --file was given; with both, the
  // synthetic sizes run first and the given DNG after them.
  if (sizes.empty() && given.empty()) sizes = {{6000, 4000}, {9504, 6336}};

  const std::string bin = tav::ExecutableFolder();
  const std::string dngtool = bin + "dngtool";
  std::string folder = keep;
  if (folder.empty()) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/bench-mono-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  // RawTherapee's profile: its defaults with the LMMSE demosaic.
  const std::string profile = folder + "/lmmse.pp3";
  {
    std::FILE* f = std::fopen(profile.c_str(), "w");
    if (!f) return 1;
    // Only the version section and the Bayer demosaic method are written, so every other setting
    // stays at RawTherapee's default.
    std::fprintf(f, "[Version]\nAppVersion=5.9\nVersion=349\n\n[RAW Bayer]\nMethod=lmmse\n");
    std::fclose(f);
  }
  const bool haveRawTherapee = OnPath("rawtherapee-cli");

  double load[3] = {0, 0, 0};
  // If getloadavg fails, the zeros set above are printed.
  getloadavg(load, 3);
  std::printf("load average at start %.2f %.2f %.2f; %d runs each, best kept\n", load[0], load[1], load[2], repeat);
  std::printf("%-12s %-30s %9s %10s\n", "image", "run", "seconds", "peak MB");

  struct Item {
    std::string name;
    std::string file;
    double mp;
  };
  std::vector<Item> items;
  for (const auto& [w, h] : sizes) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    const std::string file = folder + "/synth-" + name + ".dng";
    // The synthetic DNG is written once with Measure, not Best, so its time is not part of any
    // row.
    if (!Measure({dngtool, "synth", file, "--width", std::to_string(w), "--height", std::to_string(h), "--model",
                  "Canon EOS 30D", "--bits", "14"})
             .ok) {
      std::fprintf(stderr, "dngtool synth failed for %s\n", name.c_str());
      return 1;
    }
    items.push_back({name, file, w * double(h) / 1e6});
  }
  if (!given.empty()) {
    // The given DNG is copied into the work folder, and every tool reads that copy.
    const std::string file = folder + "/" + std::filesystem::path(given).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(given, file, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "bench_mono_convert: cannot copy %s to %s: %s\n", given.c_str(), file.c_str(),
                   ec.message().c_str());
      // The temporary folder is removed on this failure; a --keep folder stays. Exit code 2
      // separates this from the setup failures that return 1.
      if (keep.empty()) std::filesystem::remove_all(folder, ec);
      return 2;
    }
    // Owner write permission is added so a read-only original does not give a read-only copy; an
    // error here is ignored.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    // The name is cut to 12 characters to fit the %-12s image column.
    items.push_back({std::filesystem::path(given).stem().string().substr(0, 12), file, 0});
  }

  // The index in this table is the value passed to dngtool as --method, so the order must match
  // the tool's numbering.
  static const char* const kMethods[] = {"VNG", "ACP", "ACP-D", "LMMSE", "BC"};
  bool allMet = true;
  for (const Item& item : items) {
    // A failed run still prints a row marked "failed", so every method shows up in the table.
    auto line = [&](const std::string& what, const Run& r) {
      if (!r.ok)
        std::printf("%-12s %-30s %9s %10s\n", item.name.c_str(), what.c_str(), "failed", "-");
      else
        std::printf("%-12s %-30s %9.2f %10.0f\n", item.name.c_str(), what.c_str(), r.seconds, r.peakKB / 1024.0);
      std::fflush(stdout);
    };
    Run ours[5];
    for (int m = 0; m < 5; ++m) {
      ours[m] = Best({dngtool, "mono", item.file, "--method", std::to_string(m), "--red", "10", "--blue", "10"}, repeat);
      line(std::string("DoMonochrome ") + kMethods[m] + " r10 b10", ours[m]);
    }
    const Run vng = Best({"dcraw_emu", "-q", "1", "-4", "-T", item.file}, repeat);
    line("dcraw_emu -q 1 -4 -T (VNG)", vng);
    const Run ahd = Best({"dcraw_emu", "-q", "3", "-4", "-T", item.file}, repeat);
    line("dcraw_emu -q 3 -4 -T (AHD)", ahd);
    Run rt;
    if (haveRawTherapee) {
      // rt.tif is overwritten for each image. -p points at the profile written above, so
      // RawTherapee demosaics with LMMSE.
      rt = Best({"rawtherapee-cli", "-o", folder + "/rt.tif", "-p", profile, "-t", "-b16", "-Y", "-q", "-c", item.file},
                repeat);
      line("rawtherapee-cli LMMSE -t -b16", rt);
    } else {
      std::printf("%-12s %-30s %9s\n", item.name.c_str(), "rawtherapee-cli LMMSE", "missing (scripts/bench-setup)");
    }
    // Without a VNG time there is no baseline, so no goals are printed for this image and allMet
    // is left unchanged.
    if (!vng.ok) continue;
    for (int m = 0; m < 5; ++m) {
      // A method that failed counts as a missed goal.
      if (!ours[m].ok) {
        allMet = false;
        continue;
      }
      // Ratios are LibRaw over ours for time and ours over LibRaw for memory. Example: VNG 8.0 s
      // and ours 1.6 s give 5.0x; peaks of 500000 KB against 1000000 KB give 0.50, so the goal is
      // met.
      const double faster = vng.seconds / ours[m].seconds, memory = double(ours[m].peakKB) / vng.peakKB;
      const bool met = faster >= 4.0 && memory <= 1.0;
      std::printf("%-12s %-6s %5.1fx faster than LibRaw VNG (goal 4x), %5.1fx than AHD, peak %.2f of LibRaw VNG's%s",
                  item.name.c_str(), kMethods[m], faster, ahd.ok ? ahd.seconds / ours[m].seconds : 0.0, memory,
                  met ? "" : "  [goal missed]");
      // Index 3 is LMMSE; its 3x goal applies only when RawTherapee ran and succeeded.
      if (m == 3 && rt.ok) {
        const double rtFaster = rt.seconds / ours[m].seconds;
        std::printf(", %.1fx faster than RawTherapee LMMSE (goal 3x)%s", rtFaster, rtFaster >= 3.0 ? "" : " [goal missed]");
        allMet = allMet && rtFaster >= 3.0;
      }
      std::printf("\n");
      allMet = allMet && met;
    }
  }
  getloadavg(load, 3);
  std::printf("load average at end %.2f %.2f %.2f; goals %s\n", load[0], load[1], load[2], allMet ? "met" : "NOT all met");
  // Only the temporary folder is removed. The exit code is 0 whether or not the goals were met.
  if (keep.empty()) std::filesystem::remove_all(folder);
  return 0;
}
