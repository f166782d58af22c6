/*
 * All hand-overs to the main thread pass through one global queue of HandOver items. One mutex and
 * one condition variable guard this queue, and they also signal thread ends and terminations.
 * Synchronize queues an item on its own stack pointing at the caller's function and waits until it
 * is Done or Dropped. When terminated while the item is still pending, it takes the item out
 * itself. Queue puts a heap item that CheckSynchronize deletes after running it. CheckSynchronize
 * pops one item at a time and runs it with the lock released. WaitFor on the main thread calls it
 * while waiting, so a thread blocked in Synchronize can still end.
 */
#include "platform/core/tthread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <stdexcept>

namespace {
// Captured during static initialisation, which runs on the process's main thread.
const std::thread::id gMainThread = std::this_thread::get_id();

// While Running, the main thread is calling through fn into the waiting thread's stack, so
// Synchronize must not return until it is Done.
struct HandOver {
  enum class State { Pending, Running, Done, Dropped };
  const std::function<void()>* fn = nullptr;  // a waiting thread's call
  std::function<void()> queued;               // a queued call, owned by the item
  const TThread* owner = nullptr;             // null for queued calls: they outlive their thread
  State state = State::Pending;
  std::exception_ptr error;
};

// One lock and one condition for all hand-overs, thread ends and terminations: few threads,
// rare events, and no lost wake-ups between them.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::condition_variable& Changed() {
  static std::condition_variable c;
  return c;
}
std::deque<HandOver*>& PendingQueue() {
  static std::deque<HandOver*> q;
  return q;
}
std::atomic<void (*)()> gWakeUp{nullptr};
}  // namespace

void SetSynchronizeWakeUp(void (*wakeUp)()) { gWakeUp.store(wakeUp); }

bool TThread::IsMainThread() { return std::this_thread::get_id() == gMainThread; }

TThread::TThread() = default;

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
  // fJoinMutex serialises Start with WaitFor; a second Start does nothing.
  std::lock_guard<std::mutex> join(fJoinMutex);
  if (fStarted) return;
  fStarted = true;
  fThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    std::lock_guard<std::mutex> lock(Lock());
    fFatal = std::current_exception();
  }
  {
    // fFinished is set only after fFatal, so a woken WaitFor sees both.
    std::lock_guard<std::mutex> lock(Lock());
    fFinished = true;
  }
  Changed().notify_all();
}

void TThread::Terminate() {
  {
    // Setting the flag under the lock means a waiter that checked Terminated() under the lock
    // cannot miss the notify that follows.
    std::lock_guard<std::mutex> lock(Lock());
    fTerminated.store(true, std::memory_order_release);
  }
  Changed().notify_all();
  TerminateRequested();
}

bool TThread::Finished() const {
  std::lock_guard<std::mutex> lock(Lock());
  return fFinished;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> lock(Lock());
  return fFatal;
}

int TThread::WaitFor() {
  std::lock_guard<std::mutex> join(fJoinMutex);
  // The thread never started or was already joined.
  if (!fThread.joinable()) return ReturnValue();
  if (fThread.get_id() == std::this_thread::get_id())
    throw std::logic_error("a thread cannot wait for itself");
  // The main thread must keep serving the queue here. Otherwise a thread waiting in Synchronize
  // would never finish, and join would block forever.
  if (IsMainThread()) {
    std::unique_lock<std::mutex> lock(Lock());
    while (!fFinished) {
      if (!PendingQueue().empty()) {
        lock.unlock();
        CheckSynchronize();
        lock.lock();
        continue;
      }
      Changed().wait(lock);
    }
  }
  fThread.join();
  return ReturnValue();
}

bool TThread::Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  HandOver item;
  item.fn = &fn;
  item.owner = this;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // Checked under the lock, so a later Terminate is seen by the wait loop below.
    if (Terminated()) return false;
    PendingQueue().push_back(&item);
  }
  Changed().notify_all();  // a main thread inside WaitFor serves it
  if (auto wake = gWakeUp.load()) wake();

  std::unique_lock<std::mutex> lock(Lock());
  for (;;) {
    if (item.state == HandOver::State::Done) break;
    if (item.state == HandOver::State::Dropped) return false;
    // Only a Pending item can be taken back. The item lives on this stack, so it must leave the
    // queue before returning.
    if (item.state == HandOver::State::Pending && Terminated()) {
      auto& q = PendingQueue();
      q.erase(std::remove(q.begin(), q.end(), &item), q.end());
      return false;
    }
    // Running: the main thread is inside fn; wait for it to finish, since fn uses our data.
    Changed().wait(lock);
  }
  if (item.error) std::rethrow_exception(item.error);
  return true;
}

bool TThread::Queue(std::function<void()> fn) {
  auto item = std::make_unique<HandOver>();
  item->queued = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (Terminated()) return false;
    PendingQueue().push_back(item.release());
  }
  Changed().notify_all();
  if (auto wake = gWakeUp.load()) wake();
  return true;
}

bool TThread::SleepUnlessTerminated(int ms) {
  std::unique_lock<std::mutex> lock(Lock());
  // The predicate form returns true when Terminated() turns true. A negative ms is treated as 0.
  return !Changed().wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] { return Terminated(); });
}

bool CheckSynchronize() {
  bool ran = false;
  std::unique_lock<std::mutex> lock(Lock());
  while (!PendingQueue().empty()) {
    HandOver* item = PendingQueue().front();
    PendingQueue().pop_front();
    // Queued items have no owner and always run. The unique_ptr frees the item even if the call
    // throws.
    if (!item->owner) {
      std::unique_ptr<HandOver> owned(item);
      lock.unlock();
      owned->queued();  // an exception here goes to the event loop, as a posted message's would
      ran = true;
      lock.lock();
      continue;
    }
    // Marked Dropped, not run; the owner's Synchronize then returns false.
    if (item->owner->Terminated()) {
      item->state = HandOver::State::Dropped;
      Changed().notify_all();
      continue;
    }
    item->state = HandOver::State::Running;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*item->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    item->error = error;
    item->state = HandOver::State::Done;
    ran = true;
    Changed().notify_all();
  }
  return ran;
}
