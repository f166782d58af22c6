#pragma once
// The real program on a private X server: child processes with their output read line by line,
// a private Xvfb, screenshots and xdotool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/testdata.h"

extern char** environ;

namespace tavtest {
inline bool OnPath(const char* tool) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// A child process with its standard output readable line by line.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      bool replaced = false;
      for (const std::string& x : extraEnv)
        if (kv.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(kv);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&fPid, a[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    fOut = out[0];
  }
  ~Child() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      waitpid(fPid, nullptr, 0);
    }
    if (fOut >= 0) close(fOut);
  }
  bool Running() const { return fPid > 0; }
  pid_t Pid() const { return fPid; }
  // Waits for the end; the exit status, or -1.
  int Wait() {
    int status = -1;
    if (fPid > 0 && waitpid(fPid, &status, 0) == fPid) fPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits up to timeoutMs for the end; false when it still runs (a hang).
  bool WaitExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fPid > 0 && std::chrono::steady_clock::now() < end) {
      if (waitpid(fPid, nullptr, WNOHANG) == fPid) fPid = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fPid <= 0;
  }
  // The next line that matches, within timeoutMs; empty when none came.
  std::string WaitLine(const std::regex& pattern, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      size_t nl;
      while ((nl = fBuffer.find('\n')) != std::string::npos) {
        std::string line = fBuffer.substr(0, nl);
        fBuffer.erase(0, nl + 1);
        if (std::regex_search(line, pattern)) return line;
      }
      pollfd p{fOut, POLLIN, 0};
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (poll(&p, 1, std::max(1, left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(fOut, buf, sizeof buf);
      if (n <= 0) return {};
      fBuffer.append(buf, static_cast<size_t>(n));
    }
    return {};
  }

 private:
  pid_t fPid = -1;
  int fOut = -1;
  std::string fBuffer;
};

// Runs a tool with only DISPLAY set and waits for it.
inline void RunOnDisplay(std::vector<std::string> args, const std::string& display) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env = "DISPLAY=" + display;
  char* envp[] = {env.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp) == 0) waitpid(pid, nullptr, 0);
}

// Runs a tool with only DISPLAY set and collects its standard output; false when it did not run
// or exited with a failure.
inline bool RunOnDisplayOutput(std::vector<std::string> args, const std::string& display, std::string& out) {
  out.clear();
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env = "DISPLAY=" + display;
  char* envp[] = {env.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = -1;
  if (!spawned || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private X server; Display() is empty when it did not start.
class PrivateXvfb {
 public:
  // Display numbers from a range of this process's own; a number whose lock file exists, or whose
  // server does not come up, is passed over.
  explicit PrivateXvfb(const std::string& screen = "1600x1000x24") {
    const int base = 200 + static_cast<int>(getpid() % 500);
    for (int n = base; n < base + 40 && fDisplay.empty(); ++n) {
      std::string display = ":";
      display += std::to_string(n);
      if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
      std::vector<std::string> a = {"/usr/bin/Xvfb", display, "-screen", "0", screen,
                                    "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& x : a) argv.push_back(x.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const bool spawned = posix_spawn(&fPid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
      posix_spawn_file_actions_destroy(&actions);
      if (!spawned) return;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100; ++i) {
        if (waitpid(fPid, nullptr, WNOHANG) == fPid) {
          fPid = -1;
          break;
        }
        if (access(socket.c_str(), F_OK) == 0) {
          fDisplay = display;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (fDisplay.empty() && fPid > 0) {
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
        fPid = -1;
      }
    }
  }
  ~PrivateXvfb() {
    for (pid_t* p : {&fWm, &fPid}) {
      if (*p <= 0) continue;
      kill(*p, SIGTERM);
      waitpid(*p, nullptr, 0);
    }
  }
  const std::string& Display() const { return fDisplay; }

  // Starts openbox on the server, as users have a window manager (focus, activation, frames).
  // False when openbox is missing or does not come up within ten seconds (a loaded machine).
  bool StartWindowManager() {
    if (fDisplay.empty() || fWm > 0 || access("/usr/bin/openbox", X_OK) != 0) return fWm > 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (fWm <= 0 && !SpawnWindowManager()) return false;
      std::string out;
      // Up once the root window names a supporting window manager.
      if (RunOnDisplayOutput({"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, fDisplay, out) &&
          out.find("window id") != std::string::npos)
        return true;
      // A server that had its socket but did not take connections yet sends openbox away: again.
      if (waitpid(fWm, nullptr, WNOHANG) == fWm) fWm = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  bool SpawnWindowManager() {
    std::vector<std::string> a = {"/usr/bin/openbox", "--sm-disable"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + fDisplay);
    std::vector<char*> argv, envp;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (auto& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&fWm, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) fWm = -1;
    posix_spawn_file_actions_destroy(&actions);
    return fWm > 0;
  }

  pid_t fPid = -1;
  pid_t fWm = -1;
  std::string fDisplay;
};

inline QImage Screenshot(const std::string& display, const std::string& path) {
  RunOnDisplay({"/usr/bin/import", "-window", "root", path}, display);
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

inline void Xdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  RunOnDisplay(args, display);
}

// How many of the process's windows are on the screen (a menu that opened adds one).
inline int MappedWindows(const std::string& display, pid_t pid) {
  std::string out;
  RunOnDisplayOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, display, out);
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// Waits until the process shows more windows than `before` (its menu opened), polling, within a
// cap that a loaded machine never reaches.
inline bool WaitMoreWindows(const std::string& display, pid_t pid, int before, int capMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
  while (MappedWindows(display, pid) <= before) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}


// Where screenshots go: TAV_SCREENSHOT_DIR when set (to keep them), else a temporary folder.
inline std::string ShotFolder() {
  const char* keep = std::getenv("TAV_SCREENSHOT_DIR");
  return keep ? keep : MakeTempDir("screens");
}

}  // namespace tavtest
