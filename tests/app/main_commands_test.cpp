/*
 * Checks the main window's command helpers one at a time. UpdateCommands turns CommandInputs and a
 * drive-type callback into enabled states and a delete caption. DeleteToTrash, ShowInExplorer and
 * RegisterAsDefaultViewer report back through message boxes, which tav::RecordingMessageBoxes
 * records so each test can read them back. The tests point XDG_DATA_HOME, XDG_CONFIG_HOME,
 * XDG_DATA_DIRS and PATH at temporary folders and restore them before they end. The last two tests
 * drive a real QWidget through full screen, and a MainStrip through a splitter drag.
 */
#include "app/main_commands.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/class_scrollboxscroll.h"
#include "app/main_strip.h"
#include "platform/core/message_box.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/private_bus.h"
#include "tests/common/testdata.h"

namespace {
// Each callback ignores the path, so a case picks the drive kind UpdateCommands sees without any
// real mount.
tav::DriveType Fixed(const std::string&) { return tav::DriveType::Fixed; }
tav::DriveType Card(const std::string&) { return tav::DriveType::Removable; }
tav::DriveType Network(const std::string&) { return tav::DriveType::Remote; }

// Builds the inputs for a selected frame under /photos/ with the library loaded and the entry
// bound. The default problem code -2 leaves the bitmap to decide; the case with 5 shows a problem
// enabling Show in explorer without a bitmap.
CommandInputs Frame(const char* name, bool bitmap, int problem = -2) {
  CommandInputs in;
  in.FrameSelected = true;
  in.FileName = name;
  in.FullPath = std::string("/photos/") + name;
  in.ViewerHasBitmap = bitmap;
  in.ProblemCode = problem;
  in.LibraryLoaded = in.EntryBound = true;
  return in;
}

// stat follows links, so this is true only when the path resolves to something.
bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A file that cannot be opened reads as an empty string, so a missing trash copy fails the
// comparison instead of stopping the test.
std::string Slurp(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}
}  // namespace

