#pragma once
// The window messages the program's threads send to the main form, as Qt events that carry
// the same two parameters. Threads derive from TQtThread to send (synchronously, through the
// hand-over of TThread) or post them to the main form registered here.
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <utility>

#include "platform/core/tthread.h"

namespace tav {

enum ThreadMessage : int {
  UM_UPDATE_CLOSE = 2025,  // update accepted: the program ends
  UM_UPDATE_DONE = 2026,   // update check ended otherwise
  UM_FILE_ADDED = 2034,    // carries the watcher's record of the new file
  UM_FILE_REMOVED = 2044,  // carries the watcher's record of the vanished file
  UM_FILE_CHANGED = 2045,  // carries the watcher's record of a listed file written since
};

class TThreadMessageEvent : public QEvent {
 public:
  TThreadMessageEvent(int msg, intptr_t wParam, intptr_t lParam)
      : QEvent(TypeFor(msg)), fMsg(msg), fWParam(wParam), fLParam(lParam) {}
  int Msg() const { return fMsg; }
  intptr_t WParam() const { return fWParam; }
  intptr_t LParam() const { return fLParam; }

  // Each message number has an event type of its own: QEvent::User + number.
  static QEvent::Type TypeFor(int msg) { return static_cast<QEvent::Type>(QEvent::User + msg); }
  // The event as a thread message, or nullptr.
  static const TThreadMessageEvent* From(const QEvent* e);

 private:
  int fMsg;
  intptr_t fWParam;
  intptr_t fLParam;
};

// A thread message that carries a value of its own (a copy) in place of a pointer parameter.
template <typename V>
class TThreadValueEvent : public TThreadMessageEvent {
 public:
  TThreadValueEvent(int msg, V value) : TThreadMessageEvent(msg, 0, 0), fValue(std::move(value)) {}
  const V& Value() const { return fValue; }
  // The message's value, or nullptr when it carries no V.
  static const V* ValueOf(const TThreadMessageEvent& e) {
    const auto* v = dynamic_cast<const TThreadValueEvent*>(&e);
    return v ? &v->fValue : nullptr;
  }

 private:
  V fValue;
};

// The object that receives the thread messages (the main form); nullptr when none.
void SetMainFormTarget(QObject* target);
QObject* MainFormTarget();

// A program thread that reports to the main form.
class TQtThread : public TThread {
 protected:
  // Delivers the message to the main form on the main thread and waits until it was handled.
  // False (nothing delivered) when the thread is or becomes terminated first, or no form is set.
  bool SendMessageToMain(int msg, intptr_t wParam, intptr_t lParam);
  // The same for an event built by the thread (one that carries a value).
  bool SendEventToMain(TThreadMessageEvent& e);
  // Queues the message for the main form and returns; false when terminated or no form is set.
  // Like a posted window message it arrives later, also after the thread has ended.
  bool PostMessageToMain(int msg, intptr_t wParam, intptr_t lParam);
};

}  // namespace tav
