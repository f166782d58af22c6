// The main form's commands: the action list and pop-up menus, the settings dialog, the
// conversion call, the update check, delete, "Show in explorer", full screen and the default
// viewer registration.
#include "app/main_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <functional>

#include "app/about.h"
#include "app/class_rendercache.h"
#include "app/class_stripimages.h"
#include "app/legend.h"
#include "app/main.h"
#include "app/main_commands.h"
#include "app/main_strip.h"
#include "app/main_striplink.h"
#include "app/open_dialog.h"
#include "app/sablemere.h"
#include "app/settings.h"
#include "platform/core/class_errors.h"
#include "platform/core/library_loader.h"
#include "platform/core/message_box.h"
#include "platform/gui/jxr_decoder.h"
#include "platform/gui/off_main_wait.h"
#include "platform/gui/shell.h"
#include "viewer/viewer.h"
#include "viewer/viewpanel.h"

namespace {
// Gathers the panels the splitter functions work on; before the form has a strip, Strip and Model
// are null and those functions skip the strip's work.
StripPanels PanelsOf(TFMain* form) {
  MainStrip* strip = form->Strip();
  return {form->pnLoad, form->lbLoad, form->pbImages, strip ? strip->Strip() : nullptr,
          strip ? strip->Model() : nullptr};
}

// Hands every key event of the application to a function, at each control it travels through
// (a shortcut's press is seen as its override request).
class KeyWatch : public QObject {
 public:
  // The filter is installed on the whole application and is removed by Qt when this object is
  // destroyed with its owner.
  KeyWatch(QObject* owner, std::function<void(const QKeyEvent&)> fn) : QObject(owner), fFn(std::move(fn)) {
    qApp->installEventFilter(this);
  }

 protected:
  // The base result is returned, so no key event is ever consumed here, and the same press reaches
  // fFn once for each object it is delivered to.
  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::ShortcutOverride || t == QEvent::KeyPress || t == QEvent::KeyRelease)
      fFn(*static_cast<QKeyEvent*>(e));
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void(const QKeyEvent&)> fFn;
};

// Runs run behind the input before it, once the key steps it follows have settled; while a
// selection's load is on the stack, after that has returned. Dropped with its context.
void RunSettled(QObject* context, std::function<bool()> settle, std::function<void()> run) {
  // context is held as a QPointer: if it is destroyed before the held input is handed on, run is
  // dropped. While settle returns false, the call re-enters itself after
  // StripKeySteps::kBusyRetryMs, and each retry waits for held input again. For example, a settle
  // that fails twice runs run on the third try, at least two retry delays later. The retry timer
  // is bound to context as well.
  tav::AfterHeldInput([context = QPointer<QObject>(context), settle = std::move(settle), run = std::move(run)] {
    if (!context) return;
    if (!settle()) {
      QTimer::singleShot(StripKeySteps::kBusyRetryMs, context, [context, settle, run] {
        RunSettled(context, settle, run);
      });
      return;
    }
    run();
  });
}

}  // namespace

// A command acts behind the input that came before it: chosen while input is held for a wait, it
// runs once that input has been handed on; key steps still to come are made first, and its rule
// is asked again on the frame they led to.
void MainActions::RunCommand(QAction* action, const std::function<void()>& execute) {
  // The action is this object's child: while it lives, so does this.
  RunSettled(action, [this] { return fForm->SettleInput(); }, [this, action, execute] {
    // The states are recomputed before the check because the selection or picture may have changed
    // while the command waited; a delete chosen for a frame that has since gone is dropped.
    UpdateActions();
    if (action->isEnabled()) execute();
  });
}

// The action is owned by this object, and its trigger never runs execute directly: it always goes
// through RunCommand's settling.
QAction* MainActions::NewAction(const char* caption, const std::function<void()>& execute) {
  auto* a = new QAction(QString::fromUtf8(caption), this);
  QObject::connect(a, &QAction::triggered, this, [this, a, execute] { RunCommand(a, execute); });
  return a;
}

