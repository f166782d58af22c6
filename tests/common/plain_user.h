#pragma once
// Runs a test step with an ordinary user's file access. Root reads a file of mode 000 anyway, so
// when the tests run as root the step runs on a thread of its own whose file-system user is
// "nobody" (the kernel then drops that thread's file-access capabilities; other threads keep
// theirs).
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace tavtest {

// False when root's file access could not be put aside (fn did not run).
inline bool RunAsPlainUser(const std::function<void()>& fn) {
  if (::geteuid() != 0) {
    fn();
    return true;
  }
  bool ran = false;
  std::thread([&] {
    constexpr long kNobody = 65534;
    ::syscall(SYS_setfsuid, kNobody);
    if (::syscall(SYS_setfsuid, -1) != kNobody) return;
    fn();
    ran = true;
  }).join();
  return ran;
}

}  // namespace tavtest
