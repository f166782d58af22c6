// The real program's close and menu key under a private Xvfb with openbox. Beside a copy of the
// program, a JPEG XR helper that never answers within the program's 20-second deadline: a close
// during a read or a wait of the main thread ends the program at once and opens nothing after it,
// and the strip lists the folder while the start file's decode waits. The menu key keeps working
// once a menu item has been chosen with the keys.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>

#include "tests/common/testdata.h"
#include "tests/common/xvfb.h"

namespace fs = std::filesystem;

namespace {
using namespace tavtest;

// A copy of the program (with its conversion library, so that its menus are the program's own)
// whose JPEG XR helper is a script of the given body; the copy's path.
std::string ProgramWithHelper(const std::string& body) {
  const std::string bin = MakeTempDir("close-bin");
  fs::copy_file(BinDir() + "/tavrolin", bin + "/tavrolin");
  if (fs::exists(BinDir() + "/libSBLM.so")) fs::copy_file(BinDir() + "/libSBLM.so", bin + "/libSBLM.so");
  const std::string helper = bin + "/tavrolin-jxrdecode";
  std::ofstream(helper) << "#!/bin/sh\n" << body << "\n";
  chmod(helper.c_str(), 0755);
  return bin + "/tavrolin";
}

// A copy of the program whose JPEG XR helper sleeps a minute.
std::string ProgramWithStallingHelper() { return ProgramWithHelper("exec sleep 60"); }

// A copy of the program whose JPEG XR helper waits two seconds, then decodes.
std::string ProgramWithSlowHelper() {
  return ProgramWithHelper("sleep 2\nexec '" + BinDir() + "/tavrolin-jxrdecode' \"$@\"");
}

// program on the display with startFile: a data folder of its own (a 1400x900 window at the top
// left, no update check), a trash of its own under dataHome when given, and the paint probe.
Child Launch(const std::string& program, const std::string& display, const std::string& startFile,
             const std::string& dataHome = {}, const std::string& moreIni = {}) {
  const std::string config = MakeTempDir("close-config");
  fs::create_directory(config + "/Tavrolin");
  std::ofstream(config + "/Tavrolin/Tavrolin.ini")
      << "[System]\nAutoCheckUpdate=0\nWindowLeft=0\nWindowTop=0\nWindowWidth=1400\nWindowHeight=900\n"
         "WindowMaximized=0\n"
      << moreIni;
  std::vector<std::string> env{"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + config + "/cache",
                                "TAVROLIN_PAINT_PROBE=1",
                               "QT_QPA_PLATFORM=xcb"};
  if (!dataHome.empty()) env.push_back("XDG_DATA_HOME=" + dataHome);
  return Child({program, startFile}, env);
}

// 01-a.png, 02-b.jxr (the sample, read where it is), 03-c.png and 04-d.png, the PNGs told apart by
// their widths (300, 320, 340). The strip is to sort them by name (kByName).
constexpr const char* kByName = "[Sorting]\nType=3\n";
std::string FolderAroundJpegXr() {
  const std::string folder = MakeTempDir("input-folder");
  int width = 300;
  for (const char* name : {"/01-a.png", "/03-c.png", "/04-d.png"}) {
    QImage picture(width, 200, QImage::Format_RGB32);
    picture.fill(qRgb(20, 40, 90));
    picture.save(QString::fromStdString(folder + name));
    width += 20;
  }
  fs::create_symlink(TestDataPath("images/sample.jxr"), folder + "/02-b.jxr");
  return folder;
}

// A folder of three dark 300x200 PNGs (b, c, d) and, with jxr, a JPEG XR file a.jxr.
std::string Folder(bool jxr) {
  const std::string folder = MakeTempDir("close-folder");
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(qRgb(20, 40, 90));
  for (const char* name : {"/b.png", "/c.png", "/d.png"}) picture.save(QString::fromStdString(folder + name));
  if (jxr) std::ofstream(folder + "/a.jxr") << "any bytes: the helper never answers";
  return folder;
}

// The program's windows that are mapped (a menu is one of its own).
}  // namespace

// A private X server with openbox.
class CloseOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("openbox"))
      GTEST_SKIP() << "Xvfb, openbox, xdotool or import missing";
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(x.StartWindowManager());
  }
  PrivateXvfb x;
  const std::string shots = ShotFolder();
};