// The object is the form's child, so its actions live as long as the form; actions that NewAction
// makes never run synchronously.
MainActions::MainActions(TFMain* form) : QObject(form), fForm(form) {
  actionOpen = NewAction("Open...", [form] { form->actionOpenExecute(); });
  actionCenter = NewAction("Center", [form] { form->Viewer()->Center(); });
  actionFullSize = NewAction("Full size", [form] { form->Viewer()->FullSize(); });
  actionFit = NewAction("Fit", [form] { form->Viewer()->Fit(); });
  actionCopyImage = NewAction("Copy image", [form] { form->Viewer()->CopyImage(); });
  // Ctrl+C reaches the whole window through the loop at the end of the constructor.
  actionCopyImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  actionShowInExplorer = NewAction("Show in explorer", [form] { form->Viewer()->ShowInExplorer(); });
  actionCreateMonochrome =
      NewAction("Create monochrome DNG direct", [form] { form->Viewer()->CreateMonochromeDirect(); });
  actionCreateMonochromeSettings = NewAction("Create monochrome DNG show settings...",
                                             [form] { form->Viewer()->CreateMonochromeSettings(); });
  actionDelete = NewAction(kDeleteCaption, [form] { form->actionDeleteExecute(); });
  miSettings = NewAction("Settings...", [form] { form->Viewer()->DoSettings(); });
  Togglefullscreen1 = NewAction("Toggle full screen", [this] { ToggleFullScreen(); });
  Togglefullscreen1->setShortcut(QKeySequence(Qt::Key_F11));
  // One change per press: each re-creates the window, and a held key's repeats would pile up.
  Togglefullscreen1->setAutoRepeat(false);
  // Every F11 event of the application goes to FullScreenKey, which marks whether the next toggle
  // comes from a repeated press; the watcher is owned by this object.
  new KeyWatch(this, [this](const QKeyEvent& e) { FullScreenKey(e); });
  // Without the legend dialog the command does nothing; the same holds for About below.
  pmiLegend = NewAction("Legend...", [] {
    if (FLegend) FLegend->exec();
  });
  Update1 = NewAction("Update?", [form] { form->Update1Click(); });
  miAbout = NewAction("About...", [] {
    if (FAbout) FAbout->exec();
  });
  // The close is never queued: asked during a wait, it ends the wait at once, as Alt+F4 does.
  Exit1 = new QAction(QStringLiteral("Exit"), this);
  // Connected directly rather than through NewAction, so neither RunCommand nor the enable rules
  // apply to it.
  connect(Exit1, &QAction::triggered, form, [form] { form->close(); });
  // Shortcuts work in the whole window; each checks its rule before it acts.
  for (QAction* a : {actionCopyImage, Togglefullscreen1}) {
    // Only these two actions carry shortcuts; added to the form, they fire anywhere in the window
    // and not only while a menu is open.
    a->setShortcutContext(Qt::WindowShortcut);
    form->addAction(a);
  }
}

