// The main form's start-up, thread messages and close, on a temporary data folder.
#include "app/main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QAction>
#include <QMenu>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/message_box.h"
#include <QClipboard>

#include "app/class_notifydir.h"
#include "app/class_stripimages.h"
#include "app/main_actions.h"
#include "app/main_commands.h"
#include "app/main_strip.h"
#include "app/strip_keysteps.h"
#include "platform/core/tinifile.h"
#include "platform/gui/jxr_decoder.h"
#include "platform/gui/off_main_wait.h"
#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/testdata.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewer.h"
#include "viewer/viewpanel.h"

namespace {
using tavtest::FileText;

struct StartedMain {
  std::string base = tavtest::MakeTempDir("mainform");
  std::unique_ptr<TFMain> form = std::make_unique<TFMain>();
  // ini: the settings file's text at start (none when empty).
  explicit StartedMain(std::vector<std::string> args = {"tavrolin"}, const std::string& ini = {}) {
    if (!ini.empty()) {
      std::filesystem::create_directories(base + "/Tavrolin");
      std::ofstream(Ini()) << ini;
    }
    form->DataFolderBase = base;
    form->CacheFolderBase = base + "/cache";
    form->DataFolderBaseSet = true;
    form->CommandLine = args;
    form->resize(900, 700);
    form->show();
  }
  std::string Ini() const { return base + "/Tavrolin/Tavrolin.ini"; }
};

// Counts the renames onto one name in a folder (each whole rewrite of a file is one).
class RenameCounter {
 public:
  RenameCounter(const std::string& folder, std::string name) : fName(std::move(name)) {
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd >= 0) ::inotify_add_watch(fFd, folder.c_str(), IN_MOVED_TO);
  }
  ~RenameCounter() {
    if (fFd >= 0) ::close(fFd);
  }
  int Count() {
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = ::read(fFd, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && fName == e->name) ++fCount;
        p += sizeof(inotify_event) + e->len;
      }
    return fCount;
  }

 private:
  std::string fName;
  int fFd = -1;
  int fCount = 0;
};

// A program thread that reports to the main form, as the watcher and the update check do.
class MessageThread : public tav::TQtThread {
 public:
  MessageThread(int msg, bool post, intptr_t lParam) : fMsg(msg), fPost(post), fLParam(lParam) {}
  // A report that carries a file's record, as the watcher sends it.
  MessageThread(int msg, FileAndPath record) : fMsg(msg), fPost(false), fLParam(0), fRecord(std::move(record)) {}
  ~MessageThread() override { TerminateAndWait(); }
  bool Delivered = false;

 protected:
  void Execute() override {
    if (fRecord) {
      FileReportEvent e(fMsg, *fRecord);
      Delivered = SendEventToMain(e);
      return;
    }
    Delivered = fPost ? PostMessageToMain(fMsg, 0, fLParam) : SendMessageToMain(fMsg, 0, fLParam);
  }

 private:
  int fMsg;
  bool fPost;
  intptr_t fLParam;
  std::optional<FileAndPath> fRecord;
};
}  // namespace

TEST(MainForm, StartUpMakesDataFolderAndViewerAndReadsStartFile) {
  const std::string stale = tavtest::MakeTempDir("mainform-stale");
  StartedMain m({"tavrolin", "/photos/day one/IMG_1.dng", "ignored"});
  ASSERT_TRUE(m.form->Started());
  EXPECT_EQ(m.form->DataFolder, m.base + "/Tavrolin");
  EXPECT_EQ(m.form->CacheFolder, m.base + "/cache/Tavrolin");
  ASSERT_NE(m.form->MainIni, nullptr);
  ASSERT_NE(m.form->RejectedIni, nullptr);
  EXPECT_EQ(m.form->StartFile(), "/photos/day one/IMG_1.dng");
  EXPECT_EQ(m.form->StartFolder(), "/photos/day one/");
  ASSERT_NE(m.form->Viewer(), nullptr);
  EXPECT_TRUE(m.form->Viewer()->isVisible());
  EXPECT_TRUE(m.form->tmPaintStrip.isActive());
  EXPECT_TRUE(m.form->tmCheckVersion.isActive());
  EXPECT_EQ(m.form->tmPaintStrip.interval(), 200);
  EXPECT_EQ(m.form->tmCheckVersion.interval(), 500);
  // Defaults of a fresh profile reach the viewer.
  EXPECT_EQ(m.form->Options.Size, 5);
  EXPECT_FALSE(m.form->lbLoad->isVisible());
}

