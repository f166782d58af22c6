#include "app/main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <filesystem>
#include <system_error>

#include "app/class_notifydir.h"
#include "app/main_datafolder.h"
#include "app/main_strip.h"
#include "app/main_striplink.h"
#include "app/class_scrollboxscroll.h"
#include "dng/class_dngconvert.h"
#include "platform/core/class_errors.h"
#include "platform/core/message_box.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/image_orientation.h"
#include "platform/gui/jxr_decoder.h"
#include "platform/gui/off_main_wait.h"
#include "platform/gui/tjpegimage.h"
#include "dng/render_divisor.h"
#include "platform/gui/thread_messages.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewpanel.h"
#include "viewer/viewer.h"

TFMain* FMain = nullptr;

namespace {
constexpr int kStartFolderListReserve = 5000;
const QColor kSilver(192, 192, 192);

void SetBackground(QWidget* w, const QColor& c) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
}

// Window placement keys (section System): where the window was at the last close.
constexpr const char* kPlacementSection = "System";

// A relative start name is taken from the current folder now, so that the start folder is a
// real folder for the listing and the watcher. Leading "./" steps are dropped.
std::string AbsoluteStartPath(std::string path) {
  if (path.empty() || path[0] == '/') return path;
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, path.find_first_not_of('/', 2));
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return path;
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

class StripPlacer : public QObject {
 public:
  StripPlacer(QWidget* strip, QWidget* panel, QWidget* load) : QObject(panel), fStrip(strip), fPanel(panel), fLoad(load) {
    panel->installEventFilter(this);
    Place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fPanel && e->type() == QEvent::Resize) Place();
    return false;
  }
  void Place() {
    fStrip->setGeometry(8, 0, std::max(0, fPanel->width() - 16), fPanel->height());
    if (fLoad && fLoad->isVisible()) fLoad->raise();
  }

 private:
  QWidget* fStrip;
  QWidget* fPanel;
  QWidget* fLoad;
};
// Keeps the strip scroll box over the strip panel (left 8, the panel's height), under the
// loading panel.
void PlaceStripInPanel(QWidget* strip, QWidget* panel, QWidget* loadPanel) {
  new StripPlacer(strip, panel, loadPanel);
  strip->show();
  if (loadPanel) loadPanel->raise();
}
}  // namespace

TFMain::TFMain(QWidget* owner) : QWidget(owner) {
  setWindowTitle(QStringLiteral("Tavrolin"));
  QFont f(QStringLiteral("Trebuchet MS"));
  f.setPointSize(8);
  setFont(f);
  resize(746, 470);
  BuildControls();
  fConverter = std::make_unique<DNGConvert>();
  CreateStrip();
  pnLoad->raise();
  UpdateRunning = false;
  if (FolderList().capacity() < kStartFolderListReserve) FolderList().reserve(kStartFolderListReserve);
  // The conversion library only from the program's own folder, by absolute path.
  if (LibraryHandle.LoadBesideProgram()) DoMonochromeEntry = LibraryHandle.Entry();
  tmPaintStrip.setInterval(200);
  tmPaintStrip.setSingleShot(true);
  connect(&tmPaintStrip, &QTimer::timeout, this, [this] { tmPaintStripTimer(); });
  tmCheckVersion.setInterval(500);
  tmCheckVersion.setSingleShot(true);
  connect(&tmCheckVersion, &QTimer::timeout, this, [this] { tmCheckVersionTimer(); });
  tav::SetMainFormTarget(this);
  // The menu key and Shift+F10 reach whichever control has the focus, or none: seen here first.
  qApp->installEventFilter(this);
}

TFMain::~TFMain() {
  qApp->removeEventFilter(this);
  tmPaintStrip.stop();
  tmCheckVersion.stop();
  // No object a thread may use is freed while that thread runs.
  StopThreads();
  tav::SetMainFormTarget(nullptr);
  fStrip.reset();
  fViewer.reset();
  MainIni.reset();
  RejectedIni.reset();
  fConverter.reset();
}