// Alt+F4 while a JPEG XR thumbnail is read (start on a PNG) and while the start file's own decode
// waits (start on the JPEG XR file, the menu key and a right click pressed after the close): the
// program ends within a second or so, never after the helper's deadline, and no menu opens. The
// JPEG XR file is the strip's last frame (by creation) and, sorted by name, its first.
TEST_F(CloseOnScreen, CloseDuringAJpegXrReadEndsTheProgramAndOpensNothing) {
  const std::string program = ProgramWithStallingHelper();
  const std::string folder = Folder(true);
  const struct Row {
    std::string start;
    const char* ini;
  } rows[] = {{"b.png", ""}, {"a.jxr", ""}, {"a.jxr", kByName}};
  for (const Row& row : rows) {
    const std::string& start = row.start;
    SCOPED_TRACE(start + (*row.ini ? ", by name" : ""));
    Child p = Launch(program, x.Display(), folder + "/" + start, {}, row.ini);
    if (start == "a.jxr") {
      // The strip lists the folder while the start file's decode waits.
      EXPECT_FALSE(p.WaitLine(std::regex("^strip 4 frames selected a\\.jxr"), 15000).empty());
    } else {
      ASSERT_FALSE(p.WaitLine(std::regex("^paint 300x200 "), 15000).empty()) << "start file never shown";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string shot = start + (*row.ini ? "-by-name" : "");
    Screenshot(x.Display(), shots + "/close-waiting-" + shot + ".png");
    Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
    Xdotool(x.Display(), {"mousemove", "700", "300"});
    Xdotool(x.Display(), {"key", "alt+F4"});
    if (start == "a.jxr") {
      Xdotool(x.Display(), {"key", "Menu"});
      Xdotool(x.Display(), {"click", "3"});
    }
    // Well inside the helper's 20 s deadline, with a margin for a loaded machine.
    const bool ended = p.WaitExit(12000);
    Screenshot(x.Display(), shots + "/close-after-" + shot + ".png");
    EXPECT_TRUE(ended) << "the close waited for the helper";
  }
}

// Menu, Down x4, Return runs Fit; the next Menu press opens the menu again, over the picture and
// over the strip.
TEST_F(CloseOnScreen, MenuKeyOpensTheMenuAfterAnItemChosenWithTheKeys) {
  const std::string folder = Folder(false);
  Child p = Launch(BinDir() + "/tavrolin", x.Display(), folder + "/b.png");
  ASSERT_FALSE(p.WaitLine(std::regex("^strip 3 frames selected b\\.png loaded 3"), 20000).empty());
  Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
  const int alone = MappedWindows(x.Display(), p.Pid());
  ASSERT_GE(alone, 1);
  auto menuOpens = [&](const std::string& shot) {
    Xdotool(x.Display(), {"key", "Menu"});
    const bool opened = WaitMoreWindows(x.Display(), p.Pid(), alone);
    Screenshot(x.Display(), shots + "/" + shot + ".png");
    return opened;
  };
  Xdotool(x.Display(), {"mousemove", "700", "200"});
  ASSERT_TRUE(menuOpens("menukey-first")) << "the menu key opened nothing";
  Xdotool(x.Display(), {"key", "Down", "Down", "Down", "Down", "Return"});
  for (int i = 0; i < 400 && MappedWindows(x.Display(), p.Pid()) != alone; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(MappedWindows(x.Display(), p.Pid()), alone);
  // Over the picture, then over the strip (the window's bottom rows).
  for (const auto& [what, px, py] : {std::tuple{"picture", 700, 200}, std::tuple{"strip", 300, 850}}) {
    Xdotool(x.Display(), {"mousemove", std::to_string(px), std::to_string(py)});
    EXPECT_TRUE(menuOpens(std::string("menukey-again-") + what)) << "the menu key opened nothing over the " << what;
    Xdotool(x.Display(), {"key", "Escape"});
    for (int i = 0; i < 400 && MappedWindows(x.Display(), p.Pid()) != alone; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Xdotool(x.Display(), {"key", "alt+F4"});
  EXPECT_TRUE(p.WaitExit(20000));
}

// Keys typed while the main thread waits for a JPEG XR decode act where they lead, in their order:
// on 01-a, Right (the wait for 02-b begins), then Right, the menu key, Down x8 ("Delete [move to
// recycle bin]") and Return during the wait. The box asks about 03-c.png, the picture on screen,
// and Yes moves 03-c.png to the trash; 02-b.jxr stays.
TEST_F(CloseOnScreen, KeysTypedDuringAJpegXrWaitDeleteTheFrameTheyLedTo) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  const std::string folder = FolderAroundJpegXr(), data = MakeTempDir("input-data");
  Child p = Launch(ProgramWithSlowHelper(), x.Display(), folder + "/01-a.png", data, kByName);
  ASSERT_FALSE(p.WaitLine(std::regex("^strip 4 frames selected 01-a\\.png loaded 4"), 30000).empty());
  Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
  Xdotool(x.Display(), {"mousemove", "700", "300"});
  Xdotool(x.Display(), {"key", "Right"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Xdotool(x.Display(), {"key", "Right", "Menu"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Xdotool(x.Display(), {"key", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
  // The box opens once the wait has ended.
  std::string box;
  for (int i = 0; i < 150 && box.empty(); ++i) {
    RunOnDisplayOutput({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Delete File$"}, x.Display(), box);
    if (box.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(box.empty()) << "no delete confirmation";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(x.Display(), shots + "/input-delete-box.png");
  Xdotool(x.Display(), {"key", "Return"});
  for (int i = 0; i < 50 && fs::exists(folder + "/03-c.png"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(data + "/Trash/files/03-c.png"));
  EXPECT_FALSE(fs::exists(folder + "/03-c.png"));
  EXPECT_TRUE(fs::is_symlink(folder + "/02-b.jxr")) << "the frame the keys had left was trashed";
  Xdotool(x.Display(), {"key", "alt+F4"});
  EXPECT_TRUE(p.WaitExit(20000));
}

// A wheel step over the picture during the wait zooms once the JPEG XR picture is shown, as it
// does when the window answers at once.
TEST_F(CloseOnScreen, AWheelStepDuringAJpegXrWaitZoomsAfterIt) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  const std::string folder = FolderAroundJpegXr();
  Child p = Launch(ProgramWithSlowHelper(), x.Display(), folder + "/01-a.png", {}, kByName);
  ASSERT_FALSE(p.WaitLine(std::regex("^strip 4 frames selected 01-a\\.png loaded 4"), 30000).empty());
  Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
  Xdotool(x.Display(), {"mousemove", "700", "300"});
  Xdotool(x.Display(), {"key", "Right"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Xdotool(x.Display(), {"click", "4"});
  const std::regex shown("^paint 200x133 zoom ([0-9.e+-]+) ");
  const std::string first = p.WaitLine(shown, 20000);
  ASSERT_FALSE(first.empty()) << "the JPEG XR picture never came";
  const std::string next = p.WaitLine(shown, 20000);
  Screenshot(x.Display(), shots + "/input-wheel-after-wait.png");
  EXPECT_FALSE(next.empty()) << "the wheel step was lost (" << first << ")";
  Xdotool(x.Display(), {"key", "alt+F4"});
  EXPECT_TRUE(p.WaitExit(20000));
}

// "Exit" chosen from the menu while the main thread waits for a helper that does not answer ends
// the program at once, as Alt+F4 does, not at the helper's deadline.
TEST_F(CloseOnScreen, ExitFromTheMenuDuringAJpegXrWaitEndsTheProgram) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  const std::string folder = FolderAroundJpegXr(), stall = MakeTempDir("input-stall") + "/stall";
  // The helper reads the thumbnail, and stops answering from the full decode on.
  Child p = Launch(ProgramWithHelper("[ -e '" + stall + "' ] && exec sleep 60\nexec '" + BinDir() +
                                     "/tavrolin-jxrdecode' \"$@\""),
                   x.Display(), folder + "/01-a.png", {}, kByName);
  ASSERT_FALSE(p.WaitLine(std::regex("^strip 4 frames selected 01-a\\.png loaded 4"), 30000).empty());
  std::ofstream{stall};
  Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
  Xdotool(x.Display(), {"mousemove", "700", "300"});
  Xdotool(x.Display(), {"key", "Right"});  // 02-b.jxr: its decode waits for the helper
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Xdotool(x.Display(), {"key", "Menu"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Screenshot(x.Display(), shots + "/input-exit-menu.png");
  Xdotool(x.Display(), {"key", "Up", "Return"});
  EXPECT_TRUE(p.WaitExit(15000)) << "Exit waited for the helper";
}
