/*
 * Runs work on a thread that signals a heap-held event and stores any exception in a heap-held
 * slot, so the thread reaches both through stable pointers. SplitBand and RunBands spread banded
 * work over such workers, wait, join and rethrow.
 */
#include "platform/core/worker_thread.h"

#include <algorithm>

TWorkerThread::TWorkerThread(std::function<void()> work)
    : fDone(std::make_unique<TEvent>()), fError(std::make_unique<std::exception_ptr>()) {
  TEvent* done = fDone.get();
  std::exception_ptr* error = fError.get();
  fThread = std::thread([done, error, work = std::move(work)] {
    // The event is set even when the work throws, so the owner's wait cannot hang on a failure.
    struct SetOnExit {
      TEvent* e;
      ~SetOnExit() { e->SetEvent(); }
    } guard{done};
    try {
      work();
    } catch (...) {
      *error = std::current_exception();
    }
  });
}

// Joining in the body runs before the members are destroyed, so the thread is done with the event
// and exception slot before they are freed.
TWorkerThread::~TWorkerThread() { Join(); }

void TWorkerThread::Join() {
  if (fThread.joinable()) fThread.join();
}

TBand SplitBand(int total, int count, int index) {
  if (total <= 0 || count <= 0 || index < 0 || index >= count) return {0, 0};
  const int step = total / count;
  const int first = std::min(total, step * index);
  // Example: total 10, count 3 gives step 3 and bands [0,3), [3,6), [6,10).
  const int last = (index == count - 1) ? total : std::min(total, first + step);
  return {first, last};
}

int RunBands(int count, unsigned timeoutMs, const std::function<void(int band)>& work) {
  std::vector<std::unique_ptr<TWorkerThread>> workers;
  workers.reserve(count > 0 ? count : 0);
  for (int band = 0; band < count; ++band) workers.push_back(std::make_unique<TWorkerThread>([&work, band] { work(band); }));
  int timeouts = 0;
  std::exception_ptr first;
  for (auto& w : workers) {
    if (!w->WaitFor(timeoutMs)) ++timeouts;
    w->Join();
    // Only the first exception in band order is kept; later ones are dropped.
    if (!first) first = w->Error();
    w.reset();
  }
  if (first) std::rethrow_exception(first);
  return timeouts;
}