void TFMain::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setHandleWidth(3);
  Splitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: #a4a4a4; }"));
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setOpaqueResize(true);
  layout->addWidget(Splitter1);
  pnMain = new QWidget(Splitter1);
  auto* mainLayout = new QVBoxLayout(pnMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  pnStrip = new QWidget(Splitter1);
  SetBackground(pnStrip, kSilver);
  pnStrip->setMinimumHeight(kStripMinHeight);
  pnStrip->setMaximumHeight(kStripMaxHeight);
  Splitter1->addWidget(pnMain);
  Splitter1->addWidget(pnStrip);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({392, 78});
  // The loading panel covers the strip until a folder is loaded.
  pnLoad = new QWidget(pnStrip);
  SetBackground(pnLoad, kSilver);
  auto* loadLayout = new QVBoxLayout(pnLoad);
  loadLayout->setContentsMargins(0, 0, 0, 0);
  lbLoad = new QLabel(QStringLiteral("Loading images from folder(s)..."), pnLoad);
  lbLoad->setAlignment(Qt::AlignCenter);
  loadLayout->addWidget(lbLoad, 1);
  pbImages = new QProgressBar(pnLoad);
  pbImages->setFixedHeight(5);
  pbImages->setTextVisible(false);
  pbImages->hide();
  loadLayout->addWidget(pbImages);
  auto* stripLayout = new QVBoxLayout(pnStrip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  stripLayout->addWidget(pnLoad);
  pmStrip = new QMenu(this);
  pmViewer = new QMenu(this);
}

int TFMain::StripHeight() const { return pnStrip ? pnStrip->height() : fControls.StripHeight; }

void TFMain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!fStarted) FormShow();
}

void TFMain::FormShow() {
  if (fStarted) return;
  fStarted = true;
  // Data folder: Tavrolin.ini, a fresh RejectedCameraString.ini and the render cache.
  DataFolderSetup setup = DataFolderBaseSet ? SetUpDataFolder(DataFolderBase, CacheFolderBase)
                                            : SetUpDataFolder(GetIniDataFolder(), GetCacheBaseFolder());
  DataFolder = setup.DataFolder;
  CacheFolder = setup.CacheFolder;
  MainIni = std::move(setup.MainIni);
  RejectedIni = std::move(setup.RejectedIni);
  // Command line: the first argument after the program name is the start file.
  std::vector<std::string> args = CommandLine;
  if (args.empty())
    for (const QString& a : QCoreApplication::arguments()) args.push_back(QFile::encodeName(a).toStdString());
  if (args.size() > 1) StartFile() = AbsoluteStartPath(args[1]);
  CreateViewer();
  ReadIni();
  fViewer->SetShadow(Options.Shadow);
  Grayscale = Options.ColorProfile == 4;
  fViewer->SetColor(Options.BackgroundColor);
  fStrip->SetStartFile(StartFile());
  tmCheckVersion.start();
  SettingsReload = false;
  // Cache housekeeping, the strip model and tmPaintStrip.
  fStrip->FormShowStrip();
  BuildCommands();
}

void TFMain::CreateViewer() {
  fViewer = std::make_unique<TFViewer>(pnMain);
  fViewer->ShowSettingsGroup = true;
  fViewer->ShowCursorPositionGroup = true;
  fViewer->Initialize();
  pnMain->layout()->addWidget(fViewer.get());
  fViewer->OnViewerMouseEnter = [this](QObject* s) { viewerMouseEnter(s); };
  fViewer->OnSettings = [this](QObject* s) { Settings(s); };
  fViewer->OnZoomChanged = [this](QObject* s) { ZoomChanged(s); };
  fViewer->OnPositionChanged = [this](QObject* s) { PositionChanged(s); };
  fViewer->OnShowInExplorer = [this](QObject* s) { ShowImageInExplorer(s); };
  fViewer->OnCreateMonochrome = [this](QObject* s) { CreateMonochrome(s); };
  fViewer->OnCreateMonochromeSettings = [this](QObject* s) { CreateMonochromeSettings(s); };
  fViewer->OnCreateMonochromeUpdate = [this](QObject* s) { CreateMonochromeUpdate(s); };
  fViewer->SetPopupMenu(pmViewer);
  fViewer->Indicator()->show();
  fViewer->SetBarColor(kSilver);
  fViewer->show();
  lbLoad->hide();
}

