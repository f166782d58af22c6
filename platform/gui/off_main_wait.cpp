#include "platform/gui/off_main_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace tav {

void RunOffMainServingPaints(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return work();
  // The worker's end wakes the loop through an eventfd: no Qt object crosses threads.
  const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (done < 0) return work();
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    const uint64_t one = 1;
    while (::write(done, &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
  {
    QEventLoop loop;
    QSocketNotifier ended(done, QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    // At least one pass, even when the work has already ended: what was queued meanwhile runs.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  worker.join();
  ::close(done);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tav
