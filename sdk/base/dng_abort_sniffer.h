#pragma once
// Lets long operations be cancelled: Sniff throws the user-cancelled error once a stop was requested.
#include <atomic>

class dng_abort_sniffer {
 public:
  virtual ~dng_abort_sniffer() = default;
  void RequestAbort() { fAbort.store(true, std::memory_order_relaxed); }
  bool AbortRequested() const { return fAbort.load(std::memory_order_relaxed); }
  // Throws when a stop was requested on the given sniffer (nullptr: never).
  static void SniffForAbort(dng_abort_sniffer* sniffer);

 private:
  std::atomic<bool> fAbort{false};
};