// ---- settings ----

void TFMain::ReadIni() {
  if (MainIni) {
    ::ReadIni(*MainIni, Options, fControls);
    FileCounter = Options.FileCounter;
  }
  // Without a data folder the members keep their cleared values.
  fViewer->ZoomBar()->SetPosition(fControls.ZoomPosition);
  Splitter1->setSizes({std::max(0, height() - ClampStripHeight(fControls.StripHeight)),
                       ClampStripHeight(fControls.StripHeight)});
  if (Options.UseDefaultProfile)
    fViewer->SetDefaultWindowsProfile();
  else
    fViewer->SetSelectedProfile(Options.Profile);
  RestoreWindowPlacement();
}

void TFMain::WriteTavrolinIni() {
  if (!MainIni) return;
  SettingsControls controls = fControls;
  controls.ZoomPosition = fViewer ? fViewer->ZoomBar()->Position() : fControls.ZoomPosition;
  controls.StripHeight = StripHeight();
  // The settings and the window's place in one rewrite of the file.
  TIniFile::Batch batch(*MainIni);
  ::WriteTavrolinIni(*MainIni, Options, controls);
  SaveWindowPlacement();
  batch.Commit();
}

void TFMain::WriteRejectedIni() {
  if (RejectedIni) ::WriteRejectedIni(*RejectedIni, std::string());
}

void TFMain::RestoreWindowPlacement() {
  if (!MainIni) return;
  const int w = MainIni->ReadInteger(kPlacementSection, "WindowWidth", 0);
  const int h = MainIni->ReadInteger(kPlacementSection, "WindowHeight", 0);
  if (w <= 100 || h <= 100) return;  // never placed: the window stays as the program opened it
  const QRect r(MainIni->ReadInteger(kPlacementSection, "WindowLeft", 0),
                MainIni->ReadInteger(kPlacementSection, "WindowTop", 0), w, h);
  // A window that would open off every screen keeps the place the window system gave it.
  if (!QGuiApplication::screenAt(r.center())) return;
  const bool maximized = MainIni->ReadBool(kPlacementSection, "WindowMaximized", true);
  // The normal place first, so that leaving the maximised state returns to it.
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
  setGeometry(r);
  if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
  // A saved place may put the title bar above the screen, where it cannot be dragged: once the
  // window manager has framed the window, its frame is brought inside the area.
  auto* check = new QTimer(this);
  auto tries = std::make_shared<int>(0);
  connect(check, &QTimer::timeout, this, [this, check, tries] {
    const QWindow* own = windowHandle();
    const bool framed = own && isVisible() && !own->frameMargins().isNull();
    if (!framed && ++*tries < 40) return;
    check->deleteLater();
    if (!framed || isMaximized() || isFullScreen() || !screen()) return;
    const QPoint to = TitleBarInside(frameGeometry(), screen()->availableGeometry());
    if (to != frameGeometry().topLeft()) move(to);
  });
  check->start(50);
}

QPoint TitleBarInside(const QRect& frame, const QRect& area) {
  QPoint to = frame.topLeft();
  if (area.isEmpty()) return to;
  // The top edge in the area, and at least a handful of the title bar left and right of it.
  constexpr int kReach = 100;
  to.setY(std::clamp(to.y(), area.top(), std::max(area.top(), area.y() + area.height() - kReach)));
  to.setX(std::clamp(to.x(), area.left() - std::max(0, frame.width() - kReach), std::max(area.left(), area.x() + area.width() - kReach)));
  return to;
}