// A relative name is made absolute at start (an empty start folder would switch the watcher
// off); names are the argument's bytes, UTF-8 or not.
TEST(MainForm, StartNameIsAbsoluteAndKeepsItsBytes) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* arg;
    std::string file, folder;
  } cases[] = {
      {"IMG_1.dng", cwd + "/IMG_1.dng", cwd + "/"},
      {"./sub dir/IMG_1.dng", cwd + "/sub dir/IMG_1.dng", cwd + "/sub dir/"},
      {"/photos/caf\xE9.dng", "/photos/caf\xE9.dng", "/photos/"},
      {"caf\xE9/\xFF.dng", cwd + "/caf\xE9/\xFF.dng", cwd + "/caf\xE9/"},
  };
  for (const auto& c : cases) {
    StartedMain m({"tavrolin", c.arg});
    EXPECT_EQ(m.form->StartFile(), c.file) << c.arg;
    EXPECT_EQ(m.form->StartFolder(), c.folder) << c.arg;
  }
}

TEST(MainForm, SettingsReloadWaitsForASelectedFrame) {
  StartedMain m;
  ASSERT_FALSE(m.form->SelectedFrame().Present);
  m.form->SettingsReload = true;
  m.form->SettingsReloadStrip();
  EXPECT_TRUE(m.form->SettingsReload) << "kept for the next OK";
}

TEST(MainForm, CloseWritesEightSectionsAndTheZoomPosition) {
  StartedMain m;
  m.form->Viewer()->ZoomBar()->SetPosition(6);
  RenameCounter rewrites(m.base + "/Tavrolin", "Tavrolin.ini");
  m.form->close();
  EXPECT_EQ(rewrites.Count(), 1) << "a close rewrites the file once for all its keys";
  const std::string text = FileText(m.Ini());
  for (const char* section :
       {"[Zoom]", "[DNG]", "[System]", "[Thumbnails]", "[Sorting]", "[ColorManagement]", "[SBLM]", "[Filename]"})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  size_t sections = 0;
  for (size_t at = text.find('['); at != std::string::npos; at = text.find("\n[", at + 1)) ++sections;
  EXPECT_EQ(sections, 8u);
  TIniFile ini(m.Ini());
  EXPECT_EQ(ini.ReadInteger("Zoom", "Position", -1), 6);
  EXPECT_FALSE(ini.ValueExists("SBLM", "FileCounter"));
  EXPECT_EQ(FileText(m.base + "/Tavrolin/RejectedCameraString.ini").find("[Rejected]"), 0u);
}

TEST(MainForm, SettingsAndWindowPlacementComeBackAtTheNextStart) {
  std::string base;
  {
    StartedMain m;
    base = m.base;
    m.form->Viewer()->ZoomBar()->SetPosition(3);
    m.form->setGeometry(40, 50, 820, 610);
    m.form->close();
  }
  auto form = std::make_unique<TFMain>();
  form->DataFolderBase = base;
  form->DataFolderBaseSet = true;
  form->CommandLine = {"tavrolin"};
  form->show();
  EXPECT_EQ(form->Viewer()->ZoomBar()->Position(), 3);
  EXPECT_EQ(form->geometry().size(), QSize(820, 610));
  EXPECT_FALSE(form->isMaximized());
  form->showMaximized();
  form->close();
  // Maximised at close: maximised again, over the same normal place.
  auto again = std::make_unique<TFMain>();
  again->DataFolderBase = base;
  again->DataFolderBaseSet = true;
  again->CommandLine = {"tavrolin"};
  again->show();
  EXPECT_TRUE(again->isMaximized());
  EXPECT_EQ(again->normalGeometry().size(), QSize(820, 610));
}

