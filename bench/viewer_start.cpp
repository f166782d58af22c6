// Start-up of the program: from spawning `tavrolin FILE` to the first paint of the file's
// picture (the embedded preview, then the render at the size setting), read from the program's
// paint probe. Usage: bench_viewer_start FILE.dng [runs]  (needs DISPLAY or runs offscreen)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/library_loader.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// One start: milliseconds to the first and the second painted picture (-1 when none came).
std::pair<double, double> OneStart(const std::string& program, const std::string& file, const std::string& config) {
  int out[2];
  if (pipe(out) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
  env.push_back("XDG_CONFIG_HOME=" + config);
  env.push_back("TAVROLIN_PAINT_PROBE=1");
  if (!std::getenv("DISPLAY")) env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
  const Clock::time_point t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return {-1, -1};
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  char line[256];
  double first = -1, second = -1;
  while (second < 0 && std::fgets(line, sizeof line, in)) {
    if (std::strncmp(line, "paint ", 6) != 0) continue;
    (first < 0 ? first : second) = Ms(t0, Clock::now());
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fclose(in);
  posix_spawn_file_actions_destroy(&actions);
  return {first, second};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.dng [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string program = tav::ExecutableFolder() + "tavrolin";
  char config[] = "/tmp/tavrolin-bench-XXXXXX";
  if (!mkdtemp(config)) return 1;
  double best1 = 1e9, best2 = 1e9, sum1 = 0, sum2 = 0;
  for (int i = 0; i < runs; ++i) {
    const auto [first, second] = OneStart(program, argv[1], config);
    std::printf("run %d: first picture %.0f ms, rendered picture %.0f ms\n", i + 1, first, second);
    best1 = std::min(best1, first);
    best2 = std::min(best2, second);
    sum1 += first;
    sum2 += second;
  }
  std::printf("start to first picture: best %.0f ms, mean %.0f ms\n", best1, sum1 / runs);
  std::printf("start to rendered picture: best %.0f ms, mean %.0f ms\n", best2, sum2 / runs);
  std::error_code ec;
  std::filesystem::remove_all(config, ec);
  return 0;
}
