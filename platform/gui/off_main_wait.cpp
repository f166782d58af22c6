#include "platform/gui/off_main_wait.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/core/process_start.h"

namespace tav {
namespace {
// While the main thread waits for work on another thread (a helper's decode, a picture's), the user's input is held back and handed on, in its
// order, once no wait runs any more, and so is a request to close a window: the callers' frames
// are still on the stack. (Qt's own way to hold input back holds the window manager's close with
// it.) A close that ends the program (a window of its own, not a dialog or a tool window) stops
// the waits at once, and from then on until it is made all input is dropped, so that nothing
// opens after it.
class HeldInput : public QObject {
 public:
  static HeldInput& Instance() {
    if (!gSelf) gSelf = new HeldInput(QCoreApplication::instance());
    return *gSelf;
  }
  static bool EndingNow() { return gSelf && gSelf->fEnding; }
  static bool Holding() { return gSelf && !gSelf->fWaits.empty(); }
  // A wait begins; stop holds once a close that ends the program has been asked.
  void Begin(std::atomic<bool>& stop) {
    if (fWaits.empty() && !fHeld) QCoreApplication::instance()->installEventFilter(this);
    fWaits.push_back(&stop);
    if (fEnding) stop = true;
  }
  // Runs fn now, or, while input is held back, behind what is held so far.
  void After(std::function<void()> fn) {
    if (fEnding) return;
    // While what was held is handed on, it runs in its place.
    if (fWaits.empty() && (!fHeld || fHandingOn)) {
      fn();
      return;
    }
    fInput.push_back({nullptr, nullptr, std::move(fn)});
  }
  void End(std::atomic<bool>& stop) {
    fWaits.erase(std::remove(fWaits.begin(), fWaits.end(), &stop), fWaits.end());
    if (!fWaits.empty() || fHandingOn) return;
    if (fInput.empty() && fCloses.empty()) {
      QCoreApplication::instance()->removeEventFilter(this);
      fHeld = false;
      return;
    }
    fHeld = true;
    QMetaObject::invokeMethod(this, [this] { HandOn(); }, Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (fWaits.empty() && !fHeld) return false;
    if (e->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      if (fWaits.empty()) return false;  // handed on
      auto* w = static_cast<QWidget*>(watched);
      if (std::find(fCloses.begin(), fCloses.end(), w) == fCloses.end()) fCloses.push_back(w);
      if (!w->parentWidget() && w->windowType() == Qt::Window) {
        fEnding = true;
        fInput.clear();
        for (std::atomic<bool>* stop : fWaits) *stop = true;
      }
      e->ignore();
      return true;
    }
    // A shortcut would run its command under the caller (or after the close); handed on, its key
    // runs it then.
    if (e->type() == QEvent::ShortcutOverride && (fEnding || !fWaits.empty())) {
      e->accept();
      return true;
    }
    const bool input = dynamic_cast<const QInputEvent*>(e) || e->type() == QEvent::Leave;
    if (fEnding) return input;
    // Until what is held has been handed on, new input comes behind it; while it is handed on
    // (a message it opens is answered meanwhile) it comes at once.
    if (fWaits.empty() && fHandingOn) return false;
    if (!input || !watched->isWindowType() || !e->spontaneous()) return false;
    if (!fWaits.empty() && !PressHeld() && AnswersMenus(e)) return false;
    fInput.push_back({static_cast<QWindow*>(watched), std::unique_ptr<QEvent>(e->clone()), {}});
    return true;
  }

 private:
  using QObject::QObject;
  struct Input {
    QPointer<QWindow> window;
    std::unique_ptr<QEvent> event;
    std::function<void()> call;  // a command chosen meanwhile, in place of an event
  };
  // Held input that acts (a release or a move only ends or follows what came before it).
  bool PressHeld() const {
    for (const Input& in : fInput) {
      if (!in.event) return true;
      switch (in.event->type()) {
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Enter:
        case QEvent::Leave:
          continue;
        default:
          return true;
      }
    }
    return false;
  }
  // With no press held yet, the keyboard's menu request and the keys and clicks inside an open
  // menu are served during the wait: a menu changes nothing under the caller, and what is chosen
  // from it runs behind the wait (After), or, for the program's close, ends it at once.
  static bool AnswersMenus(const QEvent* e) {
    if (e->type() == QEvent::ContextMenu) return static_cast<const QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Mouse;
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      // The menu key comes as a key and then as the request.
      const auto* k = static_cast<const QKeyEvent*>(e);
      if (k->key() == Qt::Key_Menu) return true;
      if (k->key() == Qt::Key_F10 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) return true;
    }
    const QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return false;
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) return true;
    if (const auto* m = dynamic_cast<const QSinglePointEvent*>(e)) {
      // Only inside a menu: a click elsewhere closes it and may reach the control beneath.
      const QPoint at = m->globalPosition().toPoint();
      for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Popup) && w->frameGeometry().contains(at)) return true;
    }
    return false;
  }
  // Wheel steps as the window system gives them: a synthetic one would reach only the control
  // under the pointer, not the one that scrolls or zooms for it.
  static void Deliver(QWindow* window, QEvent* e) {
    if (e->type() == QEvent::Wheel && e->spontaneous()) QCoreApplication::instance()->notify(window, e);
    else QCoreApplication::sendEvent(window, e);
  }
  void HandOn() {
    if (!fWaits.empty() || fHandingOn) return;  // the end of that wait hands them on
    fHandingOn = true;
    // A wait that an event starts holds what comes meanwhile behind what is still here.
    while (!fInput.empty() && !fEnding) {
      Input next = std::move(fInput.front());
      fInput.pop_front();
      if (next.call) next.call();
      else if (next.window) Deliver(next.window, next.event.get());
    }
    fInput.clear();
    const std::vector<QPointer<QWidget>> closes = std::move(fCloses);
    fCloses.clear();
    fEnding = false;
    fHeld = false;
    fHandingOn = false;
    QCoreApplication::instance()->removeEventFilter(this);
    for (const QPointer<QWidget>& w : closes)
      if (w) w->close();
  }

  static inline QPointer<HeldInput> gSelf;
  std::vector<std::atomic<bool>*> fWaits;  // the waits running, nested
  std::deque<Input> fInput;
  std::vector<QPointer<QWidget>> fCloses;
  bool fEnding = false;
  bool fHeld = false;  // no wait runs, and what was held is still to be handed on
  bool fHandingOn = false;
};

}  // namespace

