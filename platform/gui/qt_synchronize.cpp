/*
 * An eventfd watched by an application-owned dispatcher carries wake-ups from workers to the main
 * thread. The main thread drains the counter and runs CheckSynchronize. gInstalled keeps a second
 * eventfd from being made and is cleared when the dispatcher is destroyed.
 */
#include "platform/gui/qt_synchronize.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/core/tthread.h"

namespace tav {
namespace {
// Worker threads wake the main thread through an eventfd watched by the event loop: nothing but
// the descriptor is shared, so no Qt object crosses threads.
std::atomic<int> gWakeFd{-1};

void WakeUp() {
  const int fd = gWakeFd.load();
  // Before installation, or after the dispatcher is gone, a wake-up is dropped.
  if (fd < 0) return;
  const uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

class Dispatcher : public QObject {
 public:
  Dispatcher(int fd, QObject* parent) : QObject(parent), fFd(fd), fNotifier(fd, QSocketNotifier::Read, this) {
    connect(&fNotifier, &QSocketNotifier::activated, this, [this] {
      uint64_t count = 0;
      // One read resets the counter, so several wake-ups run CheckSynchronize once.
      while (::read(fFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      CheckSynchronize();
    });
  }
  ~Dispatcher() override {
    SetSynchronizeWakeUp(nullptr);
    gWakeFd.store(-1);
    fNotifier.setEnabled(false);
    ::close(fFd);
  }

 private:
  int fFd;
  QSocketNotifier fNotifier;
};

std::atomic<bool> gInstalled{false};
}  // namespace

void InstallSynchronizeDispatcher() {
  if (!QCoreApplication::instance()) return;
  if (!gInstalled.exchange(true)) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
      // Reset so that a later call can try again.
      gInstalled.store(false);
      return;
    }
    auto* d = new Dispatcher(fd, QCoreApplication::instance());
    QObject::connect(d, &QObject::destroyed, [] { gInstalled.store(false); });
    gWakeFd.store(fd);
  }
  // Runs on every call, so a repeated call registers the wake-up again.
  SetSynchronizeWakeUp(&WakeUp);
}

}  // namespace tav