TEST(MainForm, WithoutDataFolderNothingIsWritten) {
  auto form = std::make_unique<TFMain>();
  form->DataFolderBase = "";
  form->DataFolderBaseSet = true;
  form->CommandLine = {"tavrolin"};
  form->show();
  EXPECT_EQ(form->MainIni, nullptr);
  EXPECT_EQ(form->CacheFolder, "");
  // The settings file's defaults, though none can be read: a DNG renders at 1:4 and the strip
  // sorts by creation time, ascending.
  EXPECT_TRUE(form->Options == TavrolinSettings());
  EXPECT_EQ(form->Options.Size, 5);
  EXPECT_EQ(form->Options.SortType, 1);
  EXPECT_TRUE(Ascending);
  EXPECT_EQ(form->FileCounter, 1);
  form->close();
}

TEST(MainForm, PipeAsSettingsFileIsReportedAtClose) {
  const std::string base = tavtest::MakeTempDir("mainform");
  std::filesystem::create_directories(base + "/Tavrolin");
  const std::string pipe = base + "/Tavrolin/Tavrolin.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  tav::RecordingMessageBoxes boxes;
  auto form = std::make_unique<TFMain>();
  form->DataFolderBase = base;
  form->DataFolderBaseSet = true;
  form->CommandLine = {"tavrolin"};
  form->show();
  EXPECT_EQ(form->Options.Size, 5) << "read as defaults";
  form->close();  // used to wait at the pipe for good
  const auto shown = boxes.Entries();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Unable to write to " + pipe);
}

TEST(MainForm, ThreadMessagesReachTheMainThread) {
  tav::InstallSynchronizeDispatcher();
  StartedMain m;
  for (bool post : {false, true}) {
    m.form->UpdateRunning = true;
    MessageThread t(tav::UM_UPDATE_DONE, post, 0);
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Delivered);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m.form->UpdateRunning) << (post ? "posted" : "sent");
  }
  // The watcher's two reports are handled on the main thread with the record they carry; a bare
  // message of the same number (no record) is ignored.
  for (int msg : {tav::UM_FILE_ADDED, tav::UM_FILE_REMOVED}) {
    MessageThread t(msg, FileAndPath{"/tmp/", "a.dng", 0, 0});
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(t.Delivered);
    MessageThread bare(msg, false, 1);
    bare.Start();
    bare.WaitFor();
    EXPECT_TRUE(bare.Delivered);
  }
}

TEST(MainForm, UpdateCloseEndsWithoutWritingTheSettings) {
  StartedMain m;
  m.form->UpdateCloseDelayMs = 10;
  QTimer::singleShot(0, m.form.get(), [&] {
    tav::TThreadMessageEvent e(tav::UM_UPDATE_CLOSE, 0, 0);
    QCoreApplication::sendEvent(m.form.get(), &e);
  });
  // The guard goes with the test: left pending, it would end the event loops of the tests run
  // after this one in the same process the moment they start.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  guard.stop();
  EXPECT_TRUE(m.form->EndedByUpdate());
  m.form.reset();
  EXPECT_EQ(FileText(m.Ini()), "");
}

// The commands' enabled states follow the selection and the shown picture as they change, with
// no menu opened: Ctrl+C copies the first picture shown, and each later state is the rule's.
// A held F11 as the window system gives it (the press, then repeated releases and presses): one
// change of full screen per press, however long it is held.
TEST(MainForm, HeldF11TogglesFullScreenOncePerPress) {
  StartedMain m;
  TFMain& f = *m.form;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  int toggles = 0;
  QObject::connect(f.Actions->Togglefullscreen1, &QAction::triggered, [&] { ++toggles; });
  auto key = [&](QEvent::Type type, bool repeat) {
    qt_handleKeyEvent(f.windowHandle(), type, Qt::Key_F11, Qt::NoModifier, QString(), repeat);
    QApplication::processEvents();
  };
  for (const bool fullScreen : {true, false}) {
    QTest::qWait(20);  // the next press comes later than the last release
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    key(QEvent::KeyPress, false);
    for (int i = 0; i < 5; ++i) {
      key(QEvent::KeyRelease, true);
      key(QEvent::KeyPress, true);
    }
    key(QEvent::KeyRelease, false);
    EXPECT_EQ(toggles, fullScreen ? 1 : 2);
    EXPECT_EQ(f.FullScreen, fullScreen);
    EXPECT_EQ(bool(f.windowFlags() & Qt::FramelessWindowHint), fullScreen);
  }
}

