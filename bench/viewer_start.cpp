// Start-up of the program: from spawning `tavrolin FILE` to the first paint of the file's
// picture (the embedded preview, then the render at the size setting), read from the program's
// paint probe. Usage: bench_viewer_start FILE.dng [runs]  (needs DISPLAY or runs offscreen)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/dng_check.h"
#include "bench/temp_folder.h"
#include "platform/core/library_loader.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// A start that paints nothing within this is a failed run, not a figure.
constexpr std::chrono::seconds kDeadline{60};

// Set by Ctrl+C or a kill: the run in hand stops, and the folder still goes.
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

constexpr char kUsage[] =
    "usage: bench_viewer_start FILE.dng [RUNS]\n"
    "  starts the program beside this driver on the file (default 5 runs) and prints the time to\n"
    "  the first painted picture and to the rendered one; a run that has not painted both within\n"
    "  60 s ends the driver with status 1\n";

// Asks the program to end, and makes it end if it has not within a few seconds.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct Start {
  double first = -1;   // ms to the first painted picture, -1 when none came
  double second = -1;  // ms to the rendered picture
  std::string failure;
};

// Reads the probe's lines until the second paint, the program's end or the deadline.
void ReadPaints(int fd, Clock::time_point t0, Start& s) {
  std::string pending;
  char buf[4096];
  while (s.second < 0) {
    if (gInterrupted) {
      s.failure = "interrupted";
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t0 + kDeadline - Clock::now()).count();
    if (left <= 0) {
      s.failure = (s.first < 0 ? "no picture painted within " : "no rendered picture within ") +
                  std::to_string(kDeadline.count()) + " s";
      return;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.failure = s.first < 0 ? "the program ended without painting a picture"
                              : "the program ended without painting the rendered picture";
      return;
    }
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; s.second < 0 && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      if (pending.compare(0, 6, "paint ") == 0) (s.first < 0 ? s.first : s.second) = Ms(t0, Clock::now());
  }
}

Start OneStart(const std::string& program, const std::string& file, const std::string& config) {
  Start s;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    s.failure = std::string("pipe: ") + std::strerror(errno);
    return s;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + config);
  env.push_back("TAVROLIN_PAINT_PROBE=1");
  if (!std::getenv("DISPLAY")) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
  const Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    s.failure = "cannot start " + program + ": " + std::strerror(spawned);
  } else {
    ReadPaints(out[0], t0, s);
    Stop(pid);
  }
  close(out[0]);
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_viewer_start", kUsage);
  if (argc < 2 || argc > 3) args.Fail(argc < 2 ? "no FILE given" : "too many arguments");
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  const std::string file = bench::RequireDng(args, argv[1]);
  const int runs = argc > 2 ? args.Int(argv[2], 1, 1000, "RUNS") : 5;
  const std::string program = tav::ExecutableFolder() + "tavrolin";
  struct sigaction onInterrupt {};
  onInterrupt.sa_handler = OnInterrupt;  // no SA_RESTART: the wait for a paint returns at once
  sigaction(SIGINT, &onInterrupt, nullptr);
  sigaction(SIGTERM, &onInterrupt, nullptr);
  TempFolder config;  // the program's settings folder
  if (!config.Make("/tmp/tavrolin-bench-")) {
    std::fprintf(stderr, "bench_viewer_start: cannot make a temporary folder: %s\n", std::strerror(errno));
    return 1;
  }
  double best1 = 1e9, best2 = 1e9, sum1 = 0, sum2 = 0;
  for (int i = 0; i < runs; ++i) {
    const Start s = OneStart(program, file, config.Path());
    if (!s.failure.empty()) {
      std::fprintf(stderr, "bench_viewer_start: run %d: %s\n", i + 1, s.failure.c_str());
      return 1;
    }
    std::printf("run %d: first picture %.0f ms, rendered picture %.0f ms\n", i + 1, s.first, s.second);
    std::fflush(stdout);
    best1 = std::min(best1, s.first);
    best2 = std::min(best2, s.second);
    sum1 += s.first;
    sum2 += s.second;
  }
  std::printf("start to first picture: best %.0f ms, mean %.0f ms\n", best1, sum1 / runs);
  std::printf("start to rendered picture: best %.0f ms, mean %.0f ms\n", best2, sum2 / runs);
  return 0;
}