void TFMain::SaveWindowPlacement() {
  const QRect r = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  MainIni->WriteInteger(kPlacementSection, "WindowLeft", r.left());
  MainIni->WriteInteger(kPlacementSection, "WindowTop", r.top());
  MainIni->WriteInteger(kPlacementSection, "WindowWidth", r.width());
  MainIni->WriteInteger(kPlacementSection, "WindowHeight", r.height());
  MainIni->WriteBool(kPlacementSection, "WindowMaximized", isMaximized() || isFullScreen());
}

// ---- close ----

void TFMain::closeEvent(QCloseEvent* e) {
  FormClose();
  e->accept();
  fClosed = true;
}

void TFMain::FormClose() {
  StopThreads();
  try {
    WriteTavrolinIni();
    WriteRejectedIni();
  } catch (const EIniFileException& ex) {
    tav::ShowMessageBox("Tavrolin", ex.what(), tav::MsgIcon::Error);
  }
}

void TFMain::StopThreads() {
  // The loading thread first: it replaces the watcher when it ends.
  if (fStrip) fStrip->StopLoadingThread();
  UpdateChecks.Stop();
  if (fStrip) fStrip->StopWatcher();
}

// ---- thread messages ----

bool TFMain::event(QEvent* e) {
  if (const tav::TThreadMessageEvent* m = tav::TThreadMessageEvent::From(e)) {
    WndProc(*m);
    return true;
  }
  return QWidget::event(e);
}

void TFMain::WndProc(const tav::TThreadMessageEvent& message) {
  switch (message.Msg()) {
    case tav::UM_UPDATE_CLOSE:
      // The update was accepted: end without the close handling, so no ini file is written.
      QThread::msleep(static_cast<unsigned long>(UpdateCloseDelayMs));
      fEndedByUpdate = true;
      QCoreApplication::exit(0);
      break;
    case tav::UM_UPDATE_DONE:
      if (UpdateChecks.Done(message.WParam())) UpdateRunning = false;
      break;
    case tav::UM_FILE_ADDED:
      if (const FileAndPath* record = FileReportEvent::ValueOf(message)) FileAdded(*record);
      break;
    case tav::UM_FILE_REMOVED:
      if (const FileAndPath* record = FileReportEvent::ValueOf(message)) FileRemoved(*record);
      break;
    case tav::UM_FILE_CHANGED:
      if (const FileAndPath* record = FileReportEvent::ValueOf(message)) FileChanged(*record);
      break;
    default:
      break;
  }
}

// ---- viewer callbacks ----

void TFMain::viewerMouseEnter(QObject*) {}
void TFMain::ZoomChanged(QObject*) {}
void TFMain::PositionChanged(QObject*) {}

// ---- strip ----

void TFMain::CreateStrip() {
  fStripLink = std::make_unique<TFMainStripLink>(*this);
  fStrip = std::make_unique<MainStrip>(fStripLink.get(), pnStrip, &tmPaintStrip);
  TScrollBoxScroll* box = fStrip->Strip();
  PlaceStripInPanel(box, pnStrip, pnLoad);
  box->OnContextMenu = [this](QPoint global) { pmStrip->popup(global); };
  box->OnError = [this](const std::string& text) {
    // A read cut short by the close says nothing.
    if (!fClosed && !tav::ProgramCloseHeld()) tav::ShowMessageBox("Tavrolin", text, tav::MsgIcon::Error);
  };
}

std::string& TFMain::StartFile() const { return fStrip->StartFile; }
std::string& TFMain::StartFolder() const { return fStrip->StartFolder; }
FileAndPathList& TFMain::FolderList() const { return fStrip->FolderList; }
std::string& TFMain::LastConverted() const { return fStrip->LastConverted; }
TNotifyDirThread* TFMain::NotifyDirThread() const { return fStrip ? fStrip->Watcher() : nullptr; }