void MainActions::FullScreenKey(const QKeyEvent& e) {
  // Only a bare F11 counts; the keypad modifier is masked out, and any other modifier ends the
  // handling.
  if (e.key() != Qt::Key_F11 || (e.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return;
  if (e.type() == QEvent::ShortcutOverride) {
    // On the override request HeldKey decides whether this is a first press; the repeat mark is
    // the opposite of its answer.
    fFullScreenRepeat = !fFullScreenKey.FirstPress(e.isAutoRepeat(), e.timestamp());
  } else if (e.type() == QEvent::KeyPress) {
    fFullScreenRepeat = false;  // the press went on as a key: the shortcut did not act on it
  } else {
    // A release, repeated or not, goes to HeldKey with its timestamp, so the next press can be
    // judged against it.
    fFullScreenKey.Release(e.isAutoRepeat(), e.timestamp());
  }
}

void MainActions::ToggleFullScreen() {
  // The mark is read and cleared together, so it affects only the one trigger it was set for.
  const bool repeat = fFullScreenRepeat;
  fFullScreenRepeat = false;
  if (!repeat) fForm->SetFullScreenOnOff();
}

void MainActions::BuildMenus(QMenu* pmStrip, QMenu* pmViewer, QMenu* sortMenu) {
  // A null sortMenu is simply left out of the strip menu.
  if (sortMenu) pmStrip->addMenu(sortMenu);
  pmStrip->addSeparator();
  pmStrip->addAction(actionCopyImage);
  pmStrip->addAction(actionShowInExplorer);
  // Both pop-up menus share the same action objects, so one UpdateActions call sets their states
  // in both; the submenu pointers are only set here, which is why HideMonochromeMenus must follow
  // BuildMenus.
  miCreatemonochromeDNG2 = pmStrip->addMenu("Monochrome DNG");
  miCreatemonochromeDNG2->addAction(actionCreateMonochrome);
  miCreatemonochromeDNG2->addAction(actionCreateMonochromeSettings);
  pmStrip->addSeparator();
  pmStrip->addAction(actionDelete);

  pmViewer->addAction(actionOpen);
  pmViewer->addSeparator();
  pmViewer->addAction(actionCenter);
  pmViewer->addAction(actionFullSize);
  pmViewer->addAction(actionFit);
  pmViewer->addSeparator();
  pmViewer->addAction(actionCopyImage);
  pmViewer->addAction(actionShowInExplorer);
  miCreatemonochromeDNG1 = pmViewer->addMenu("Monochrome DNG");
  miCreatemonochromeDNG1->addAction(actionCreateMonochrome);
  miCreatemonochromeDNG1->addAction(actionCreateMonochromeSettings);
  pmViewer->addSeparator();
  pmViewer->addAction(actionDelete);
  pmViewer->addSeparator();
  pmViewer->addAction(miSettings);
  pmViewer->addSeparator();
  pmViewer->addAction(Togglefullscreen1);
  pmViewer->addSeparator();
  pmViewer->addAction(pmiLegend);
  pmViewer->addSeparator();
  pmViewer->addAction(Update1);
  pmViewer->addAction(miAbout);
  pmViewer->addSeparator();
  pmViewer->addAction(Exit1);
  // Each menu refreshes every enabled state and the delete caption just before it is shown.
  for (QMenu* m : {pmStrip, pmViewer}) connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

bool MainActions::eventFilter(QObject* watched, QEvent* e) {
  // Only a release that follows a splitterMoved signal counts, so a plain click on the handle does
  // not relayout the strip.
  if (e->type() == QEvent::MouseButtonRelease && fSplitterDragged) {
    fSplitterDragged = false;
    // The strip's layout at its new height fits the frames' pictures to it as well.
    Splitter1Moved(PanelsOf(fForm));
  }
  // The release is still passed on, so the splitter finishes its drag as usual.
  return QObject::eventFilter(watched, e);
}

void MainActions::HideMonochromeMenus() {
  // Null checks cover a call made before BuildMenus has created the submenus.
  for (QMenu* m : {miCreatemonochromeDNG1, miCreatemonochromeDNG2})
    if (m) m->menuAction()->setVisible(false);
}

void MainActions::InputsChanged() {
  // The first call always updates, since fLastInputs is empty until UpdateActions has run once.
  if (fLastInputs && *fLastInputs == fForm->CommandState()) return;
  UpdateActions();
}

void MainActions::UpdateActions() {
  // The snapshot is stored before the rules run, so InputsChanged compares against exactly the
  // inputs last applied.
  fLastInputs = fForm->CommandState();
  const CommandStates s = UpdateCommands(*fLastInputs);
  // Only the actions with a rule in CommandStates are touched; Open, Settings, full screen,
  // Legend, Update, About and Exit stay enabled.
  actionCenter->setEnabled(s.Center);
  actionFullSize->setEnabled(s.FullSize);
  actionFit->setEnabled(s.Fit);
  actionCopyImage->setEnabled(s.CopyImage);
  actionShowInExplorer->setEnabled(s.ShowInExplorer);
  actionCreateMonochrome->setEnabled(s.CreateMonochrome);
  actionCreateMonochromeSettings->setEnabled(s.CreateMonochromeSettings);
  actionDelete->setEnabled(s.Delete);
  // The caption changes with the drive, for example to kDeleteProhibitedCaption for a frame on a
  // drive that is not fixed.
  actionDelete->setText(QString::fromStdString(s.DeleteCaption));
}

// ---- TFMain: commands ----

void TFMain::BuildCommands() {
  // Order matters: the menus must exist before the monochrome submenus can be hidden, and
  // UpdateActions then sets the initial states.
  Actions = new MainActions(this);
  Actions->BuildMenus(pmStrip, pmViewer, SortMenu());
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    Actions->SplitterDragged();
    Splitter1CanResize(PanelsOf(this));
  });
  // The filter goes on handle 1 because a QSplitter's handle 0 is never shown; with a single
  // widget there is no handle to watch.
  if (Splitter1->count() > 1) Splitter1->handle(1)->installEventFilter(Actions);
  if (!LibraryHandle.Loaded()) Actions->HideMonochromeMenus();
  Actions->UpdateActions();
  // The options are built once by a lambda that is called in place, reading the update addresses
  // from the main ini.
  UpdateChecks.SetOptions([this] {
    UpdateCheckOptions o;
    o.Addresses = ReadUpdateAddresses(MainIni.get());
    return o;
  }());
  if (FAbout) {
    FAbout->lbAbout->setText(AboutText());
    FAbout->lbAbout->adjustSize();
    // The About dialog asks the form whether a check is already running and starts a check through
    // UpdateCheck.
    FAbout->UpdateRunning = [this] { return UpdateRunning; };
    FAbout->OnUpdate = [this] { UpdateCheck(); };
  }
}

CommandInputs TFMain::CommandState() const {
  CommandInputs in;
  // The bitmap test needs both the viewer and its main panel; without either, the viewer counts as
  // empty.
  in.ViewerHasBitmap = fViewer && fViewer->MainPanel() && fViewer->MainPanel()->HasBitmap();
  const SelectedFrameInfo frame = SelectedFrame();
  in.FrameSelected = frame.Present;
  in.ProblemCode = frame.Problem;
  in.FullPath = frame.FullPath;
  in.FileName = frame.FileName;
  in.LibraryLoaded = LibraryHandle.Loaded();
  // EntryBound records only whether the monochrome entry pointer is set, apart from whether the
  // library is loaded.
  in.EntryBound = DoMonochromeEntry != nullptr;
  return in;
}

void TFMain::CommandStatesChanged() {
  if (Actions) Actions->InputsChanged();
}

bool TFMain::CreateMonochromeUpdate(QObject*) { return ::CreateMonochromeUpdate(CommandState()); }

void TFMain::CreateMonochrome(QObject*) {
  // The direct command uses the saved interpolation with red, blue and extra all zero.
  if (LibraryHandle.Loaded() && DoMonochromeEntry) RunMonochrome(Options.Interpolation, 0, 0, 0);
}

void TFMain::CreateMonochromeSettings(QObject*) {
  // Each guard is checked again here, since the command can arrive without the rule; a cancelled
  // dialog converts nothing.
  if (!LibraryHandle.Loaded() || !DoMonochromeEntry || !FSablemere) return;
  if (FSablemere->exec() == QDialog::Accepted)
    RunMonochrome(FSablemere->Interpolation(), FSablemere->Red(), FSablemere->Blue(), 0);
}

void TFMain::RunMonochrome(int interpolation, int red, int blue, int extra) {
  // Without a selected frame nothing is converted and ConversionDone is not called.
  const SelectedFrameInfo frame = SelectedFrame();
  if (!frame.Present) return;
  MonochromeJob job;
  job.FullPath = frame.FullPath;
  job.Folder = frame.Folder;
  job.FileName = frame.FileName;
  job.Interpolation = interpolation;
  job.Red = red;
  job.Blue = blue;
  job.Extra = extra;
  ::RunMonochrome(DoMonochromeEntry, job, {FileCounter, LastConverted(), MainIni.get()});
  // The form's FileCounter is copied into Options after the run, so the stored settings carry the
  // value it has then.
  Options.FileCounter = FileCounter;
  ConversionDone();
}

void TFMain::Settings(QObject*) {
  // Pointers and callbacks are handed to the dialog again on each call, so it always sees the
  // current options and profile list.
  if (!FSettings) return;
  FSettings->Members = &Options;
  FSettings->LibraryLoaded = LibraryHandle.Loaded();
  FSettings->Profiles.clear();
  for (const MonitorProfileEntry& p : fViewer->Profiles())
    FSettings->Profiles.push_back({p.Text, p.Profile ? p.Profile->Name() : std::string()});
  FSettings->DefaultProfileIndex = fViewer->DefaultIndex();
  FSettings->DeleteCache = [this] { DeleteCache(false); };
  FSettings->SetViewerColor = [this](int c) { fViewer->SetColor(c); };
  FSettings->Register = [this] { Register(); };
  FSettings->SetSettingsReload = [this] { SettingsReload = true; };
  // A cancelled dialog leaves everything as it was: nothing is applied and nothing is written.
  if (FSettings->exec() != QDialog::Accepted) return;

  const int profile = FSettings->ApplyTo(Options);
  fViewer->SetSettingsZoom(Options.ZoomStyle);
  Grayscale = Options.ColorProfile == 4;
  fViewer->SetShadow(Options.Shadow);
  fViewer->RefreshImage();
  // A negative index leaves the destination profile unchanged.
  if (profile >= 0) {
    // Only a raw pointer is taken; the profile stays owned by the viewer's list.
    fViewer->ColourTransforms().DestinationProfile = fViewer->Profiles()[profile].Profile.get();
    if (Options.UseDefaultProfile) fViewer->SetDefaultWindowsProfile();
  }
  try {
    // A write error is shown to the user and does not stop the strip reload below.
    WriteTavrolinIni();
  } catch (const EClassError& e) {
    tav::ShowMessageBox("Tavrolin", e.what(), tav::MsgIcon::Error);
  }
  // SettingsReload is set by the dialog's callback while it is open and cleared by
  // SettingsReloadStrip only when the reload succeeds.
  if (SettingsReload) SettingsReloadStrip();
}

void TFMain::ShowImageInExplorer(QObject*) {
  const SelectedFrameInfo frame = SelectedFrame();
  if (!frame.Present) return;
  // Full screen is left first, so the borderless window does not cover the file manager.
  if (FullScreen) SetFullScreenOnOff();
  ::ShowInExplorer(frame.FullPath);
}

void TFMain::SetFullScreenOnOff() { ::SetFullScreenOnOff(this, FullScreen); }

void TFMain::Register() {
  const std::string folder = tav::ExecutableFolder();
  // The name is appended to the folder without a separator; an unknown folder gives an empty path,
  // which RegisterAsDefaultViewer reports as unknown.
  RegisterAsDefaultViewer(folder.empty() ? std::string() : folder + "tavrolin");
}

void TFMain::actionDeleteExecute() {
  const SelectedFrameInfo frame = SelectedFrame();
  if (!frame.Present) return;
  // The strip drops the frame only when the file really went to the trash; a cancel or a failure
  // leaves it in place.
  if (DeleteToTrash(frame.FullPath) == DeleteOutcome::Trashed) FrameDeleted(frame.FullPath);
}

// ---- TFMain: update check ----

void TFMain::tmCheckVersionTimer() {
  // Stopping the timer makes the check a one-shot.
  tmCheckVersion.stop();
  // SilentCheck is true only while this call runs, so only the automatic check is silent; a check
  // started later from the menu or About passes false.
  SilentCheck = true;
  if (Options.AutoCheckUpdate) {
    // UpdateRunning is set only when a check actually starts.
    UpdateRunning = true;
    UpdateChecks.Start(true);
  }
  SilentCheck = false;
}

void TFMain::UpdateCheck() {
  UpdateRunning = true;
  UpdateChecks.Start(SilentCheck);
}

void TFMain::Update1Click() { UpdateCheck(); }

namespace {
// The strip pop-up menu's "Sort" submenu: key items and the direction, checked as the strip is.
QMenu* BuildSortMenu(QWidget* parent, MainStrip& strip) {
  // The groups are children of the menu, so all of it goes with the menu; each group keeps its own
  // checks exclusive.
  auto* menu = new QMenu(QStringLiteral("Sort"), parent);
  auto* keys = new QActionGroup(menu);
  auto* dirs = new QActionGroup(menu);
  // strip is captured by reference in every handler, so it must outlive the menu.
  auto add = [&](QActionGroup* group, const char* caption, std::function<void()> run) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setCheckable(true);
    group->addAction(a);
    // Like every command: the strip is not sorted under a wait or a selection's load.
    QObject::connect(a, &QAction::triggered, menu, [&strip, menu, run] {
      // The sort waits on the strip's own key steps rather than the form's input, and it is
      // dropped if the menu is destroyed first.
      RunSettled(menu, [&strip] { return strip.SettleKeys(); }, run);
    });
    return a;
  };
  QAction* created = add(keys, "Creation time", [&strip] { strip.pmiSortCreationTimeClick(); });
  QAction* written = add(keys, "Last write time", [&strip] { strip.pmiSortLastWriteTimeClick(); });
  QAction* name = add(keys, "Name", [&strip] { strip.pmiSortNameClick(); });
  menu->addSeparator();
  QAction* up = add(dirs, "Ascending", [&strip] { strip.pmiAscendingClick(); });
  QAction* down = add(dirs, "Descending", [&strip] { strip.pmiDescendingClick(); });
  // These defaults hold only until the menu is first opened.
  created->setChecked(true);
  up->setChecked(true);
  // The checks follow the strip's state (ReadIni's settings, a reload) each time it opens.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [&strip, created, written, name, up, down] {
    // Keys 1, 2 and 3 check creation time, last write time and name; any other value leaves all
    // three unchecked. For example, key 2 checks only "Last write time".
    const int key = strip.CheckedSortKey();
    created->setChecked(key == 1);
    written->setChecked(key == 2);
    name->setChecked(key == 3);
    up->setChecked(strip.AscendingChecked());
    down->setChecked(!strip.AscendingChecked());
  });
  return menu;
}

