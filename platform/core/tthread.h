#pragma once
// Long-lived program thread (the strip's loading thread, the folder watcher, the update check)
// with the class library's hand-over to the main thread.
//
// Stopping never deadlocks:
//  - Synchronize() waits until the main thread has run the call, but gives up as soon as the
//    thread is told to terminate while the call is still pending; a pending call of a terminated
//    thread is dropped, never run.
//  - WaitFor() on the main thread keeps running the hand-overs of other threads while it waits.
//
// The main thread runs hand-overs in CheckSynchronize(), which a GUI installs into its event loop
// through SetSynchronizeWakeUp (see platform/gui/qt_synchronize.h).
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class TThread {
 public:
  TThread();
  // Terminates and waits if the thread still runs. A derived class whose Execute uses its own
  // members must call TerminateAndWait() in its own destructor, before those members go.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Constructs a thread object and starts it at once ("created running").
  template <class T, class... Args>
  static std::unique_ptr<T> StartNew(Args&&... args) {
    auto t = std::make_unique<T>(std::forward<Args>(args)...);
    t->Start();
    return t;
  }

  // Starts Execute on a new thread; once only.
  void Start();
  // Asks the thread to stop: Terminated() turns true, pending hand-overs are dropped and
  // SleepUnlessTerminated returns early.
  void Terminate();
  bool Terminated() const { return fTerminated.load(std::memory_order_acquire); }
  // Waits for Execute to end and joins the thread; on the main thread it serves hand-overs
  // meanwhile. Returns ReturnValue(). Immediate when the thread never started.
  int WaitFor();
  void TerminateAndWait() {
    Terminate();
    WaitFor();
  }
  bool Started() const { return fStarted; }
  bool Finished() const;

  int ReturnValue() const { return fReturnValue.load(); }
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const;

  // True on the process's main thread (the one that ran static initialisation).
  static bool IsMainThread();

 protected:
  virtual void Execute() = 0;
  // Called by Terminate() on the terminating thread, after the flag is set: a thread that blocks
  // in a system wait (poll on a descriptor) wakes itself here. Must not block.
  virtual void TerminateRequested() {}

  // Runs fn on the main thread and waits for it. Returns false, without running it, when the
  // thread was or becomes terminated before the main thread took it up. An exception thrown by
  // fn is rethrown here. Called on the main thread, fn simply runs.
  bool Synchronize(const std::function<void()>& fn);
  // Queues fn for the main thread and returns at once; false (not queued) when terminated.
  // A queued call is run even if the thread ends or is freed first, so it must not refer to the
  // thread's own data.
  bool Queue(std::function<void()> fn);
  // Sleeps up to ms milliseconds; false (early) when the thread is or becomes terminated.
  bool SleepUnlessTerminated(int ms);
  void SetReturnValue(int v) { fReturnValue.store(v); }

 private:
  void Run();

  std::thread fThread;
  std::mutex fJoinMutex;
  std::atomic<bool> fTerminated{false};
  std::atomic<int> fReturnValue{0};
  bool fStarted = false;
  bool fFinished = false;  // guarded by the hand-over lock
  std::exception_ptr fFatal;
};

// Runs every pending hand-over on the calling (main) thread; hand-overs of terminated threads
// are dropped. Returns true when at least one ran.
bool CheckSynchronize();

// Called (from any thread, outside every lock) whenever a hand-over is queued, so that the GUI
// can schedule CheckSynchronize on its main thread. nullptr removes the hook.
void SetSynchronizeWakeUp(void (*wakeUp)());