TEST(MainCommands, EnableRules) {
  CommandInputs noLib = Frame("a.dng", true);
  noLib.LibraryLoaded = noLib.EntryBound = false;
  CommandInputs noExport = Frame("a.dng", true);
  noExport.EntryBound = false;
  // view stands for Center, FullSize, Fit and CopyImage together, and mono for both monochrome
  // commands. On a memory card or a network share, Delete is off and the caption switches to
  // kDeleteProhibitedCaption, whatever the file type.
  const struct Case {
    const char* what;
    CommandInputs in;
    DriveTypeOf drive;
    bool view, explorer, mono, del;
    const char* caption;
  } cases[] = {
      {"nothing selected", CommandInputs{}, &Fixed, false, false, false, false, kDeleteCaption},
      {"DNG shown", Frame("L1000001.DNG", true), &Fixed, true, true, true, true, kDeleteCaption},
      {"JPEG shown", Frame("a.jpg", true), &Fixed, true, true, false, true, kDeleteCaption},
      {"DNG not shown", Frame("a.dng", false), &Fixed, false, false, false, true, kDeleteCaption},
      {"DNG with a problem", Frame("a.dng", false, 5), &Fixed, false, true, false, true, kDeleteCaption},
      {"on a memory card", Frame("a.dng", true), &Card, true, true, true, false, kDeleteProhibitedCaption},
      {"on a network share", Frame("a.jpg", true), &Network, true, true, false, false, kDeleteProhibitedCaption},
      {"library missing", noLib, &Fixed, true, true, false, true, kDeleteCaption},
      {"export missing", noExport, &Fixed, true, true, false, true, kDeleteCaption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandStates s = UpdateCommands(c.in, c.drive);
    EXPECT_EQ(s.Center, c.view);
    EXPECT_EQ(s.FullSize, c.view);
    EXPECT_EQ(s.Fit, c.view);
    EXPECT_EQ(s.CopyImage, c.view);
    EXPECT_EQ(s.ShowInExplorer, c.explorer);
    EXPECT_EQ(s.CreateMonochrome, c.mono);
    EXPECT_EQ(s.CreateMonochromeSettings, c.mono);
    EXPECT_EQ(s.Delete, c.del);
    EXPECT_EQ(s.DeleteCaption, c.caption);
  }
  // The viewer's own test leaves the shown bitmap out.
  EXPECT_TRUE(CreateMonochromeUpdate(Frame("a.dng", false)));
  // The last extension decides: "a.dng.jpg" counts as a JPEG even with a bitmap shown.
  EXPECT_FALSE(CreateMonochromeUpdate(Frame("a.dng.jpg", true)));
}

TEST(MainCommands, DeleteMovesIntoTheTrashWithItsRecord) {
  const std::string data = tavtest::MakeTempDir("delete-data");
  // The saved value is put back at the end, because the trash folder is found under
  // $XDG_DATA_HOME/Trash.
  const std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string folder = tavtest::MakeTempDir("delete-photos");
  // The '%' in the name checks encoding: Trash/files keeps the raw name, while the Path= line of
  // the .trashinfo record must hold %25.
  const std::string file = folder + "/100%s.jpg";
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("picture");
  f.close();

  // The boxes answer No first, so the delete is Cancelled and the file stays. The single box asked
  // is Yes/No and names the file.
  tav::RecordingMessageBoxes boxes(tav::mrNo);
  EXPECT_EQ(DeleteToTrash(file), DeleteOutcome::Cancelled);
  EXPECT_TRUE(Exists(file));
  ASSERT_EQ(boxes.Entries().size(), 1u);
  EXPECT_EQ(boxes.Entries()[0].buttons, tav::mbYesNo);
  EXPECT_NE(boxes.Entries()[0].text.find("100%s.jpg"), std::string::npos);

  boxes.SetAnswer(tav::mrYes);
  EXPECT_EQ(DeleteToTrash(file), DeleteOutcome::Trashed);
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(Slurp(data + "/Trash/files/100%s.jpg"), "picture");
  const std::string info = Slurp(data + "/Trash/info/100%s.jpg.trashinfo");
  // rfind with position 0 tests that the record begins with the header.
  EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u);
  EXPECT_NE(info.find("Path=" + folder + "/100%25s.jpg\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);

  // Gone already: reported, nothing else removed.
  boxes.Clear();
  // With the file already trashed, the call returns Failed, the entries reach two with a warning
  // second, and the trashed copy is left alone.
  EXPECT_EQ(DeleteToTrash(file), DeleteOutcome::Failed);
  ASSERT_EQ(boxes.Entries().size(), 2u);
  EXPECT_EQ(boxes.Entries()[1].icon, tav::MsgIcon::Warning);
  EXPECT_TRUE(Exists(data + "/Trash/files/100%s.jpg"));
  // Restores the variable, unsetting it when it was not set before.
  if (old.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old.c_str(), 1);
}

// "Show in explorer" on a machine with no file manager on the bus and no program that opens a
// folder: a message box names the folder; where the folder opens, or the file is gone, none.
TEST(MainCommands, ShowInExplorerSaysWhenNoFolderCouldBeOpened) {
  tavtest::PrivateBus bus;
  // An empty address means dbus-daemon did not start, and every case below needs the bus.
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  // The space and '%' in the folder name test encoding in both the URL handed to the opener and
  // the message text.
  const std::string folder = tavtest::MakeTempDir("show-photos") + "/Summer 100%";
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const std::string file = folder + "/a.jpg";
  std::ofstream(file) << "x";
  std::vector<QUrl> asked;
  bool opens = false;
  // The opener records every URL it is asked for and answers with opens, which each case sets.
  const auto openFolder = [&](const QUrl& u) {
    asked.push_back(u);
    return opens;
  };
  QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "show-test-client");
  ASSERT_TRUE(client.isConnected());
  // A connection opened by name only is never connected, which gives the no-bus cases.
  const QDBusConnection none = QDBusConnection("show-test-none");
  ASSERT_FALSE(none.isConnected());
  const struct Case {
    const char* what;
    const QDBusConnection* bus;
    bool opens;
    std::string path;
    bool said;
  } cases[] = {
      {"a bus without a file manager, no folder opener", &client, false, file, true},
      {"no bus, no folder opener", &none, false, file, true},
      {"a bus without a file manager, the folder opens", &client, true, file, false},
      {"no bus, the folder opens", &none, true, file, false},
      {"the file is gone", &client, false, folder + "/gone.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tav::RecordingMessageBoxes boxes;
    asked.clear();
    opens = c.opens;
    ShowInExplorer(c.path, c.bus, openFolder);
    // The bus's answer (no such service) comes through the event loop.
    const bool gone = c.path != file;
    if (!gone) {
      // Waits up to 20 s for the bus's reply to reach the opener through the event loop.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, 20000));
    }
    // A short extra wait lets a box that follows the opener's answer be recorded before counting.
    QTest::qWait(20);
    EXPECT_EQ(asked.size(), gone ? 0u : 1u);
    ASSERT_EQ(boxes.Entries().size(), c.said ? 1u : 0u);
    if (!c.said) continue;
    const auto box = boxes.Entries()[0];
    EXPECT_EQ(box.title, "Show in explorer");
    EXPECT_EQ(box.icon, tav::MsgIcon::Warning);
    EXPECT_NE(box.text.find("could not be opened"), std::string::npos) << box.text;
    // The folder follows a blank line and ends with a colon.
    EXPECT_NE(box.text.find("\n\n" + folder + ":"), std::string::npos) << box.text;
  }
  // The desktop's own opener, xdg-open, that finds no program for a folder: said as well.
  const std::string bin = tavtest::MakeTempDir("show-bin");
  // Writes an xdg-open script that records its first argument in "asked" and exits with 3. Alone
  // on PATH, it is what ShowInExplorer falls back to when no opener is passed.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" > '" << bin << "/asked'\nexit 3\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms(0755));
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);
  tav::RecordingMessageBoxes boxes;
  ShowInExplorer(file, &client);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.Entries().empty(); }, 20000));
  // PATH comes back before the assertions, so a failure below cannot leave the script as the only
  // program on PATH.
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(boxes.Entries().size(), 1u);
  EXPECT_NE(boxes.Entries()[0].text.find("\n\n" + folder + ":"), std::string::npos) << boxes.Entries()[0].text;
  std::ifstream record(bin + "/asked");
  std::string url;
  std::getline(record, url);
  // The expected argument is the folder's URL fully encoded, so the space and the '%' arrive
  // escaped.
  EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded).toStdString());
  // Closes the named connection so later tests can reuse the name.
  QDBusConnection::disconnectFromBus("show-test-client");
}

