// Peak memory of one DNG render (DNGConvert::Open, as the viewer's selection runs it), each in a
// child process whose address space is bounded: the growth of its peak resident size (VmHWM),
// the time, the result and the message shown. Without DNGs: small hostile files whose raw claims
// far more pixels than they hold (deflate, lossless JPEG and lossy JPEG tiles all pointing at the
// same bytes), synthetic DNGs of real cameras' sizes, and the sample DNGs.
// Usage: bench_render_peak [--limit MB] [--size CODE] [--seconds N] [--write FOLDER] [DNG ...]
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/dng_check.h"
#include "bench/proc_status.h"
#include "bench/temp_folder.h"
#include "dng/class_dngconvert.h"
#include "platform/core/library_loader.h"
#include "platform/core/message_box.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/sdk/oversized_dng.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: bench_render_peak [--limit MB] [--size CODE] [--seconds N] [--write FOLDER] [DNG ...]\n"
    "  renders each DNG in a child process bounded to MB of address space (default 6000) at the\n"
    "  size code (default 15, 1:1) and prints its peak memory, time, result and message;\n"
    "  without DNGs, hostile shapes, synthetic camera-sized DNGs and the sample DNGs (the written\n"
    "  ones are left in FOLDER when given, else in a temporary folder removed at the end)\n";

// The child writes this struct through the pipe as raw bytes, so it holds only plain fields and a
// fixed buffer. message is zero-filled, so it stays terminated when no message is shown.
struct Outcome {
  int result = 0;
  int divisor = 0, width = 0, height = 0;
  long long peakBytes = 0;
  char message[200] = {};
};

// One render in a child; the parent reads its outcome from a pipe. False when the child ended
// without one (a signal, the time limit).
bool RenderInChild(const std::string& path, int sizeCode, long long limitBytes, int seconds, Outcome& out,
                   double& elapsed, std::string& why) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Soft and hard limits are both set, so the child cannot raise them again. Allocations past
    // the bound fail inside the render instead of growing the machine's memory.
    const rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
    ::setrlimit(RLIMIT_AS, &limit);
    // VmHWM is reset to the current resident size first, and that size is the base. Example: a
    // base of 50000 KB and a VmHWM of 850000 KB give 800000 × 1024 bytes, shown as 819.2 MB.
    bench::ResetPeak();
    const long base = bench::StatusKB("VmRSS");
    Outcome o;
    {
      tav::RecordingMessageBoxes rec;
      DNGConvert convert;
      int32_t divisor = 0;
      o.result = convert.Open(path, sizeCode, 0, false, divisor);
      o.divisor = divisor;
      o.width = convert.OutputBitmap.Width();
      o.height = convert.OutputBitmap.Height();
      // The peak is read while convert is still alive, inside this scope.
      o.peakBytes = (static_cast<long long>(bench::StatusKB("VmHWM")) - base) * 1024;
      const auto entries = rec.Entries();
      if (!entries.empty()) {
        // Only the first message is kept. Newlines become spaces so it fits on one table row, and
        // snprintf cuts it to 199 characters.
        std::string text = entries[0].title + " | " + entries[0].text;
        for (char& c : text)
          if (c == '\n') c = ' ';
        std::snprintf(o.message, sizeof o.message, "%s", text.c_str());
      }
    }
    (void)!::write(fds[1], &o, sizeof o);
    ::_exit(0);
  }
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  // An answer needs readable data within the time limit and a full struct. A child that dies
  // before writing makes poll report a hang-up, but read then returns 0, so that counts as no
  // answer.
  const bool answered = pid > 0 && ::poll(&p, 1, seconds * 1000) == 1 && ::read(fds[0], &out, sizeof out) == sizeof out;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) {
    // A child that gave no answer is killed, and every child is reaped, so the status can show
    // which signal ended it.
    if (!answered) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // elapsed counts from before the fork, so it includes process creation and the wait.
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!answered)
    why = WIFSIGNALED(status) ? std::string("signal ") + strsignal(WTERMSIG(status)) : "no answer in time";
  return answered;
}

struct File {
  std::string path;
  std::string name;
};

