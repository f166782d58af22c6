#include "platform/gui/jxr_decoder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QInputEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QWindow>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <compare>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/core/library_loader.h"
#include "platform/core/process_start.h"
#include "platform/core/regular_file.h"
#include "platform/jxrdecode/jxr_stream.h"

namespace tav {
namespace {
constexpr std::chrono::seconds kTimeLimit{20};
constexpr const char* kMalformed = "the JPEG XR decoder gave a malformed picture";
constexpr const char* kStopped = "the JPEG XR decode was stopped";

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// One version of one file, as a helper with given limits saw it.
struct FileKey {
  std::string program;
  uint64_t maxBytes;
  long long timeLimitMs;
  dev_t dev;
  ino_t ino;
  off_t size;
  long long mtimeSec, mtimeNsec, ctimeSec, ctimeNsec;
  auto operator<=>(const FileKey&) const = default;
};

// Files the helper crashed on or refused, with the reason. Every strip pass tries an unread file
// again, and a pass of the main thread would wait for the helper each time (a crash can take a
// good part of a second): the same unchanged file fails at once instead. A changed file (a copy
// still growing) gets a new run.
class FailedFiles {
 public:
  bool Find(const FileKey& key, QString* why) {
    std::lock_guard<std::mutex> lock(fMutex);
    const auto it = fReasons.find(key);
    if (it == fReasons.end()) return false;
    if (why) *why = it->second;
    return true;
  }
  void Add(const FileKey& key, const QString& why) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fReasons.size() >= 1000) fReasons.clear();
    fReasons[key] = why;
  }

 private:
  std::mutex fMutex;
  std::map<FileKey, QString> fReasons;
};

FailedFiles& Failures() {
  static FailedFiles files;
  return files;
}

// Why the helper gave no (complete) picture, from the way it ended.
QString HelperFailure(const ChildProcess::ExitStatus& status, const JxrHelper& helper) {
  if (status.stopped) return QString::fromUtf8(kStopped);
  if (status.timedOut)
    return QStringLiteral("the JPEG XR decoder did not finish within %1 s").arg((helper.timeLimit.count() + 999) / 1000);
  if (status.signal != 0)
    return QStringLiteral("damaged JPEG XR file (the decoder crashed with signal %1)").arg(status.signal);
  if (status.exited && status.code != 0) {
    if (const char* text = jxr::ExitText(status.code)) return QString::fromUtf8(text);
    return QStringLiteral("the JPEG XR decoder failed (exit code %1)").arg(status.code);
  }
  return QString::fromUtf8(kMalformed);
}

// A failure that the same file would meet again (a crash or a refusal): not a lack of memory or
// a broken hand-over, and not a time-out, which a helper held up by a busy machine meets on a
// good file.
bool Lasting(const ChildProcess::ExitStatus& status) {
  if (status.timedOut || status.stopped) return false;
  return !(status.exited && (status.code == jxr::kExitNoMemory || status.code == jxr::kExitWrite));
}

// Fails with the way the helper ended, and remembers it for this version of the file.
bool FailEnded(const ChildProcess::ExitStatus& status, const FileKey& key, const JxrHelper& helper, QString* error) {
  const QString why = HelperFailure(status, helper);
  if (Lasting(status)) Failures().Add(key, why);
  return Fail(error, why);
}

// Ends the helper after a read that did not deliver what the header promised.
bool FailRead(ChildProcess& child, ChildProcess::ReadResult r, const FileKey& key, const JxrHelper& helper,
              QString* error) {
  return FailEnded(child.Finish(r != ChildProcess::ReadResult::End), key, helper, error);
}

// Fails on output that breaks the protocol, killing the helper.
bool FailMalformed(ChildProcess& child, const FileKey& key, QString* error) {
  child.Finish(true);
  Failures().Add(key, QString::fromUtf8(kMalformed));
  return Fail(error, QString::fromUtf8(kMalformed));
}

// While the main thread waits for a helper, the user's input is held back and handed on, in its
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

bool DecodeHere(const JxrHelper& helper, const std::string& path, QImage& out, QString* error);