// A program path no desktop entry can name is registered nowhere, and the user is told so; a
// registration that worked says so too.
TEST(MainCommands, RegisteringSaysWhetherItWorked) {
  const std::string data = tavtest::MakeTempDir("register-data");
  const std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {"/opt/100%/tavrolin", "'%'"},
      {"/opt/caf\xE9/tavrolin", "not UTF-8"},
      {"", "path is unknown"},
  };
  for (const auto& c : cases) {
    tav::RecordingMessageBoxes boxes;
    EXPECT_FALSE(RegisterAsDefaultViewer(c.path)) << c.path;
    ASSERT_EQ(boxes.Entries().size(), 1u) << c.path;
    const auto box = boxes.Entries()[0];
    EXPECT_EQ(box.title, kRegisterTitle);
    EXPECT_EQ(box.icon, tav::MsgIcon::Warning);
    EXPECT_EQ(box.text.rfind("Tavrolin could not be set as the default viewer.", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(c.reason), std::string::npos) << box.text;
  }
  // None of the refused paths may leave a desktop entry behind.
  EXPECT_FALSE(Exists(data + "/applications/tavrolin.desktop"));

  // The machine's own folders stay out of it.
  const std::string config = tavtest::MakeTempDir("register-config"), system = tavtest::MakeTempDir("register-sys");
  const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string oldDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
  // Config and system data folders are redirected as well, so a successful registration writes
  // only into temporary folders.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_DIRS", system.c_str(), 1);
  // An executable shell script gives a real program path for the successful case.
  const std::string program = data + "/tavrolin";
  QFile f(QString::fromStdString(program));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\n");
  f.close();
  ::chmod(program.c_str(), 0755);
  tav::RecordingMessageBoxes boxes;
  EXPECT_TRUE(RegisterAsDefaultViewer(program));
  ASSERT_EQ(boxes.Entries().size(), 1u);
  EXPECT_EQ(boxes.Entries()[0].title, kRegisterTitle);
  EXPECT_EQ(boxes.Entries()[0].icon, tav::MsgIcon::Information);
  EXPECT_EQ(boxes.Entries()[0].text, kRegisteredText);
  EXPECT_TRUE(Exists(data + "/applications/tavrolin.desktop"));
  // Puts back each saved variable through a pointer to its copy; an empty copy means the variable
  // is unset.
  for (auto [name, value] : {std::pair{"XDG_DATA_HOME", &old}, {"XDG_CONFIG_HOME", &oldConfig}, {"XDG_DATA_DIRS", &oldDirs}})
    if (value->empty())
      unsetenv(name);
    else
      setenv(name, value->c_str(), 1);
}