std::vector<File> WriteShapes(const std::string& dir) {
  std::vector<File> files;
  // The hostile files share one small tile stream for every tile. A shape the writer rejects with
  // a dng_exception is reported and left out of the list.
  auto hostile = [&](const char* name, const tavtest::oversized_raw& raw) {
    const std::string path = dir + "/" + name + ".dng";
    try {
      tavtest::WriteOversizedDNG(raw, "LEICA M10", path);
      files.push_back({path, name});
    } catch (const dng_exception& e) {
      std::printf("%s: not written (error %d)\n", name, int(e.ErrorCode()));
    }
  };
  const auto zeros = tavtest::ZeroTileStream(256);
  hostile("deflate-20000x26000", {20000, 26000, 256, zeros, 8, true});
  hostile("deflate-20000x26000-crop64", {20000, 26000, 256, zeros, 8, false});
  hostile("deflate-16000x12000", {16000, 12000, 256, zeros, 8, true});
  hostile("ljpeg-14000x14000", {14000, 14000, 256, tavtest::ZeroLosslessTile(256), 7, true});
  hostile("lossy-linear-13000x13000", {13000, 13000, 256, tavtest::LossyTile(256), 34892, true});
  const struct {
    const char* name;
    uint32_t w, h;
  } cameras[] = {{"synth-24mp", 6000, 4000}, {"synth-61mp", 9504, 6336}, {"synth-102mp", 11664, 8750}};
  // These camera-sized files are real, fully stored rasters, unlike the hostile shapes. They are
  // written as 14-bit, 256-pixel tiles for the model LEICA M10.
  for (const auto& c : cameras) {
    dng_fixture_spec spec;
    spec.fWidth = c.w;
    spec.fHeight = c.h;
    spec.fModel = "LEICA M10";
    spec.fBitsPerSample = 14;
    spec.fCompression = 7;
    spec.fTileSize = 256;
    const std::string path = dir + "/" + c.name + ".dng";
    WriteFixtureDNG(spec, path);
    files.push_back({path, c.name});
  }
  // The samples beside the repository (TAVROLIN_TESTDATA, else build/bin/../../../shared/testdata).
  const char* env = std::getenv("TAVROLIN_TESTDATA");
  const fs::path samples = fs::path(env && *env ? env : tav::ExecutableFolder() + "../../../shared/testdata") / "dng";
  std::error_code ec;
  // With an error_code, a missing sample folder just adds no samples instead of throwing.
  for (const auto& e : fs::directory_iterator(samples, ec))
    if (e.path().extension() == ".dng") files.push_back({e.path().string(), e.path().filename().string()});
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "bench_render_peak", kUsage);
  long long limitMB = 6000;
  int sizeCode = 15, seconds = 600;
  std::vector<File> files;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    // The limit is checked in MB (100 to 2^20) and later multiplied by 1000000, so the default
    // 6000 means 6e9 bytes of address space.
    if (!std::strcmp(argv[i], "--limit")) limitMB = args.Int(args.Value(argc, argv, i), 100, 1 << 20, "--limit");
    else if (!std::strcmp(argv[i], "--size")) sizeCode = args.Int(args.Value(argc, argv, i), 0, 100, "--size");
    else if (!std::strcmp(argv[i], "--seconds")) seconds = args.Int(args.Value(argc, argv, i), 1, 86400, "--seconds");
    else if (!std::strcmp(argv[i], "--write")) keep = args.Folder(args.Value(argc, argv, i));
    else {
      args.NoOption(argv[i]);
      files.push_back({bench::RequireDng(args, argv[i]), fs::path(argv[i]).filename().string()});
    }
  }
  TempFolder temp;
  if (files.empty()) {
    // A temporary folder is made only when no DNGs were given and --write was not used. With given
    // DNGs, --write has no effect.
    if (keep.empty() && !temp.Make("/tmp/bench_render_peak-")) args.Fail("cannot make a temporary folder");
    files = WriteShapes(keep.empty() ? temp.Path() : keep);
  }
  std::printf("%-48s %6s %4s %11s %8s %9s  %s\n", "file", "result", "div", "output", "seconds", "peak MB", "message");
  for (const File& f : files) {
    Outcome o;
    double elapsed = 0;
    std::string why;
    // A child that gives no outcome still gets a row with its time and the reason, and the loop
    // moves on to the next file.
    if (!RenderInChild(f.path, sizeCode, limitMB * 1000000, seconds, o, elapsed, why)) {
      std::printf("%-48s %6s %4s %11s %8.1f %9s  %s\n", f.name.c_str(), "-", "-", "-", elapsed, "-", why.c_str());
      continue;
    }
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    std::printf("%-48s %6d %4d %11s %8.1f %9.1f  %s\n", f.name.c_str(), o.result, o.divisor, size.c_str(), elapsed,
                o.peakBytes / 1e6, o.message);
    // Each row is flushed as soon as its child finishes, so progress shows during long renders.
    std::fflush(stdout);
  }
  return 0;
}
