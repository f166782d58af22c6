// The real program's main window under a private Xvfb with openbox on a 1600x1000 screen: at
// display scales 1.5 and 2 the settings, the legend, the about box and the monochrome settings,
// each opened from the viewer's menu, lie inside the screen with their frames; a held F11 changes
// full screen once, and the window stays up.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/testdata.h"
#include "tests/common/xvfb.h"

namespace {
using namespace tavtest;

const std::string kSample = "dng/canon-eos30d-cfa-uncompressed-strips-bigendian.dng";

// The first visible window of the program titled name, or empty.
std::string FindWindow(const std::string& display, pid_t pid, const std::string& name) {
  Child search({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + name + "$"},
               {"DISPLAY=" + display});
  return search.WaitLine(std::regex("^[0-9]+$"), 3000);
}

// A window's frame on the screen: its client geometry grown by the frame openbox gives it.
QRect FrameOnScreen(const std::string& display, const std::string& id) {
  std::string out;
  if (!RunOnDisplayOutput({"/usr/bin/xwininfo", "-id", id}, display, out)) return {};
  int x = 0, y = 0, w = 0, h = 0;
  std::smatch m;
  if (std::regex_search(out, m, std::regex("Absolute upper-left X: +(-?[0-9]+)"))) x = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Absolute upper-left Y: +(-?[0-9]+)"))) y = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Width: +([0-9]+)"))) w = std::stoi(m[1]);
  if (std::regex_search(out, m, std::regex("Height: +([0-9]+)"))) h = std::stoi(m[1]);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (RunOnDisplayOutput({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"}, display, out))
    std::sscanf(out.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom);
  return QRect(x - left, y - top, w + left + right, h + top + bottom);
}

// The program on display with a DNG (the conversion commands want one) in a 700x420 window at
// the top left, without the update check.
Child StartProgram(const std::string& display, const std::string& scale) {
  const std::string folder = MakeTempDir("main-screen");
  std::filesystem::create_symlink(TestDataPath(kSample), folder + "/a.dng");
  const std::string config = MakeTempDir("main-screen-config");
  mkdir((config + "/Tavrolin").c_str(), 0700);
  std::ofstream(config + "/Tavrolin/Tavrolin.ini")
      << "[System]\nAutoCheckUpdate=0\nWindowLeft=0\nWindowTop=0\nWindowWidth=700\nWindowHeight=420\n"
         "WindowMaximized=0\n";
  return Child({BinDir() + "/tavrolin", folder + "/a.dng"},
               {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + config + "/cache", "TAVROLIN_PAINT_PROBE=1", "QT_QPA_PLATFORM=xcb",
                "QT_SCALE_FACTOR=" + scale});
}

bool ToolsMissing() {
  for (const char* tool : {"Xvfb", "xdotool", "import", "openbox", "xprop", "xwininfo"})
    if (!OnPath(tool)) return true;
  return false;
}
}  // namespace

TEST(DialogsOnScreen, EachDialogFitsTheScreenAtScaleOneAndAHalfAndTwo) {
  TAV_REQUIRE_SAMPLE(kSample);
  if (ToolsMissing()) GTEST_SKIP() << "Xvfb, xdotool, import, openbox, xprop or xwininfo missing";
  // From the bottom of the viewer's menu (Up from none picks the last item): Exit, About...,
  // Update?, Legend..., Toggle full screen, Settings..., Delete, the "Monochrome DNG" submenu.
  const struct {
    const char* title;
    std::vector<std::string> keys;
  } dialogs[] = {
      {"Settings", {"Up", "Up", "Up", "Up", "Up", "Up", "Return"}},
      {"Legend", {"Up", "Up", "Up", "Up", "Return"}},
      {"About", {"Up", "Up", "Return"}},
      {"Sablemere", {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Right", "Down", "Return"}},
  };
  for (const char* scale : {"1.5", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    PrivateXvfb x("1600x1000x24");
    ASSERT_FALSE(x.Display().empty());
    ASSERT_TRUE(x.StartWindowManager());
    Child program = StartProgram(x.Display(), scale);
    const std::string painted = program.WaitLine(std::regex("^paint "), 60000);
    ASSERT_FALSE(painted.empty()) << "the picture was never shown";
    Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowactivate", "--sync"});
    const QRect screen(0, 0, 1600, 1000);
    for (const auto& d : dialogs) {
      SCOPED_TRACE(d.title);
      // The menu over the picture.
      Xdotool(x.Display(), {"mousemove", "300", "250", "sleep", "0.2", "click", "3", "sleep", "0.5"});
      for (const std::string& k : d.keys) Xdotool(x.Display(), {"key", k, "sleep", "0.1"});
      std::string id;
      for (int i = 0; i < 50 && (id = FindWindow(x.Display(), program.Pid(), d.title)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_FALSE(id.empty()) << "the dialog did not open";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const QRect frame = FrameOnScreen(x.Display(), id);
      Screenshot(x.Display(), ShotFolder() + "/dialog-" + d.title + "-" + scale + ".png");
      EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height();
      EXPECT_GT(frame.width(), 100);
      Xdotool(x.Display(), {"key", "Escape"});
      for (int i = 0; i < 50 && !FindWindow(x.Display(), program.Pid(), d.title).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(FindWindow(x.Display(), program.Pid(), d.title).empty()) << "the dialog stayed";
    }
  }
}

// F11 held for two seconds, twice, with real key events (the server repeats the key): full
// screen changes once in each hold, on after the first, off after the second, and the window
// stays up.
TEST(MainWindowOnScreen, HeldF11ChangesFullScreenOnce) {
  TAV_REQUIRE_SAMPLE(kSample);
  if (ToolsMissing()) GTEST_SKIP() << "Xvfb, xdotool, import, openbox, xprop or xwininfo missing";
  PrivateXvfb x("1600x1000x24");
  ASSERT_FALSE(x.Display().empty());
  ASSERT_TRUE(x.StartWindowManager());
  Child program = StartProgram(x.Display(), "1");
  ASSERT_FALSE(program.WaitLine(std::regex("^paint "), 60000).empty()) << "the picture was never shown";
  // Whether the program's window on the screen is framed; empty while none is.
  auto framed = [&](std::string& id) -> std::optional<bool> {
    id = FindWindow(x.Display(), program.Pid(), "Tavrolin");
    std::string extents;
    if (id.empty() || !RunOnDisplayOutput({"/usr/bin/xprop", "-id", id, "_NET_FRAME_EXTENTS"}, x.Display(), extents))
      return std::nullopt;
    return extents.find("= 0, 0, 0, 0") == std::string::npos;
  };
  for (const bool fullScreen : {true, false}) {
    SCOPED_TRACE(fullScreen ? "first hold" : "second hold");
    Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowactivate", "--sync"});
    std::string id;
    const std::optional<bool> before = framed(id);
    ASSERT_TRUE(before.has_value());
    // The state while the key is held, and after: it changes once.
    Xdotool(x.Display(), {"keydown", "F11"});
    bool last = *before;
    int changes = 0;
    const auto release = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int settling = 0; settling < 12;) {  // and a second and more after the release
      if (std::chrono::steady_clock::now() >= release && settling++ == 0) Xdotool(x.Display(), {"keyup", "F11"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (const std::optional<bool> now = framed(id); now && *now != last) {
        last = *now;
        ++changes;
      }
    }
    Screenshot(x.Display(), ShotFolder() + std::string("/held-f11-") + (fullScreen ? "on" : "off") + ".png");
    EXPECT_EQ(changes, 1);
    const std::optional<bool> after = framed(id);
    ASSERT_TRUE(after.has_value()) << "no window on the screen";
    std::string out;
    ASSERT_TRUE(RunOnDisplayOutput({"/usr/bin/xwininfo", "-id", id}, x.Display(), out));
    EXPECT_NE(out.find("IsViewable"), std::string::npos);
    // Full screen: the client covers the screen, no frame; off: a framed, maximised window.
    EXPECT_EQ(*after, !fullScreen);
    EXPECT_EQ(FrameOnScreen(x.Display(), id), QRect(0, 0, 1600, 1000));
  }
}
