#pragma once
// Starting another program with an argument list. No shell is involved: every argument reaches
// the program exactly as given, whatever quotes, spaces or semicolons it holds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tav {

// Starts program (an absolute path; the search path is never used) with args as argv[1..],
// detached: its own session, no inherited descriptors beyond standard input, output and error,
// reaped in the background. False when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& args);

// While it lives, the helpers that the calling thread waits for (ChildProcess below) are stopped
// once stop holds: the wait ends within a few tens of milliseconds with Stopped, and the helper is
// killed and reaped. The innermost of nested scopes holds.
class HelperStopScope {
 public:
  explicit HelperStopScope(const std::atomic<bool>& stop);
  ~HelperStopScope();
  HelperStopScope(const HelperStopScope&) = delete;
  HelperStopScope& operator=(const HelperStopScope&) = delete;

 private:
  const std::atomic<bool>* fOuter;
};

// True when the calling thread's helper stop holds (no helper is worth starting then).
bool HelperStopAsked();

// A helper program run for one job, whose output is read here. Its standard input is a
// descriptor of the caller's, its standard output a pipe to this object, its standard error
// /dev/null, its folder "/", and it inherits no other descriptor. Everything waits at most
// until one deadline fixed at the start, so a helper that hangs or floods cannot hold the
// caller: past the deadline it is killed. The destructor kills and reaps a helper still running.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;
  enum class ReadResult { Ok, End, Timeout, Failed, Stopped };
  struct ExitStatus {
    bool exited = false;   // ended by itself: code holds its exit code
    int code = -1;
    int signal = 0;        // killed by this signal (SIGKILL also when the deadline passed or on a stop)
    bool timedOut = false;
    bool stopped = false;  // killed by the thread's helper stop
  };

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts program (absolute path) with args; stdinFd stays the caller's. False when it could
  // not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, int stdinFd, Clock::duration timeLimit);
  // Reads exactly size bytes (Ok), or fewer when the output ends first (End), the deadline passes
  // (Timeout), the helper stop of the thread that started it holds (Stopped) or reading fails;
  // got holds the count read.
  ReadResult Read(void* data, size_t size, size_t* got = nullptr);
  // Closes the output, waits for the helper's end until the deadline or a stop (then kills it) and
  // reaps it; with kill, kills it at once. A second call returns an empty status.
  ExitStatus Finish(bool kill = false);

 private:
  pid_t fPid = -1;
  int fOut = -1;
  Clock::time_point fDeadline;
  bool fTimedOut = false;
  const std::atomic<bool>* fStop = nullptr;  // the starting thread's helper stop
  bool fStopped = false;
};

}  // namespace tav