void RunOffMainServingPaints(const std::function<void()>& work) {
  if (!OnMainThread()) return work();
  // The worker's end wakes the loop through an eventfd: no Qt object crosses threads.
  const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (done < 0) return work();
  std::exception_ptr failure;
  std::atomic<bool> stop{false}, finished{false};
  HeldInput& held = HeldInput::Instance();
  held.Begin(stop);
  std::thread worker([&] {
    // The program's close stops a helper the work runs.
    HelperStopScope scope(stop);
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
    const uint64_t one = 1;
    while (::write(done, &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
  {
    QEventLoop loop;
    QSocketNotifier ended(done, QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
    // Once the application was told to quit, every loop returns at once: the wait serves events
    // all the same.
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ended.setEnabled(false);
  }
  worker.join();
  ::close(done);
  held.End(stop);
  if (failure) std::rethrow_exception(failure);
}

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool ProgramCloseHeld() { return OnMainThread() && HeldInput::EndingNow(); }

bool InputHeldBack() { return OnMainThread() && HeldInput::Holding(); }

void AfterHeldInput(std::function<void()> fn) {
  if (!OnMainThread() || !QCoreApplication::instance()) {
    fn();
    return;
  }
  HeldInput::Instance().After(std::move(fn));
}

}  // namespace tav
