#include "platform/gui/thread_messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <mutex>

#include "platform/core/message_box.h"

namespace tav {
namespace {
std::mutex gTargetMutex;
QPointer<QObject> gTarget;
}  // namespace

const TThreadMessageEvent* TThreadMessageEvent::From(const QEvent* e) {
  if (!e) return nullptr;
  for (int msg : {UM_UPDATE_CLOSE, UM_UPDATE_DONE, UM_FILE_ADDED, UM_FILE_REMOVED, UM_FILE_CHANGED})
    if (e->type() == TypeFor(msg)) return static_cast<const TThreadMessageEvent*>(e);
  return nullptr;
}

void SetMainFormTarget(QObject* target) {
  std::lock_guard<std::mutex> lock(gTargetMutex);
  gTarget = target;
}

QObject* MainFormTarget() {
  std::lock_guard<std::mutex> lock(gTargetMutex);
  return gTarget.data();
}

bool TQtThread::SendMessageToMain(int msg, intptr_t wParam, intptr_t lParam) {
  TThreadMessageEvent e(msg, wParam, lParam);
  return SendEventToMain(e);
}

bool TQtThread::SendEventToMain(TThreadMessageEvent& e) {
  bool delivered = false;
  const bool ran = Synchronize([&] {
    // On the main thread: the form cannot go away while this runs.
    if (QObject* target = MainFormTarget()) {
      // As with a window message, a handler's exception ends on the main thread in the standard
      // dialog; the sending thread goes on.
      try {
        QCoreApplication::sendEvent(target, &e);
      } catch (...) {
        ShowApplicationException(std::current_exception());
      }
      delivered = true;
    }
  });
  return ran && delivered;
}

bool TQtThread::PostMessageToMain(int msg, intptr_t wParam, intptr_t lParam) {
  if (!MainFormTarget()) return false;
  // Delivered through the main thread's hand-over queue; the form is looked up again there, so
  // a message that outlives its form is dropped instead of reaching freed memory.
  return Queue([msg, wParam, lParam] {
    if (QObject* target = MainFormTarget()) {
      TThreadMessageEvent e(msg, wParam, lParam);
      QCoreApplication::sendEvent(target, &e);
    }
  });
}

}  // namespace tav