// The open dialog; empty when cancelled.
std::string ChooseImageToOpen(QWidget* parent, const std::string& folder) {
  TFOpenImage dialog(parent, folder);
  // A cancel or an empty selection gives an empty string, and only the first selected file is
  // used.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // encodeName turns the path into the local 8-bit file-name encoding.
  return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}
}  // namespace

// ---- TFMain: what the commands ask of the strip ----

void TFMain::actionOpenExecute() {
  const std::string path = ChooseImageToOpen(this, StartFolder());
  // The empty path of a cancelled dialog opens nothing.
  if (!path.empty()) fStrip->OpenFile(path);
}

TFMain::SelectedFrameInfo TFMain::SelectedFrame() const {
  SelectedFrameInfo f;
  // No strip, no model or no selection each gives the default info, with Present false and empty
  // paths.
  const StripImage* frame = fStrip && fStrip->Model() ? fStrip->Model()->GetSelectedStripImage() : nullptr;
  if (!frame) return f;
  f.Present = true;
  f.FullPath = frame->FullPath;
  f.Folder = frame->Folder;
  f.FileName = frame->FileName;
  f.Problem = frame->Problem;
  return f;
}

// fStrip is dereferenced, so the strip must exist before BuildCommands runs.
QMenu* TFMain::SortMenu() { return BuildSortMenu(this, *fStrip); }

void TFMain::ConversionDone() {}

// oldestHalf is passed through with the cache folder; the settings dialog's callback passes false.
void TFMain::DeleteCache(bool oldestHalf) { ::DeleteCache(CacheFolder, oldestHalf); }

void TFMain::SettingsReloadStrip() {
  // The flag stays set after a failed reload, so the next accepted settings try the reload again.
  if (fStrip->Reload()) SettingsReload = false;
}

// Only the strip is told; the file has already gone to the trash.
void TFMain::FrameDeleted(const std::string& fullPath) { fStrip->FrameDeleted(fullPath); }