// Where the window system's repeat flag is lost, a repeat is a release and a press of one
// timestamp.
TEST(MainForm, HeldKeyTellsRepeatsWithoutTheirFlag) {
  const struct {
    const char* what;
    std::vector<std::tuple<char, bool, uint64_t>> events;  // 'p'ress or 'r'elease, repeat flag, time
    std::vector<bool> starts;                               // per press: starts a hold
  } cases[] = {
      {"flagged repeats", {{'p', false, 100}, {'r', true, 760}, {'p', true, 760}, {'r', false, 900}}, {true, false}},
      {"flags lost", {{'p', false, 100}, {'r', false, 760}, {'p', false, 760}, {'r', false, 800}, {'p', false, 800}},
       {true, false, false}},
      {"two presses", {{'p', false, 100}, {'r', false, 180}, {'p', false, 400}}, {true, true}},
      {"the release went elsewhere", {{'p', false, 100}, {'p', false, 600}}, {true, true}},
      {"no times", {{'p', false, 0}, {'r', false, 0}, {'p', false, 0}}, {true, true}},
  };
  for (const auto& c : cases) {
    HeldKey key;
    std::vector<bool> starts;
    for (const auto& [kind, repeat, at] : c.events) {
      if (kind == 'p') starts.push_back(key.FirstPress(repeat, at));
      else key.Release(repeat, at);
    }
    EXPECT_EQ(starts, c.starts) << c.what;
  }
}

TEST(MainForm, CommandStatesFollowTheSelectionAndTheShownPicture) {
  const std::string folder = tavtest::MakeTempDir("mainform-pictures");
  QImage a(64, 48, QImage::Format_RGB32);
  a.fill(qRgb(200, 40, 40));
  ASSERT_TRUE(a.save(QString::fromStdString(folder + "/a.png")));
  ASSERT_TRUE(a.copy(0, 0, 30, 20).save(QString::fromStdString(folder + "/c.png")));
  std::ofstream(folder + "/b.dng") << "not a DNG at all";
  tav::InstallSynchronizeDispatcher();
  StartedMain m({"tavrolin", folder + "/a.png"});
  TFMain& f = *m.form;
  auto model = [&] { return f.Strip() ? f.Strip()->Model() : nullptr; };
  ASSERT_TRUE(striptest::ServeUntil([&] {
    if (!model() || model()->Items.size() != 3 || !f.Viewer()->MainPanel()->HasBitmap()) return false;
    // The damaged DNG's problem is known once the loading thread has read it.
    for (const auto& frame : model()->Items)
      if (frame->FileName == "b.dng") return frame->PreviewLoaded || frame->Problem != kProblemNone;
    return false;
  })) << [&] {
    std::ostringstream o;
    if (model())
      for (const auto& fr : model()->Items)
        o << fr->FileName << " loaded " << fr->PreviewLoaded << " problem " << fr->Problem << " sel " << fr->Selected << "; ";
    return o.str();
  }();
  const MainActions& act = *f.Actions;
  auto expectTheRule = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const CommandStates s = UpdateCommands(f.CommandState());
    EXPECT_EQ(act.actionCenter->isEnabled(), s.Center);
    EXPECT_EQ(act.actionFullSize->isEnabled(), s.FullSize);
    EXPECT_EQ(act.actionFit->isEnabled(), s.Fit);
    EXPECT_EQ(act.actionCopyImage->isEnabled(), s.CopyImage);
    EXPECT_EQ(act.actionShowInExplorer->isEnabled(), s.ShowInExplorer);
    EXPECT_EQ(act.actionCreateMonochrome->isEnabled(), s.CreateMonochrome);
    EXPECT_EQ(act.actionCreateMonochromeSettings->isEnabled(), s.CreateMonochromeSettings);
    EXPECT_EQ(act.actionDelete->isEnabled(), s.Delete);
    EXPECT_EQ(act.actionDelete->text().toStdString(), s.DeleteCaption);
  };
  expectTheRule("start");
  ASSERT_TRUE(act.actionCopyImage->isEnabled());
  QGuiApplication::clipboard()->clear();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QTest::keyClick(&f, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(64, 48));

  for (int position = 1; position <= 3; ++position) {
    ASSERT_TRUE(model()->SelectOnIndex(position));
    const StripImage* selected = model()->GetSelectedStripImage();
    ASSERT_NE(selected, nullptr);
    expectTheRule(selected->FileName);
    if (selected->FileName == "b.dng") {
      // Damaged: nothing to copy, but the file can be shown in the file manager.
      EXPECT_FALSE(act.actionCopyImage->isEnabled());
      EXPECT_TRUE(act.actionShowInExplorer->isEnabled());
    } else {
      EXPECT_TRUE(act.actionCopyImage->isEnabled());
    }
  }
  // Each removal selects the next frame; the last leaves no selection.
  while (!model()->Items.empty()) {
    const StripImage* selected = model()->GetSelectedStripImage();
    const std::string path = selected ? selected->FullPath : model()->Items.front()->FullPath;
    f.FrameDeleted(path);
    expectTheRule("after removing " + path);
  }
  EXPECT_FALSE(act.actionDelete->isEnabled());
}