TEST(MainCommands, FullScreenTwiceReturnsToTheFramedMaximisedWindow) {
  QWidget form;
  form.showMaximized();
  bool fullScreen = false;
  // The call flips fullScreen through its reference and makes the window frameless at the primary
  // screen's size.
  SetFullScreenOnOff(&form, fullScreen);
  EXPECT_TRUE(fullScreen);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.geometry(), QGuiApplication::primaryScreen()->geometry());
  EXPECT_TRUE(form.isVisible());
  SetFullScreenOnOff(&form, fullScreen);
  EXPECT_FALSE(fullScreen);
  EXPECT_FALSE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.isMaximized());
  // The frame decides, not the flag.
  fullScreen = true;
  SetFullScreenOnOff(&form, fullScreen);
  EXPECT_TRUE(fullScreen);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
}

TEST(MainCommands, SplitterDragCoversTheStripThenLaysTheFramesOutOnce) {
  tav::InstallSynchronizeDispatcher();
  const std::string dir = tavtest::MakeTempDir("splitter") + "/";
  // Two 300 x 200 red PNGs give the strip two frames.
  for (const char* n : {"a.png", "b.png"}) striptest::WritePng(dir + n, 300, 200, Qt::red);
  striptest::FakeHost host;
  QWidget parent;
  parent.resize(900, 108);
  MainStrip strip(&host, &parent);
  strip.Strip()->resize(900, 108);
  parent.show();
  strip.SetStartFile(dir + "a.png");
  strip.FormShowStrip();
  // Serves events until the strip has a watcher, so the folder has started loading before the
  // panels are built.
  ASSERT_TRUE(striptest::ServeUntil([&] { return strip.Watcher() != nullptr; }));
  QWidget pnLoad(&parent);
  QLabel lbLoad("Loading images from folder(s)...", &pnLoad);
  QProgressBar pbImages(&pnLoad);
  const StripPanels panels{&pnLoad, &lbLoad, &pbImages, strip.Strip(), strip.Model()};

  // Starting a drag shows pnLoad over the strip with its own child label "pnLoadCaption" saying
  // "Resizing images...". It hides lbLoad and every frame panel, so nothing is laid out during the
  // drag.
  Splitter1CanResize(panels);
  EXPECT_TRUE(pnLoad.isVisible());
  EXPECT_FALSE(lbLoad.isVisible());
  auto* caption = pnLoad.findChild<QLabel*>("pnLoadCaption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Resizing images...");
  for (auto& f : strip.Model()->Items) EXPECT_FALSE(f->Panel.Visible);

  strip.Strip()->resize(900, 150);  // the new strip height
  // After the drag, the 150-pixel strip gets frame panels 120 high. The scroll range equals two
  // panel widths, one per frame, and the position returns to 0.
  Splitter1Moved(panels);
  EXPECT_FALSE(pnLoad.isVisible());
  for (auto& f : strip.Model()->Items) {
    EXPECT_TRUE(f->Panel.Visible);
    EXPECT_EQ(f->Panel.Height, 120);
  }
  EXPECT_EQ(strip.Strip()->Range(), 2 * strip.Model()->Items[0]->Panel.Width);
  EXPECT_EQ(strip.Strip()->Position(), 0);

  // An empty strip: the panel covers it without a caption.
  StripPanels empty = panels;
  // With no model, the cover still shows but its caption is empty.
  empty.Model = nullptr;
  Splitter1CanResize(empty);
  EXPECT_EQ(caption->text(), "");
}
