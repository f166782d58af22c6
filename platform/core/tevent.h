/*
 * Manual-reset event: SetEvent sets the flag and wakes every waiter, the flag stays set until
 * ResetEvent, and WaitFor reports whether it was set before the timeout.
 */
#pragma once
// Manual-reset event with a timed wait, as the pixel workers' completion events.
#include <chrono>
#include <condition_variable>
#include <mutex>

enum class TWaitResult { wrSignaled, wrTimeout };

class TEvent {
 public:
  explicit TEvent(bool initiallySet = false) : fSet(initiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fSet = true;
    }
    fCond.notify_all();
  }
  void ResetEvent() {
    std::lock_guard<std::mutex> lock(fMutex);
    fSet = false;
  }
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fSet;
  }
  TWaitResult WaitFor(unsigned timeoutMs) {
    std::unique_lock<std::mutex> lock(fMutex);
    // The predicate is checked again after each wake, so spurious wakeups do not end the wait and
    // an event that is already set returns at once.
    const bool ok = fCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return fSet; });
    return ok ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
  }

 private:
  mutable std::mutex fMutex;
  std::condition_variable fCond;
  bool fSet;
};