// The menu key and Shift+F10 open the viewer's menu, or the strip's with the pointer over the
// strip, whichever control the window system hands the request to (none takes the focus, so
// usually the form itself).
TEST(MainForm, MenuKeyAndShiftF10OpenTheMenuUnderThePointer) {
  StartedMain m;
  TFMain& f = *m.form;
  ASSERT_NE(f.Viewer(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  QWidget* strip = f.pnStrip;
  const QPoint overViewer = f.Viewer()->mapToGlobal(QPoint(200, 100));
  const QPoint overStrip = strip->mapToGlobal(strip->rect().center());
  const QPoint outside = f.mapToGlobal(QPoint(f.width() + 300, f.height() + 300));
  QWidget* receivers[] = {&f, f.Viewer(), f.Viewer()->MainPanel(), f.Viewer()->ControlsBar(), strip};
  const struct Case {
    const char* what;
    QPoint pointer;
    bool stripMenu;
  } cases[] = {{"over the viewer", overViewer, false}, {"over the strip", overStrip, true}, {"outside", outside, false}};
  for (const Case& c : cases) {
    QCursor::setPos(c.pointer);
    ASSERT_EQ(QCursor::pos(), c.pointer);
    QMenu* expected = c.stripMenu ? f.pmStrip : f.pmViewer;
    QMenu* other = c.stripMenu ? f.pmViewer : f.pmStrip;
    auto expectOpened = [&](const std::string& how) {
      SCOPED_TRACE(std::string(c.what) + ", " + how);
      EXPECT_TRUE(QTest::qWaitFor([&] { return expected->isVisible(); }, 20000));
      EXPECT_FALSE(other->isVisible());
      if (c.pointer != outside) {
        EXPECT_EQ(expected->pos(), c.pointer);
      }
      expected->hide();
      QTest::qWait(20);
    };
    for (QWidget* to : receivers) {
      const QPoint middle(to->width() / 2, to->height() / 2);
      QContextMenuEvent key(QContextMenuEvent::Keyboard, middle, to->mapToGlobal(middle));
      QApplication::sendEvent(to, &key);
      expectOpened(std::string("menu key to ") + to->metaObject()->className());
    }
    QTest::keyClick(&f, Qt::Key_F10, Qt::ShiftModifier);
    expectOpened("Shift+F10");
    // F10 alone is no menu request.
    QTest::keyClick(&f, Qt::Key_F10);
    QTest::qWait(50);
    EXPECT_FALSE(f.pmViewer->isVisible() || f.pmStrip->isVisible()) << c.what;
  }
}

namespace {
// A JPEG XR helper that records each run in a file and answers after a second (two from its
// second run on), in place of the program's own; the program's own again when it goes.
struct SlowJxrHelper {
  std::string runs;
  explicit SlowJxrHelper(const std::string& dir) : runs(dir + "/runs") {
    const std::string script = dir + "/slow-jxrdecode";
    std::ofstream(script) << "#!/bin/sh\n[ -e '" << runs << "' ] && sleep 1\necho run >> '" << runs
                          << "'\nsleep 1\nexec '" << tav::DefaultJxrHelper().program << "' \"$@\"\n";
    ::chmod(script.c_str(), 0755);
    tav::SetProgramJxrHelper({script, std::chrono::seconds(20), tav::DefaultJxrHelper().maxBytes});
  }
  ~SlowJxrHelper() { tav::SetProgramJxrHelper(tav::DefaultJxrHelper()); }
  int Runs() const {
    const std::string text = FileText(runs);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

// Every frame read, the start file shown.
bool AllRead(TFMain& f) {
  const StripImages* model = f.Strip() ? f.Strip()->Model() : nullptr;
  if (!model || model->Items.size() != 4 || !f.Viewer()->MainPanel()->HasBitmap()) return false;
  return std::all_of(model->Items.begin(), model->Items.end(),
                     [](const auto& fr) { return fr->PreviewLoaded || fr->Problem != kProblemNone; });
}

std::string StripState(TFMain& f) {
  std::ostringstream o;
  if (const StripImages* model = f.Strip() ? f.Strip()->Model() : nullptr)
    for (const auto& fr : model->Items)
      o << fr->FileName << " loaded " << fr->PreviewLoaded << " problem " << fr->Problem << " sel " << fr->Selected
        << " full " << fr->FullLoaded << "; ";
  return o.str();
}

// 01-a.png, 02-b.jxr, 03-c.dng and 04-d.png (copies of the samples), sorted by name.
constexpr const char* kJpegXrSample = "images/sample.jxr";
constexpr const char* kDngSample = "dng/pentax-k-1-cfa-uncompressed-orientation8.dng";
constexpr const char* kSortByName = "[Sorting]\nType=3\n";
std::string FolderAroundJpegXr() {
  const std::string folder = tavtest::MakeTempDir("commands-folder");
  QImage a(64, 48, QImage::Format_RGB32);
  a.fill(qRgb(200, 40, 40));
  a.save(QString::fromStdString(folder + "/01-a.png"));
  a.scaled(96, 72).save(QString::fromStdString(folder + "/04-d.png"));
  std::filesystem::copy_file(tavtest::TestDataPath(kJpegXrSample), folder + "/02-b.jxr");
  std::filesystem::copy_file(tavtest::TestDataPath(kDngSample), folder + "/03-c.dng");
  return folder;
}

void SendKey(QWidget* to, QEvent::Type type, int key, uint64_t timestamp) {
  QKeyEvent e(type, key, Qt::NoModifier);
  e.setTimestamp(timestamp);
  QApplication::sendEvent(to, &e);
}
}  // namespace

// Every command on the selection acts on the frame that the keys before it led to. From 01-a:
// Right, Right and the command's keys, the second Right and the command typed while the main
// thread waits for 02-b.jxr's decode, or both Rights waiting behind a busy main thread; or Right
// and the command chosen from the menu, which answers during the wait (it runs after it, on
// 02-b).
TEST(MainForm, CommandsActOnTheFrameTheKeysBeforeThemLedTo) {
  TAV_REQUIRE_SAMPLE(kJpegXrSample);
  TAV_REQUIRE_SAMPLE(kDngSample);
  const std::string data = tavtest::MakeTempDir("commands-data");
  const std::string oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  tav::InstallSynchronizeDispatcher();
  SlowJxrHelper helper(tavtest::MakeTempDir("commands-helper"));
  enum class Command { Delete, CopyImage, Monochrome, ShowInFileManager };
  using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  auto menuItem = [](int downs, bool submenu = false) {
    Keys k{{Qt::Key_F10, Qt::ShiftModifier}};
    for (int i = 0; i < downs; ++i) k.push_back({Qt::Key_Down, Qt::NoModifier});
    if (submenu) k.push_back({Qt::Key_Right, Qt::NoModifier});
    k.push_back({Qt::Key_Return, Qt::NoModifier});
    return k;
  };
  const struct Case {
    const char* what;
    Command command;
    Keys keys;  // in the viewer's menu: Open, Center, Full size, Fit, Copy image, Show, Monochrome, Delete
  } commands[] = {{"delete", Command::Delete, menuItem(8)},
                  {"copy image", Command::CopyImage, {{Qt::Key_C, Qt::ControlModifier}}},
                  {"monochrome", Command::Monochrome, menuItem(7, true)},
                  {"show in file manager", Command::ShowInFileManager, menuItem(6)}};
  enum class Waited { DuringJpegXrWait, BehindBusyThread, MenuDuringWait };
  // A failed case ends only itself.
  auto run = [&](const Waited how, const Case& c) {
      const std::string expected = how == Waited::MenuDuringWait ? "02-b.jxr" : "03-c.dng";
      const std::string folder = FolderAroundJpegXr();
      StartedMain m({"tavrolin", folder + "/01-a.png"}, kSortByName);
      TFMain& f = *m.form;
      ASSERT_TRUE(striptest::ServeUntil([&] { return AllRead(f); })) << StripState(f);
      ASSERT_EQ(f.SelectedFrame().FileName, "01-a.png");
      f.Strip()->StopWatcher();
      QCursor::setPos(f.Viewer()->mapToGlobal(QPoint(200, 100)));
      std::vector<std::string> actedOn;
      f.Viewer()->OnShowInExplorer = [&](QObject*) { actedOn.push_back(f.SelectedFrame().FileName); };
      f.Viewer()->OnCreateMonochrome = [&](QObject*) { actedOn.push_back(f.SelectedFrame().FileName); };
      tav::RecordingMessageBoxes boxes(tav::mrYes);
      QGuiApplication::clipboard()->clear();
      auto type = [&] {
        for (const auto& [key, modifiers] : c.keys) QTest::keyClick(f.windowHandle(), key, modifiers);
      };
      if (how == Waited::BehindBusyThread) {
        for (const int ago : {900, 800}) {
          SendKey(&f, QEvent::KeyPress, Qt::Key_Right, StripKeySteps::EventClockNow() - ago);
          SendKey(&f, QEvent::KeyRelease, Qt::Key_Right, StripKeySteps::EventClockNow() - ago + 50);
        }
        ASSERT_EQ(f.SelectedFrame().FileName, "01-a.png") << "the presses that waited were served one by one";
        // Behind them in the same round of the event loop, as the window system hands them over.
        for (const auto& [key, modifiers] : c.keys)
          for (const QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, key, modifiers);
            QApplication::sendEvent(f.windowHandle(), &e);
          }
      } else {
        // Typed once the wait holds input back.
        bool held = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
          if (held || !tav::InputHeldBack()) return;
          held = true;
          if (how == Waited::DuringJpegXrWait) QTest::keyClick(f.windowHandle(), Qt::Key_Right);
          type();
        });
        poll.start(20);
        // Served at once: the wait for 02-b.jxr begins.
        SendKey(&f, QEvent::KeyPress, Qt::Key_Right, StripKeySteps::EventClockNow());
        SendKey(&f, QEvent::KeyRelease, Qt::Key_Right, StripKeySteps::EventClockNow());
        poll.stop();
        ASSERT_TRUE(held) << "no wait for 02-b.jxr; " << StripState(f);
      }
      ASSERT_TRUE(striptest::ServeUntil([&] {
        return !f.Strip()->KeysPending() &&
               (c.command == Command::CopyImage ? !QGuiApplication::clipboard()->image().isNull()
                                                : !actedOn.empty() || !boxes.Entries().empty());
      })) << f.SelectedFrame().FileName << " shown " << f.Viewer()->MainPanel()->HasBitmap() << "; " << StripState(f);
      switch (c.command) {
        case Command::Delete:
          ASSERT_EQ(boxes.Entries().size(), 1u);
          EXPECT_NE(boxes.Entries()[0].text.find(expected), std::string::npos) << boxes.Entries()[0].text;
          EXPECT_TRUE(std::filesystem::exists(data + "/Trash/files/" + expected));
          for (const char* name : {"01-a.png", "02-b.jxr", "03-c.dng", "04-d.png"})
            if (name != expected) {
              EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
            }
          std::filesystem::remove(data + "/Trash/files/" + expected);
          std::filesystem::remove(data + "/Trash/info/" + expected + ".trashinfo");
          break;
        case Command::CopyImage:
          EXPECT_EQ(f.SelectedFrame().FileName, expected);
          EXPECT_EQ(QGuiApplication::clipboard()->image().size(), f.Viewer()->MainPanel()->Image().size());
          EXPECT_NE(QGuiApplication::clipboard()->image().size(), QSize(64, 48)) << "01-a's picture was copied";
          break;
        case Command::Monochrome:
        case Command::ShowInFileManager:
          EXPECT_EQ(actedOn, std::vector<std::string>{expected});
          break;
      }
  };
  for (const Waited how : {Waited::DuringJpegXrWait, Waited::BehindBusyThread, Waited::MenuDuringWait}) {
    for (const Case& c : commands) {
      // No conversion for the JPEG XR file.
      if (how == Waited::MenuDuringWait && c.command == Command::Monochrome) continue;
      const char* const howText[] = {"during the JPEG XR wait", "behind a busy thread", "from the menu during the wait"};
      SCOPED_TRACE(std::string(c.what) + ", " + howText[static_cast<int>(how)]);
      run(how, c);
    }
  }
  if (oldData.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
}

// A JPEG XR file selected before its thumbnail is read (the start file, or a click on its frame
// while the loading thread reads it) is decoded twice at most, for its thumbnail and its full
// picture: the thumbnail applied during the full decode's wait starts no second full decode
// inside it.
TEST(MainForm, AJpegXrSelectedBeforeItsThumbnailIsDecodedTwiceAtMost) {
  TAV_REQUIRE_SAMPLE(kJpegXrSample);
  TAV_REQUIRE_SAMPLE(kDngSample);
  tav::InstallSynchronizeDispatcher();
  for (const char* start : {"02-b.jxr", "01-a.png"}) {
    SCOPED_TRACE(start);
    SlowJxrHelper helper(tavtest::MakeTempDir("decodes-helper"));
    const std::string folder = FolderAroundJpegXr();
    StartedMain m({"tavrolin", folder + "/" + start}, kSortByName);
    TFMain& f = *m.form;
    if (std::string(start) == "01-a.png") {
      // Clicked while the loading thread's helper run for the thumbnail (the first) is under way.
      ASSERT_TRUE(striptest::ServeUntil([&] {
        return f.Strip()->Model() && f.Strip()->Model()->Items.size() == 4 && f.Viewer()->MainPanel()->HasBitmap() &&
               helper.Runs() == 1;
      }));
      StripImage* jxr = f.Strip()->Model()->FindByPath(folder + "/02-b.jxr");
      ASSERT_NE(jxr, nullptr);
      if (jxr->PreviewLoaded) GTEST_SKIP() << "the thumbnail was read before the click could come";
      f.Strip()->Model()->pnHolderMouseUp(jxr);
    }
    ASSERT_TRUE(striptest::ServeUntil([&] { return AllRead(f); })) << StripState(f);
    EXPECT_EQ(f.SelectedFrame().FileName, "02-b.jxr");
    EXPECT_EQ(f.Viewer()->MainPanel()->Image().size(), QSize(200, 133));
    // Whatever was still to come.
    QTest::qWait(1500);
    EXPECT_LE(helper.Runs(), 2);
  }
}

// A saved place that puts the title bar off the screen is brought back so that the bar can be
// dragged; a window already inside stays where it is.
TEST(WindowPlacement, TheTitleBarIsBroughtInsideTheArea) {
  const QRect area(0, 0, 960, 540);
  const struct {
    QRect Frame;
    QPoint Expected;
  } rows[] = {
      {{100, 50, 800, 400}, {100, 50}},     // inside
      {{0, -30, 800, 600}, {0, 0}},         // title bar above the top
      {{-700, 100, 800, 400}, {-700, 100}}, // mostly left of the area, its right end still there
      {{-790, 100, 800, 400}, {-700, 100}}, // too little left to grab
      {{900, 520, 800, 400}, {860, 440}},   // past the right and the bottom
      {{0, -30, 2000, 1200}, {0, 0}},       // larger than the area: its corner inside
  };
  for (const auto& r : rows) EXPECT_EQ(TitleBarInside(r.Frame, area), r.Expected) << r.Frame.x() << "," << r.Frame.y();
  EXPECT_EQ(TitleBarInside({5, -40, 300, 200}, QRect(0, 30, 960, 510)), QPoint(5, 30)) << "a panel above the area";
}
