#pragma once
// Short-lived pixel worker: starts running when constructed, sets its completion event as its
// last step; the owner waits on the event with a time-out, then destroys the worker, which joins
// the thread before the event is freed. A time-out therefore delays a step but never lets it
// continue while a worker still runs.
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/tevent.h"

class TWorkerThread {
 public:
  explicit TWorkerThread(std::function<void()> work);
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  TEvent& CompletionEvent() { return *fDone; }
  // Waits on the completion event; false when the time-out expired first.
  bool WaitFor(unsigned timeoutMs) { return fDone->WaitFor(timeoutMs) == TWaitResult::wrSignaled; }
  // Waits for the thread to end (the destructor does the same).
  void Join();
  // The exception the work ended with, if any; valid after Join.
  std::exception_ptr Error() const { return *fError; }

 private:
  std::unique_ptr<TEvent> fDone;
  std::unique_ptr<std::exception_ptr> fError;
  std::thread fThread;
};

// Rows [first, last) of band `index` when `total` rows are split into `count` bands: every band
// but the last gets total / count rows, the last takes the remainder. Never outside [0, total).
struct TBand {
  int first;
  int last;
};
TBand SplitBand(int total, int count, int index);

// Runs work(band) for band = 0..count-1 on `count` workers started in band order, then waits on
// each in the same order (up to timeoutMs) and destroys it. Returns the number of waits that timed
// out (their workers were still joined before returning). An exception thrown by a band's work is
// rethrown here once every worker has been joined.
int RunBands(int count, unsigned timeoutMs, const std::function<void(int band)>& work);
