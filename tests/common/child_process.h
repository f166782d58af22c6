#pragma once
// A helper program a test starts (a message bus, openssl) with fork and exec, its standard output
// read through a pipe. Not QProcess: under ThreadSanitizer a thread that waited on a QProcess
// now and then stops having its locks seen, and every later hand-over between it and another
// thread is reported as a race.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavtest {

class ChildProcess {
 public:
  // Starts args[0] (looked up in PATH) with the arguments that follow; Started() tells whether it ran.
  explicit ChildProcess(const std::vector<std::string>& args) {
    int out[2];
    if (args.empty() || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fPid = ::fork();
    if (fPid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (fPid < 0) {
      ::close(out[0]);
      return;
    }
    fOut = out[0];
  }
  ~ChildProcess() {
    Kill();
    if (fOut >= 0) ::close(fOut);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return fPid > 0; }

  // The next line of its output without the line end; empty after timeoutMs or at its end.
  std::string ReadLine(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t end = fBuffered.find('\n');
      if (end != std::string::npos) {
        std::string line = fBuffered.substr(0, end);
        fBuffered.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fOut, POLLIN, 0};
      if (fOut < 0 || left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t n = ::read(fOut, chunk, sizeof chunk);
      if (n <= 0) return {};
      fBuffered.append(chunk, size_t(n));
    }
  }

  // Waits for its end: its exit code, or -1.
  int Wait() {
    if (fPid <= 0) return -1;
    int status = 0;
    const pid_t r = ::waitpid(fPid, &status, 0);
    fPid = -1;
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Kill() {
    if (fPid <= 0) return;
    ::kill(fPid, SIGKILL);
    Wait();
  }

 private:
  pid_t fPid = -1;
  int fOut = -1;
  std::string fBuffered;
};

}  // namespace tavtest
