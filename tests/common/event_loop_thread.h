#pragma once
// A test's helper thread that runs a Qt event loop (a server, a bus peer). It is a std::thread, not
// a QThread: ThreadSanitizer sees it start and end, while QThread starts and joins its threads
// from inside Qt, whose calls the sanitizer is told to ignore, so that every harness variable the
// two threads share would be reported.
#include <QEventLoop>
#include <QMetaObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tavtest {

class EventLoopThread {
 public:
  // body runs on the new thread: it sets up what lives there, then calls RunLoop(), which returns
  // when Stop() is called. The constructor returns once RunLoop started (or body returned).
  explicit EventLoopThread(std::function<void(EventLoopThread&)> body) {
    fThread = std::thread([this, body = std::move(body)] {
      // Made first: sockets and timers that body makes need the thread's event dispatcher.
      QEventLoop loop;
      fOwnLoop = &loop;
      body(*this);
      std::lock_guard<std::mutex> l(fMutex);
      fReady = true;
      fCv.notify_all();
    });
    std::unique_lock<std::mutex> l(fMutex);
    fCv.wait(l, [this] { return fReady; });
  }
  ~EventLoopThread() { Stop(); }
  EventLoopThread(const EventLoopThread&) = delete;
  EventLoopThread& operator=(const EventLoopThread&) = delete;

  // On the thread only.
  void RunLoop() {
    {
      std::lock_guard<std::mutex> l(fMutex);
      fLoop = fOwnLoop;
      fReady = true;
    }
    fCv.notify_all();
    fOwnLoop->exec();
    std::lock_guard<std::mutex> l(fMutex);
    fLoop = nullptr;
  }

  // Ends the loop and joins the thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(fMutex);
      // A quit queued before the loop runs its first round still ends it. By name, so that Qt
      // makes the call's record itself: one made here would cross through Qt's queue unseen.
      if (fLoop) QMetaObject::invokeMethod(fLoop, "quit", Qt::QueuedConnection);
    }
    if (fThread.joinable()) fThread.join();
  }

 private:
  std::mutex fMutex;
  std::condition_variable fCv;
  bool fReady = false;
  QEventLoop* fOwnLoop = nullptr;  // the thread's own
  QEventLoop* fLoop = nullptr;     // the same, once it runs
  std::thread fThread;
};

}  // namespace tavtest