// On the main thread the helper is waited for on a thread of its own while the event loop runs,
// so the windows keep painting and answering (timers and hand-overs of the loading thread are
// served). Keys and clicks wait in the queue until the picture is there, and a close until the
// wait ends: nothing the user does changes the strip under the caller meanwhile. The close of the
// program ends the wait at once (HeldInput).
bool DecodeServingEvents(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  // The worker's end wakes the loop through an eventfd: no Qt object crosses threads.
  const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (done < 0) return DecodeHere(helper, path, out, error);
  QImage image;
  QString why;
  bool ok = false;
  QEventLoop loop;
  QSocketNotifier notifier(done, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  std::atomic<bool> stop{false};
  HeldInput& held = HeldInput::Instance();
  held.Begin(stop);
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    tav::HelperStopScope scope(stop);
    ok = DecodeHere(helper, path, image, &why);
    finished = true;
    const uint64_t one = 1;
    while (::write(done, &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
  loop.exec();
  // Once the application was told to quit, every loop returns at once: the wait serves events
  // all the same.
  while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  notifier.setEnabled(false);
  ::close(done);
  held.End(stop);
  if (!ok) return Fail(error, why);
  out = std::move(image);
  return true;
}

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

JxrHelper DefaultJxrHelper() {
  return {ProgramFile(jxr::kHelperName), kTimeLimit, jxr::kMaxBufferBytes};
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

namespace {
std::mutex gProgramHelperMutex;
std::unique_ptr<JxrHelper> gProgramHelper;
}  // namespace

void SetProgramJxrHelper(const JxrHelper& helper) {
  std::lock_guard<std::mutex> lock(gProgramHelperMutex);
  gProgramHelper = std::make_unique<JxrHelper>(helper);
}

bool DecodeJxrFile(const std::string& path, QImage& out, QString* error) {
  JxrHelper helper;
  {
    std::lock_guard<std::mutex> lock(gProgramHelperMutex);
    if (!gProgramHelper) gProgramHelper = std::make_unique<JxrHelper>(DefaultJxrHelper());
    helper = *gProgramHelper;
  }
  return DecodeJxrFile(helper, path, out, error);
}

bool DecodeJxrFile(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  return OnMainThread() ? DecodeServingEvents(helper, path, out, error) : DecodeHere(helper, path, out, error);
}

namespace {
bool DecodeHere(const JxrHelper& helper, const std::string& path, QImage& out, QString* error) {
  // The helper gets the open descriptor: only a regular file, never a pipe or device, and the
  // file checked is the file decoded.
  FileProblem problem = FileProblem::None;
  const int fd = OpenRegularFile(path, &problem);
  if (fd < 0) return Fail(error, QString::fromUtf8(FileProblemText(problem)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(error, QString::fromUtf8(FileProblemText(FileProblem::Other)));
  const FileKey key{helper.program, helper.maxBytes, static_cast<long long>(helper.timeLimit.count()), st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  QString known;
  if (Failures().Find(key, &known)) return Fail(error, known);
  if (HelperStopAsked()) return Fail(error, QString::fromUtf8(kStopped));

  ChildProcess child;
  if (helper.program.empty() || !child.Start(helper.program, {std::to_string(helper.maxBytes)}, fd, helper.timeLimit))
    return Fail(error, QStringLiteral("the JPEG XR decoder %1 could not be started")
                           .arg(QString::fromUtf8(helper.program.empty() ? jxr::kHelperName : helper.program.c_str())));

  jxr::Header header{};
  ChildProcess::ReadResult r = child.Read(&header, sizeof header);
  if (r != ChildProcess::ReadResult::Ok) return FailRead(child, r, key, helper, error);
  const uint64_t bpp = jxr::BytesPerPixel(header.format);
  if (!jxr::HeaderIsValid(header) || uint64_t(header.width) * header.height * bpp > helper.maxBytes)
    return FailMalformed(child, key, error);
  QImage image(static_cast<int>(header.width), static_cast<int>(header.height),
               header.format == jxr::kRGBA8888 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) {
    child.Finish(true);
    return Fail(error, QString::fromUtf8(jxr::ExitText(jxr::kExitNoMemory)));
  }
  const size_t rowBytes = static_cast<size_t>(header.width * bpp);
  for (int y = 0; y < image.height(); ++y) {
    r = child.Read(image.scanLine(y), rowBytes);
    if (r != ChildProcess::ReadResult::Ok) return FailRead(child, r, key, helper, error);
  }
  // Exactly the picture: anything after it is as wrong as a short picture.
  uint8_t extra = 0;
  r = child.Read(&extra, 1);
  if (r == ChildProcess::ReadResult::Ok) return FailMalformed(child, key, error);
  if (r != ChildProcess::ReadResult::End) return FailRead(child, r, key, helper, error);
  const ChildProcess::ExitStatus status = child.Finish();
  if (!status.exited || status.code != 0) return FailEnded(status, key, helper, error);
  out = std::move(image);
  return true;
}

}  // namespace

}  // namespace tav
