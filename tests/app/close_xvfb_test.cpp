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

// A copy of the program whose JPEG XR helper sleeps a minute; the copy's path.
std::string ProgramWithStallingHelper() {
  const std::string bin = MakeTempDir("close-bin");
  fs::copy_file(BinDir() + "/tavrolin", bin + "/tavrolin");
  const std::string helper = bin + "/tavrolin-jxrdecode";
  std::ofstream(helper) << "#!/bin/sh\nexec sleep 60\n";
  chmod(helper.c_str(), 0755);
  return bin + "/tavrolin";
}

// program on the display with startFile: a data folder of its own (a 1400x900 window at the top
// left, no update check) and the paint probe.
Child Launch(const std::string& program, const std::string& display, const std::string& startFile) {
  const std::string config = MakeTempDir("close-config");
  fs::create_directory(config + "/Tavrolin");
  std::ofstream(config + "/Tavrolin/Tavrolin.ini")
      << "[System]\nAutoCheckUpdate=0\nWindowLeft=0\nWindowTop=0\nWindowWidth=1400\nWindowHeight=900\n"
         "WindowMaximized=0\n";
  return Child({program, startFile},
               {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + config + "/cache", "TAVROLIN_PAINT_PROBE=1", "QT_QPA_PLATFORM=xcb"});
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
// program ends within a second or so, never after the helper's deadline, and no menu opens.
TEST_F(CloseOnScreen, CloseDuringAJpegXrReadEndsTheProgramAndOpensNothing) {
  const std::string program = ProgramWithStallingHelper();
  const std::string folder = Folder(true);
  for (const std::string start : {"b.png", "a.jxr"}) {
    SCOPED_TRACE(start);
    Child p = Launch(program, x.Display(), folder + "/" + start);
    if (start == "a.jxr") {
      // The strip lists the folder while the start file's decode waits.
      EXPECT_FALSE(p.WaitLine(std::regex("^strip 4 frames selected a\\.jxr"), 15000).empty());
    } else {
      ASSERT_FALSE(p.WaitLine(std::regex("^paint 300x200 "), 15000).empty()) << "start file never shown";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot(x.Display(), shots + "/close-waiting-" + start + ".png");
    Xdotool(x.Display(), {"search", "--onlyvisible", "--name", "^Tavrolin$", "windowactivate", "--sync"});
    Xdotool(x.Display(), {"mousemove", "700", "300"});
    Xdotool(x.Display(), {"key", "alt+F4"});
    if (start == "a.jxr") {
      Xdotool(x.Display(), {"key", "Menu"});
      Xdotool(x.Display(), {"click", "3"});
    }
    // Well inside the helper's 20 s deadline, with a margin for a loaded machine.
    const bool ended = p.WaitExit(12000);
    Screenshot(x.Display(), shots + "/close-after-" + start + ".png");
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