void TFMain::tmPaintStripTimer() {
  fStrip->tmPaintStripTimer();
  unsetCursor();
}

void TFMain::keyPressEvent(QKeyEvent* e) {
  // Left and Right step through the strip; once the strip exists every key stops here.
  if (fStrip && fStrip->FormKeyDown(e->key(), e->isAutoRepeat(), e->timestamp())) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TFMain::eventFilter(QObject* watched, QEvent* e) {
  const QWidget* w = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
  const bool own = w && w->window() == this;
  const bool ownMenu = OwnMenu(w);
  // Once closed, input still queued opens nothing and runs no shortcut: the program is ending.
  if (fClosed && (own || ownMenu) && dynamic_cast<const QInputEvent*>(e)) {
    e->accept();
    return true;
  }
  // Input comes in its order: key steps that still wait are made before any other input of this
  // window acts (a command key, a click, a wheel step, the menu).
  // (Not under a wait: what passes then is a menu, and its command comes after the wait.)
  if ((own || ownMenu) && fStrip && FollowsKeySteps(e) && fStrip->KeysPending() && !tav::InputHeldBack())
    fStrip->SettleKeys();
  // A menu left with the keys keeps the focus once hidden, and no key of this window would
  // arrive any more: the form takes it back.
  if (e->type() == QEvent::Hide && ownMenu) QTimer::singleShot(0, this, [this] { TakeFocusBack(); });
  bool menuKey = false;
  if (e->type() == QEvent::ContextMenu) {
    menuKey = static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Mouse;
  } else if (e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    menuKey = k->key() == Qt::Key_F10 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier &&
              !k->isAutoRepeat();
  }
  // Only for this window's own controls (or a menu of its own that still holds the focus once
  // hidden); an open menu or dialog takes its keys itself.
  if (menuKey && (own || (ownMenu && !w->isVisible()))) {
    e->accept();
    KeyboardMenu();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

bool TFMain::SettleInput() { return !fStrip || fStrip->SettleKeys(); }

bool TFMain::FollowsKeySteps(const QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(e)->key();
      return key != Qt::Key_Left && key != Qt::Key_Right;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

bool TFMain::OwnMenu(const QObject* o) const {
  const QWidget* w = qobject_cast<const QMenu*>(o);
  while (qobject_cast<const QMenu*>(w)) w = w->parentWidget();
  return w && w->window() == this;
}

void TFMain::TakeFocusBack() {
  const QWidget* focus = QApplication::focusWidget();
  if (!fClosed && isActiveWindow() && focus && !focus->isVisible()) setFocus(Qt::PopupFocusReason);
}

void TFMain::KeyboardMenu() {
  const QPoint pointer = QCursor::pos();
  auto over = [&pointer](const QWidget* w) {
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(pointer));
  };
  if (over(pnStrip)) {
    pmStrip->popup(pointer);
    return;
  }
  // At the pointer over the viewer, else in the middle of the view.
  if (!fViewer) return;
  fViewer->PopupMenuAt(over(fViewer.get()) ? pointer : fViewer->mapToGlobal(fViewer->ViewCentre()));
}

void TFMain::keyReleaseEvent(QKeyEvent* e) {
  // The release of a held Left or Right lets the selection land.
  if (fStrip) fStrip->FormKeyUp(e->key(), e->isAutoRepeat(), e->timestamp());
  QWidget::keyReleaseEvent(e);
}

void TFMain::FileAdded(const FileAndPath& record) { fStrip->FileAdded(record); }
void TFMain::FileRemoved(const FileAndPath& record) { fStrip->FileRemoved(record); }
void TFMain::FileChanged(const FileAndPath& record) { fStrip->FileChanged(record); }

// ---- commands ----

// Commands, settings dialog, conversion and update check: main_actions.cpp.
