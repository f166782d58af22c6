#include "platform/core/process_start.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tav {
namespace {
// How the child starts: its standard descriptors (-1 keeps the caller's), a session of its own,
// a folder of its own.
struct SpawnSetup {
  int in = -1, out = -1, err = -1;
  bool detached = false;
  const char* folder = nullptr;
};

// Spawns program with args. -1 when it did not start.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const SpawnSetup& setup) {
  if (program.empty() || program[0] != '/') return -1;
  if (::access(program.c_str(), X_OK) != 0) return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  if (setup.in >= 0) posix_spawn_file_actions_adddup2(&actions, setup.in, STDIN_FILENO);
  if (setup.out >= 0) posix_spawn_file_actions_adddup2(&actions, setup.out, STDOUT_FILENO);
  if (setup.err >= 0) posix_spawn_file_actions_adddup2(&actions, setup.err, STDERR_FILENO);
  if (setup.folder) posix_spawn_file_actions_addchdir_np(&actions, setup.folder);
  // Descriptors of ours (ini files, inotify, sockets, other helpers' pipes) stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, reset;
  sigemptyset(&none);
  // A parent that ignores these must not pass that on: a helper writing into a closed pipe ends.
  sigemptyset(&reset);
  for (const int s : {SIGPIPE, SIGCHLD, SIGALRM, SIGXCPU, SIGINT, SIGTERM, SIGHUP}) sigaddset(&reset, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &reset);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (setup.detached ? POSIX_SPAWN_SETSID : 0));

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

thread_local const std::atomic<bool>* tStop = nullptr;
// How often a wait asks the helper stop.
constexpr long long kStopPollMs = 20;
}  // namespace

HelperStopScope::HelperStopScope(const std::atomic<bool>& stop) : fOuter(tStop) { tStop = &stop; }
HelperStopScope::~HelperStopScope() { tStop = fOuter; }

bool HelperStopAsked() { return tStop && tStop->load(std::memory_order_acquire); }

bool StartProcess(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = Spawn(program, args, {-1, -1, -1, true, nullptr});
  if (pid < 0) return false;
  // Reap the child whenever it ends, so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

ChildProcess::~ChildProcess() { Finish(true); }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args, int stdinFd,
                         Clock::duration timeLimit) {
  if (fPid > 0 || stdinFd < 0) return false;
  int pipeFds[2];
  // Close-on-exec from the start: a helper started meanwhile by another thread must not hold
  // this pipe open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Folder "/": nothing the helper does (a core file of a crash) lands in the caller's folder.
  fPid = Spawn(program, args, {stdinFd, pipeFds[1], devNull, false, "/"});
  CloseFd(pipeFds[1]);
  CloseFd(devNull);
  if (fPid < 0) {
    CloseFd(pipeFds[0]);
    return false;
  }
  fOut = pipeFds[0];
  ::fcntl(fOut, F_SETFL, ::fcntl(fOut, F_GETFL) | O_NONBLOCK);
  fDeadline = Clock::now() + timeLimit;
  fTimedOut = false;
  fStop = tStop;
  fStopped = false;
  return true;
}

ChildProcess::ReadResult ChildProcess::Read(void* data, size_t size, size_t* got) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  ReadResult result = ReadResult::Ok;
  while (done < size) {
    if (fOut < 0) {
      result = ReadResult::Failed;
      break;
    }
    const ssize_t n = ::read(fOut, p + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      result = ReadResult::End;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      result = ReadResult::Failed;
      break;
    }
    if (fStop && fStop->load(std::memory_order_acquire)) {
      fStopped = true;
      result = ReadResult::Stopped;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(fDeadline - Clock::now()).count();
    if (left <= 0) {
      fTimedOut = true;
      result = ReadResult::Timeout;
      break;
    }
    pollfd pfd{fOut, POLLIN, 0};
    const long long slice = std::min<long long>(left, fStop ? kStopPollMs : 1000);
    if (::poll(&pfd, 1, static_cast<int>(slice)) < 0 && errno != EINTR) {
      result = ReadResult::Failed;
      break;
    }
  }
  if (got) *got = done;
  return result;
}

ChildProcess::ExitStatus ChildProcess::Finish(bool kill) {
  ExitStatus status;
  CloseFd(fOut);
  if (fPid <= 0) return status;
  int raw = 0;
  pid_t reaped = 0;
  // Once its output has ended a helper exits at once; the wait is bounded all the same.
  while (!kill && !fTimedOut && !fStopped) {
    reaped = ::waitpid(fPid, &raw, WNOHANG);
    if (reaped != 0 && !(reaped < 0 && errno == EINTR)) break;
    if (Clock::now() >= fDeadline) {
      fTimedOut = true;
      break;
    }
    if (fStop && fStop->load(std::memory_order_acquire)) {
      fStopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (reaped == 0) {
    ::kill(fPid, SIGKILL);
    while ((reaped = ::waitpid(fPid, &raw, 0)) < 0 && errno == EINTR) {
    }
  }
  fPid = -1;
  status.timedOut = fTimedOut;
  status.stopped = fStopped;
  if (reaped < 0) return status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

}  // namespace tav
