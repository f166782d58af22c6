// The real program under a private Xvfb: a sample DNG at fit, 1:1 and 1:4 on the screen, and the
// clipboard copy read back by another X client.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/tbitmap.h"
#include "tests/common/testdata.h"
#include "tests/common/xvfb.h"
#include "viewer/viewer.h"

namespace {
using tavtest::Child;
using tavtest::OnPath;
using tavtest::PrivateXvfb;
using tavtest::Screenshot;
using tavtest::ShotFolder;
using tavtest::Xdotool;

struct Probe {
  int w = 0, h = 0;
  double zoom = 0;
  int x = 0, y = 0, barX = 0, barY = 0;
};

Probe Parse(const std::string& line) {
  Probe p;
  std::sscanf(line.c_str(), "paint %dx%d zoom %lf at %d,%d bar %d,%d", &p.w, &p.h, &p.zoom, &p.x, &p.y, &p.barX, &p.barY);
  return p;
}

int MaxDiff(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TBitmap ClipboardPattern() {
  TBitmap b(67, 45);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      uint8_t* px = b.ScanLine(y) + 3 * x;
      px[0] = static_cast<uint8_t>(x * 3);
      px[1] = static_cast<uint8_t>(y * 5);
      px[2] = static_cast<uint8_t>(200 - x);
    }
  return b;
}
}  // namespace

TEST(ViewerOnScreen, SampleDngAtFitOneToOneAndOneToFour) {
  const std::string sample = "dng/canon-eos30d-cfa-uncompressed-strips-bigendian.dng";
  TAV_REQUIRE_SAMPLE(sample);
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string dir = ShotFolder();
  // The reference: the same render through the converter, as a PNG.
  const std::string ref = dir + "/reference.png";
  {
    Child render({tavtest::BinDir() + "/dngtool", "render", tavtest::TestDataPath(sample), ref, "--size", "5"}, {});
    ASSERT_FALSE(render.WaitLine(std::regex("^result: 1"), 60000).empty());
    ASSERT_EQ(render.Wait(), 0);
  }
  const QImage reference = QImage(QString::fromStdString(ref)).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(reference.isNull());
  // A known window place and the view-centre anchor.
  const std::string config = tavtest::MakeTempDir("screens-config");
  ASSERT_EQ(mkdir((config + "/Tavrolin").c_str(), 0700), 0);
  std::ofstream(config + "/Tavrolin/Tavrolin.ini")
      << "[Zoom]\nPosition=0\nStyle=2\n[System]\nWindowLeft=0\nWindowTop=0\nWindowWidth=1400\nWindowHeight=900\nWindowMaximized=0\n";
  Child program({tavtest::BinDir() + "/tavrolin", tavtest::TestDataPath(sample)},
                {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + config + "/cache",
                 "TAVROLIN_PAINT_PROBE=1", "QT_QPA_PLATFORM=xcb"});
  const std::string size = std::to_string(reference.width()) + "x" + std::to_string(reference.height());
  std::string line = program.WaitLine(std::regex("^paint " + size), 60000);
  ASSERT_FALSE(line.empty()) << "the render was never painted";
  Probe fit = Parse(line);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const QImage atFit = Screenshot(x.Display(), dir + "/fit.png");
  ASSERT_FALSE(atFit.isNull());
  // Fit: the whole picture inside the 1400-wide view, the bar silver, the background grey.
  const int viewH = fit.barY;
  EXPECT_NEAR(fit.zoom, std::min(1400.0 / reference.width(), double(viewH) / reference.height()), 1e-3);
  EXPECT_EQ(atFit.pixel(fit.barX + 300, fit.barY + 2), qRgb(192, 192, 192));
  const QRgb background = qRgb(109, 109, 109);
  const int imgRight = fit.x + static_cast<int>(reference.width() * fit.zoom);
  if (imgRight < 1395) {
    EXPECT_EQ(atFit.pixel(1398, viewH / 2), background);
  }
  // The picture's centre on screen is the reference's centre, smoothed.
  {
    const QRgb s = atFit.pixel(fit.x + static_cast<int>(reference.width() * fit.zoom / 2),
                               fit.y + static_cast<int>(reference.height() * fit.zoom / 2));
    const QRgb r = reference.pixel(reference.width() / 2, reference.height() / 2);
    EXPECT_LE(MaxDiff(s, r), 40);
  }

  // Full size: one picture pixel per screen pixel.
  Xdotool(x.Display(), {"mousemove", std::to_string(fit.barX + 58), std::to_string(fit.barY + 16), "click", "1"});
  line = program.WaitLine(std::regex("^paint " + size + " zoom 1 "), 10000);
  ASSERT_FALSE(line.empty()) << "no paint at 1:1";
  const Probe one = Parse(line);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const QImage atOne = Screenshot(x.Display(), dir + "/one-to-one.png");
  int checked = 0, equal = 0;
  for (int j = 0; j < reference.height(); j += 7)
    for (int i = 0; i < reference.width(); i += 11) {
      const int sx = one.x + i, sy = one.y + j;
      if (sx < 0 || sy < 0 || sx >= 1400 || sy >= viewH) continue;
      ++checked;
      if (atOne.pixel(sx, sy) == reference.pixel(i, j)) ++equal;
    }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(equal, checked);

  // Two wheel steps down from 1:1: 1:4, each screen pixel samples a 4 x 4 block.
  Xdotool(x.Display(), {"mousemove", "700", std::to_string(viewH / 2), "click", "5"});
  Xdotool(x.Display(), {"click", "5"});
  line = program.WaitLine(std::regex("^paint " + size + " zoom 0.25 "), 10000);
  ASSERT_FALSE(line.empty()) << "no paint at 1:4";
  const Probe quarter = Parse(line);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const QImage atQuarter = Screenshot(x.Display(), dir + "/one-to-four.png");
  int near = 0, total = 0;
  for (int j = 1; j < reference.height() / 4 - 1; j += 3)
    for (int i = 1; i < reference.width() / 4 - 1; i += 3) {
      // Bilinear between the two middle pixels of the block on each axis.
      int r = 0, g = 0, b = 0;
      for (int dy = 1; dy <= 2; ++dy)
        for (int dx = 1; dx <= 2; ++dx) {
          const QRgb p = reference.pixel(4 * i + dx, 4 * j + dy);
          r += qRed(p);
          g += qGreen(p);
          b += qBlue(p);
        }
      ++total;
      if (MaxDiff(atQuarter.pixel(quarter.x + i, quarter.y + j), qRgb(r / 4, g / 4, b / 4)) <= 6) ++near;
    }
  EXPECT_GT(total, 500);
  EXPECT_GE(near, total * 98 / 100);
}

namespace {
// The program on its own X server with a folder of two plain pictures and a window of 1280 x 720
// at the screen's top-left.
struct ProgramOnScreen {
  PrivateXvfb x{"1920x1080x24"};
  std::string folder = tavtest::MakeTempDir("screens-pictures");
  std::unique_ptr<Child> program;

  // start: the picture to open first (d.png) instead of a.png; env: more of the program's
  // environment (a display scale); position: the zoom bar's at start; wm: with openbox; more:
  // pictures after the start one (e.png, f.png, ...).
  explicit ProgramOnScreen(int zoomStyle, const QImage& start = QImage(), const std::vector<std::string>& env = {},
                           int position = 0, bool wm = false, const std::vector<QImage>& more = {}) {
    if (x.Display().empty() || (wm && !x.StartWindowManager())) return;
    QImage wide(1500, 1000, QImage::Format_RGB32);
    wide.fill(qRgb(200, 40, 40));
    QImage tall(1000, 1500, QImage::Format_RGB32);
    tall.fill(qRgb(40, 160, 40));
    // Whole-pixel fit at 1280 x 605: zoom 1/2.
    QImage exact(2560, 1210, QImage::Format_RGB32);
    exact.fill(qRgb(40, 40, 200));
    wide.save(QString::fromStdString(folder + "/a.png"));
    tall.save(QString::fromStdString(folder + "/b.png"));
    exact.save(QString::fromStdString(folder + "/c.png"));
    const std::string config = tavtest::MakeTempDir("screens-config");
    mkdir((config + "/Tavrolin").c_str(), 0700);
    std::ofstream(config + "/Tavrolin/Tavrolin.ini")
        << "[Zoom]\nPosition=" << position << "\nStyle=" << zoomStyle
        << "\n[System]\nWindowLeft=0\nWindowTop=0\nWindowWidth=1280\nWindowHeight=720\nWindowMaximized=0\n";
    if (!start.isNull()) start.save(QString::fromStdString(folder + "/d.png"));
    for (size_t i = 0; i < more.size(); ++i)
      more[i].save(QString::fromStdString(folder + "/" + static_cast<char>('e' + i) + ".png"));
    std::vector<std::string> environment = {"DISPLAY=" + x.Display(), "XDG_CONFIG_HOME=" + config,
                                            "XDG_CACHE_HOME=" + config + "/cache", "TAVROLIN_PAINT_PROBE=1",
                                            "QT_QPA_PLATFORM=xcb"};
    environment.insert(environment.end(), env.begin(), env.end());
    program = std::make_unique<Child>(
        std::vector<std::string>{tavtest::BinDir() + "/tavrolin", folder + (start.isNull() ? "/a.png" : "/d.png")},
        environment);
  }
  // The next paint of a w x h picture for which done holds; an empty probe when none came.
  Probe WaitPaint(int w, int h, const std::function<bool(const Probe&)>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::regex line("^paint " + std::to_string(w) + "x" + std::to_string(h) + " ");
    while (std::chrono::steady_clock::now() < end) {
      const std::string got = program->WaitLine(line, 1000);
      if (got.empty()) continue;
      const Probe p = Parse(got);
      if (done(p)) return p;
    }
    return {};
  }
  // The last paint of a w x h picture before the paints stop for quietMs (after a drag); from
  // when none came.
  Probe LastPaint(int w, int h, const Probe& from, int quietMs = 700) {
    const std::regex line("^paint " + std::to_string(w) + "x" + std::to_string(h) + " ");
    Probe last = from;
    for (std::string got; !(got = program->WaitLine(line, quietMs)).empty();) last = Parse(got);
    return last;
  }
  void Do(std::vector<std::string> args) { Xdotool(x.Display(), std::move(args)); }
  // The program's windows that are on the screen: the main window, and any menu or dialog.
  int VisibleWindows() {
    Child search({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(program->Pid()), "--name", ""},
                 {"DISPLAY=" + x.Display()});
    int n = 0;
    while (!search.WaitLine(std::regex("^[0-9]+$"), 3000).empty()) ++n;
    return n;
  }
  // A press of a button, moves in steps of 10 pixels, the release.
  void Drag(int x0, int y0, int dx, int dy, const std::string& button) {
    std::vector<std::string> a = {"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", button};
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / 10);
    for (int i = 1; i <= steps; ++i) {
      a.insert(a.end(), {"mousemove", std::to_string(x0 + dx * i / steps), std::to_string(y0 + dy * i / steps),
                         "sleep", "0.01"});
    }
    a.insert(a.end(), {"mouseup", button});
    Do(a);
  }
  void ResizeWindow(int w, int h) {
    Do({"search", "--onlyvisible", "--name", "^Tavrolin$", "windowsize", "%1", std::to_string(w), std::to_string(h)});
  }
};

// The view is the window's width above the bar; the window sits at the screen's top-left.
void ExpectFittedAndCentred(const Probe& p, int viewW, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GT(p.w, 0) << "no paint";
  const int viewH = p.barY;
  const double w = p.w * p.zoom, h = p.h * p.zoom;
  EXPECT_NEAR(p.zoom, std::min(double(viewW) / p.w, double(viewH) / p.h), 1e-3);
  EXPECT_NEAR(p.x + w / 2, viewW / 2.0, 1.5);
  EXPECT_NEAR(p.y + h / 2, viewH / 2.0, 1.5);
  EXPECT_GE(p.x, 0);
  EXPECT_GE(p.y, 0);
  EXPECT_LE(p.x + w, viewW + 1);
  EXPECT_LE(p.y + h, viewH + 1);
}
}  // namespace

TEST(ViewerOnScreen, FitStaysCentredThroughResizeFullScreenAndTheNextPicture) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ProgramOnScreen s(0);  // the mouse-pointer style, with the pointer on the picture
  ASSERT_FALSE(s.x.Display().empty());
  auto fitIn = [](int viewW) {
    return [viewW](const Probe& p) { return std::abs(p.zoom - std::min(double(viewW) / p.w, double(p.barY) / p.h)) < 1e-3; };
  };
  ExpectFittedAndCentred(s.WaitPaint(1500, 1000, fitIn(1280), 60000), 1280, "start");
  s.Do({"mousemove", "300", "200"});
  s.ResizeWindow(1920, 1080);
  ExpectFittedAndCentred(s.WaitPaint(1500, 1000, fitIn(1920)), 1920, "widened to 1920 x 1080");
  s.Do({"key", "Right"});
  ExpectFittedAndCentred(s.WaitPaint(1000, 1500, fitIn(1920)), 1920, "next picture");
  s.Do({"key", "Left"});
  ExpectFittedAndCentred(s.WaitPaint(1500, 1000, fitIn(1920)), 1920, "back");
  s.ResizeWindow(1280, 720);
  ExpectFittedAndCentred(s.WaitPaint(1500, 1000, fitIn(1280)), 1280, "narrowed to 1280 x 720");
  // A click makes the window active (there is no window manager), so that F11 reaches it.
  s.Do({"mousemove", "300", "200", "click", "1"});
  s.Do({"key", "F11"});
  ExpectFittedAndCentred(s.WaitPaint(1500, 1000, fitIn(1920)), 1920, "full screen");
  const QImage shot = Screenshot(s.x.Display(), ShotFolder() + "/fit-full-screen.png");
  ASSERT_FALSE(shot.isNull());
  // Background on both sides, the picture in the middle.
  const int midY = 400;
  EXPECT_EQ(shot.pixel(100, midY), qRgb(109, 109, 109));
  EXPECT_EQ(shot.pixel(1820, midY), qRgb(109, 109, 109));
  EXPECT_EQ(shot.pixel(960, midY), qRgb(200, 40, 40));
}

TEST(ViewerOnScreen, DoubleClickThenWheelKeepsTheViewCentre) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ProgramOnScreen s(2);  // the view-centre style
  ASSERT_FALSE(s.x.Display().empty());
  ASSERT_GT(s.WaitPaint(1500, 1000, [](const Probe&) { return true; }, 60000).w, 0);
  s.Do({"key", "Right"});
  ASSERT_GT(s.WaitPaint(1000, 1500, [](const Probe&) { return true; }).w, 0);
  s.Do({"key", "Right"});
  const Probe fit = s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom < 0.9; });
  ASSERT_GT(fit.w, 0) << "c.png never shown at fit";
  const int cx = 640, cy = fit.barY / 2;
  auto centrePoint = [&](const Probe& p) {
    return QPointF((cx - p.x) / p.zoom, (cy - p.y) / p.zoom);
  };
  const QPointF atFit = centrePoint(fit);
  // Fit -> double-click (1:1) -> wheel up (2x), then double-click (fit) -> wheel up.
  s.Do({"mousemove", "400", "200", "click", "--repeat", "2", "--delay", "80", "1"});
  const Probe one = s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom == 1; });
  s.Do({"mousemove", std::to_string(cx), std::to_string(cy), "click", "4"});
  const Probe two = s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom == 2; });
  for (const Probe* p : {&one, &two}) {
    ASSERT_GT(p->w, 0);
    EXPECT_NEAR(centrePoint(*p).x(), atFit.x(), 1) << p->zoom;
    EXPECT_NEAR(centrePoint(*p).y(), atFit.y(), 1) << p->zoom;
  }
  s.Do({"click", "5"});
  ASSERT_GT(s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom == 1; }).w, 0);
  s.Do({"mousemove", "400", "200", "click", "--repeat", "2", "--delay", "80", "1"});
  const Probe back = s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom < 0.9; });
  ASSERT_GT(back.w, 0);
  s.Do({"mousemove", std::to_string(cx), std::to_string(cy), "click", "4"});
  const Probe up = s.WaitPaint(2560, 1210, [](const Probe& p) { return p.zoom == 1; });
  ASSERT_GT(up.w, 0);
  EXPECT_NEAR(centrePoint(up).x(), atFit.x(), 1);
  EXPECT_NEAR(centrePoint(up).y(), atFit.y(), 1);
}

// Helper for the clipboard test below, run in a child process: shows a pattern, copies it, and
// keeps the clipboard until killed.
TEST(ViewerOnScreenHelper, ClipboardOwner) {
  if (!std::getenv("TAV_CLIPBOARD_OWNER")) GTEST_SKIP() << "run by ViewerOnScreen.ClipboardCopyReadBack";
  TFViewer v(nullptr);
  v.Initialize();
  v.resize(400, 300);
  v.show();
  const TBitmap pattern = ClipboardPattern();
  v.SetBitmap(&pattern, true, false, false, 1.0f, 1.0f);
  v.CopyImage();
  std::printf("copied\n");
  std::fflush(stdout);
  QTimer::singleShot(30000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
}

TEST(ViewerOnScreenHelper, ClipboardReader) {
  const char* out = std::getenv("TAV_CLIPBOARD_READER");
  if (!out) GTEST_SKIP() << "run by ViewerOnScreen.ClipboardCopyReadBack";
  QImage image;
  for (int i = 0; i < 50 && image.isNull(); ++i) {
    image = QGuiApplication::clipboard()->image();
    if (image.isNull()) QTest::qWait(100);
  }
  ASSERT_TRUE(image.save(QString::fromUtf8(out)));
  std::printf("read\n");
  std::fflush(stdout);
}

TEST(ViewerOnScreen, ClipboardCopyReadBack) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::vector<std::string> xcb = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
  std::vector<std::string> ownerEnv = xcb;
  ownerEnv.push_back("TAV_CLIPBOARD_OWNER=1");
  Child owner({self, "--gtest_filter=ViewerOnScreenHelper.ClipboardOwner"}, ownerEnv);
  ASSERT_FALSE(owner.WaitLine(std::regex("^copied"), 30000).empty());
  const std::string png = tavtest::MakeTempDir("clipboard") + "/read.png";
  std::vector<std::string> readerEnv = xcb;
  readerEnv.push_back("TAV_CLIPBOARD_READER=" + png);
  Child reader({self, "--gtest_filter=ViewerOnScreenHelper.ClipboardReader"}, readerEnv);
  ASSERT_FALSE(reader.WaitLine(std::regex("^read"), 30000).empty());
  const QImage got = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
  const TBitmap pattern = ClipboardPattern();
  ASSERT_EQ(got.size(), QSize(pattern.Width(), pattern.Height()));
  for (int y = 0; y < pattern.Height(); ++y)
    for (int xx = 0; xx < pattern.Width(); ++xx) {
      const uint8_t* p = pattern.ScanLine(y) + 3 * xx;
      ASSERT_EQ(got.pixel(xx, y), qRgb(p[2], p[1], p[0])) << xx << "," << y;
    }
}

// A right drag pans and never opens the menu (at the press, X11's moment for it), so its release
// picks nothing: the program stays up and no dialog opens. A plain right click opens the menu,
// also after drags of each button.
TEST(ViewerOnScreen, RightDragsPickNothingAndARightClickOpensTheMenu) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ProgramOnScreen s(0);
  ASSERT_FALSE(s.x.Display().empty());
  const Probe fit = s.WaitPaint(1500, 1000, [](const Probe&) { return true; }, 60000);
  ASSERT_GT(fit.w, 0);
  // The main window (and what the window system counts with it).
  const int alone = s.VisibleWindows();
  ASSERT_GE(alone, 1);
  const QPoint picture(640, 250), strip(30, fit.barY + 34 + 25);  // the first frame of the strip
  const struct Case {
    const char* what;
    QPoint at;
    int dx, dy;
    const char* button;
    int more;  // windows beside the main window: the menu
  } cases[] = {
      {"right drag 40 px down", picture, 0, 40, "3", 0},
      {"right drag 170 px down", picture, 0, 170, "3", 0},
      {"right drag 310 px down", picture, 0, 310, "3", 0},
      {"right drag up and left", picture, -220, -120, "3", 0},
      {"right click after right drags", picture, 0, 0, "3", 1},
      {"left drag", picture, 150, 60, "1", 0},
      {"right click after a left drag", picture, 0, 0, "3", 1},
      {"middle drag", picture, -90, 40, "2", 0},
      {"right click after a middle drag", picture, 0, 0, "3", 1},
      {"right drag from the strip off it", strip, 20, 120, "3", 0},
      {"right click on the strip", strip, 0, 0, "3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.Drag(c.at.x(), c.at.y(), c.dx, c.dy, c.button);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_FALSE(s.program->WaitExit(0)) << "the program ended";
    // A menu can take longer to show on a slow (sanitizer) build.
    for (int i = 0; i < 50 && c.more && s.VisibleWindows() < alone + c.more; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.VisibleWindows(), alone + c.more);
    if (c.more) {
      Screenshot(s.x.Display(), ShotFolder() + "/right-click-menu.png");
      s.Do({"key", "Escape"});
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(s.VisibleWindows(), alone);
    }
  }
}

// After a pan at 8 (far beyond the window system's -32768..65535), Fit shows the whole picture
// centred and Full size keeps the picture's centre where the pan left it, in the mouse-pointer
// style with the pointer on the bar's buttons.
TEST(ViewerOnScreen, FitAndFullSizeAfterAPanAtEightShowThePicture) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  QImage wide(10000, 1000, QImage::Format_RGB32);
  wide.fill(qRgb(40, 40, 200));
  ProgramOnScreen s(0, wide);
  ASSERT_FALSE(s.x.Display().empty());
  const Probe start = s.WaitPaint(10000, 1000, [](const Probe&) { return true; }, 60000);
  ASSERT_GT(start.w, 0);
  const int viewH = start.barY, cx = 640, cy = viewH / 2;
  auto toEight = [&] {
    // Full size, then three wheel steps up about the view centre.
    s.Do({"mousemove", std::to_string(start.barX + 58), std::to_string(start.barY + 16), "click", "1"});
    if (s.WaitPaint(10000, 1000, [](const Probe& p) { return p.zoom == 1; }).w == 0) return Probe{};
    s.Do({"mousemove", std::to_string(cx), std::to_string(cy)});
    Probe at;
    for (double z : {2.0, 4.0, 8.0}) {
      s.Do({"click", "4"});
      at = s.WaitPaint(10000, 1000, [z](const Probe& p) { return p.zoom == z; });
      if (at.w == 0) return Probe{};
    }
    s.Drag(cx, cy, 200, 0, "1");
    // The picture 200 pixels right of where the wheel left it.
    return s.WaitPaint(10000, 1000, [x = at.x](const Probe& p) { return p.zoom == 8 && p.x == x + 200; });
  };
  ASSERT_GT(toEight().w, 0) << "never at 8 after a pan";
  s.Do({"mousemove", std::to_string(start.barX + 87), std::to_string(start.barY + 16), "click", "1"});
  ExpectFittedAndCentred(s.WaitPaint(10000, 1000, [](const Probe& p) { return p.zoom < 1; }), 1280, "fit after the pan");
  const Probe eight = toEight();
  ASSERT_GT(eight.w, 0) << "never at 8 after a pan";
  // The picture's centre at 8, where Full size keeps it.
  const double centreX = eight.x + 10000 * 8 / 2.0;
  s.Do({"mousemove", std::to_string(start.barX + 58), std::to_string(start.barY + 16), "click", "1"});
  const Probe one = s.WaitPaint(10000, 1000, [](const Probe& p) { return p.zoom == 1; });
  ASSERT_GT(one.w, 0);
  EXPECT_NEAR(one.x + 5000, centreX, 2);
  EXPECT_NEAR(centreX, cx + 200, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const QImage shot = Screenshot(s.x.Display(), ShotFolder() + "/full-size-after-pan.png");
  ASSERT_FALSE(shot.isNull());
  for (const QPoint at : {QPoint(20, 20), QPoint(cx, cy), QPoint(1260, viewH - 20)})
    EXPECT_EQ(shot.pixel(at), qRgb(40, 40, 200)) << at.x() << "," << at.y();
}

namespace {
// Pixels inside r (screen pixels) that are not pure black or white, or that equal their right or
// lower neighbour: a one-pixel checkerboard shown one to one is neither.
int CheckerFaults(const QImage& shot, const QRect& r) {
  int faults = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
      if ((c != 0 && c != 0xFFFFFF) || c == (shot.pixel(x + 1, y) & 0xFFFFFF) || c == (shot.pixel(x, y + 1) & 0xFFFFFF))
        ++faults;
    }
  return faults;
}
}  // namespace

// Full size at fractional display scales is one picture pixel per screen pixel wherever the
// picture lies: after the start and after drags by odd distances (1 and 2 stay as they were).
TEST(ViewerOnScreen, FullSizeIsPixelExactAtEveryDisplayScale) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  if (!OnPath("openbox") || !OnPath("xprop")) GTEST_SKIP() << "openbox or xprop missing";
  QImage checker(1000, 600, QImage::Format_RGB32);
  for (int y = 0; y < checker.height(); ++y)
    for (int x = 0; x < checker.width(); ++x) checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
  for (const char* scale : {"1", "1.25", "1.5", "1.75", "2"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    const double f = std::atof(scale);
    ProgramOnScreen s(2, checker, {std::string("QT_SCALE_FACTOR=") + scale}, 5, true);
    ASSERT_FALSE(s.x.Display().empty());
    ASSERT_TRUE(s.program) << "no window manager";
    Probe at = s.WaitPaint(1000, 600, [](const Probe&) { return true; }, 60000);
    ASSERT_GT(at.w, 0) << "the checkerboard was never painted";
    EXPECT_NEAR(at.zoom * f, 1.0, 1e-4);
    const struct {
      int dx, dy;  // screen pixels
    } drags[] = {{0, 0}, {37, 23}, {-51, 13}, {15, -7}, {-3, -29}};
    for (const auto& d : drags) {
      SCOPED_TRACE("after a drag by " + std::to_string(d.dx) + "," + std::to_string(d.dy));
      if (d.dx || d.dy) {
        const int fromX = static_cast<int>((at.x + 250 / f) * f), fromY = static_cast<int>((at.y + 150 / f) * f);
        s.Drag(fromX, fromY, d.dx, d.dy, "1");
        const Probe before = at;
        at = s.WaitPaint(1000, 600, [&](const Probe& p) { return p.x != before.x || p.y != before.y; });
        ASSERT_GT(at.w, 0) << "the drag moved nothing";
        at = s.LastPaint(1000, 600, at);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      const std::string name = std::string("/full-size-") + scale + "-" + std::to_string(d.dx) + ".png";
      const QImage shot = Screenshot(s.x.Display(), ShotFolder() + name);
      ASSERT_FALSE(shot.isNull());
      // The part of the picture inside the view, less a margin for the edges.
      const QRect picture(static_cast<int>(at.x * f), static_cast<int>(at.y * f), 1000, 600);
      const QRect view(0, 0, shot.width() - 1, static_cast<int>(at.barY * f));
      const QRect inside = picture.intersected(view).adjusted(6, 6, -6, -6);
      ASSERT_GT(inside.width() * inside.height(), 40000);
      EXPECT_EQ(CheckerFaults(shot, inside), 0) << name;
    }
  }
}

namespace {
// A picture with a one-pixel red frame round pixels that each tell their place.
QImage FramedPicture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, x == 0 || y == 0 || x == w - 1 || y == h - 1 ? qRgb(255, 0, 0)
                                                                          : qRgb(x % 251, y % 241, 64 + (x + y) % 128));
  return image;
}

// The program's main window on the screen (the client area, in screen pixels).
QRect MainWindowOnScreen(const std::string& display) {
  Child g({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Tavrolin$", "getwindowgeometry"},
          {"DISPLAY=" + display});
  const std::string at = g.WaitLine(std::regex("Position: "), 3000), size = g.WaitLine(std::regex("Geometry: "), 3000);
  int x = 0, y = 0, w = 0, h = 0;
  std::sscanf(at.c_str(), " Position: %d,%d", &x, &y);
  std::sscanf(size.c_str(), " Geometry: %dx%d", &w, &h);
  return {x, y, w, h};
}
}  // namespace

// Full size at fractional display scales shows every pixel of a framed picture once, each on a
// screen pixel of its own, with each corner of the picture dragged into the view in turn: the
// frame's last column and row included, and the smallest pictures too.
TEST(ViewerOnScreen, FullSizeShowsEveryPixelOfAFramedPicture) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  if (!OnPath("openbox") || !OnPath("xprop")) GTEST_SKIP() << "openbox or xprop missing";
  const std::vector<QImage> pictures = {FramedPicture(1000, 600), FramedPicture(1001, 601), FramedPicture(1400, 736),
                                        FramedPicture(3, 2), FramedPicture(1, 1)};
  const QRgb background = qRgb(109, 109, 109);
  for (const char* scale : {"1.25", "1.5", "1.75", "2"}) {
    const double f = std::atof(scale);
    ProgramOnScreen s(2, pictures[0], {std::string("QT_SCALE_FACTOR=") + scale}, 5, true,
                      std::vector<QImage>(pictures.begin() + 1, pictures.end()));
    ASSERT_FALSE(s.x.Display().empty());
    ASSERT_TRUE(s.program) << "no window manager";
    for (size_t n = 0; n < pictures.size(); ++n) {
      const QImage& picture = pictures[n];
      const int w = picture.width(), h = picture.height();
      SCOPED_TRACE(testing::Message() << w << "x" << h << " at scale " << scale);
      if (n > 0) s.Do({"key", "Right"});
      Probe at = s.WaitPaint(w, h, [](const Probe&) { return true; }, n == 0 ? 60000 : 20000);
      ASSERT_GT(at.w, 0) << "never painted";
      at = s.LastPaint(w, h, at);
      EXPECT_NEAR(at.zoom * f, 1.0, 1e-4);
      const QRect window = MainWindowOnScreen(s.x.Display());
      const QImage first = Screenshot(s.x.Display(), ShotFolder() + "/framed-start.png");
      // At 2 the window reaches past the screen's lower edge.
      const QRect view = QRect(window.topLeft(), QPoint(window.right(), static_cast<int>(at.barY * f) - 2)) & first.rect();
      ASSERT_GT(view.height(), 300);
      // Each corner of the picture in turn a few pixels inside the view's corner.
      const struct {
        const char* what;
        bool right, bottom;
        QPoint target;
      } corners[] = {{"top left", false, false, view.topLeft() + QPoint(13, 9)},
                     {"top right", true, false, view.topRight() + QPoint(-15, 11)},
                     {"bottom right", true, true, view.bottomRight() + QPoint(-17, -13)},
                     {"bottom left", false, true, view.bottomLeft() + QPoint(9, -19)}};
      // Where the picture lies on a screenshot: the probe's place, within the rounding of its
      // scaled value, where the most picture pixels are.
      auto locate = [&](const QImage& shot) {
        const QPoint estimate(static_cast<int>(std::lround(at.x * f)), static_cast<int>(std::lround(at.y * f)));
        auto matches = [&](QPoint origin) {
          int equal = 0;
          for (int j = 0; j < h; j += 5)
            for (int i = 0; i < w; i += 5)
              if (view.contains(origin + QPoint(i, j)) && shot.pixel(origin + QPoint(i, j)) == picture.pixel(i, j)) ++equal;
          return equal;
        };
        QPoint origin = estimate;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx)
            if (matches(estimate + QPoint(dx, dy)) > matches(origin)) origin = estimate + QPoint(dx, dy);
        return origin;
      };
      QPoint origin = locate(first);
      for (const auto& c : corners) {
        SCOPED_TRACE(c.what);
        const QPoint by = c.target - (origin + QPoint(c.right ? w - 1 : 0, c.bottom ? h - 1 : 0));
        if (std::abs(by.x()) >= 3 * f || std::abs(by.y()) >= 3 * f) {
          // Pressed on the picture where it shows: its middle, or a tiny picture's first pixel,
          // which lies on the panel's own logical pixel.
          const QRect shown = QRect(origin, QSize(w, h)).intersected(view);
          ASSERT_FALSE(shown.isEmpty());
          const QPoint from = w * h <= 6 ? origin : shown.center();
          const Probe before = at;
          // A quick drag: its place is what counts.
          const QPoint half = from + by / 2, to = from + by;
          s.Do({"mousemove", std::to_string(from.x()), std::to_string(from.y()), "mousedown", "1", "mousemove",
                std::to_string(half.x()), std::to_string(half.y()), "sleep", "0.05", "mousemove", std::to_string(to.x()),
                std::to_string(to.y()), "sleep", "0.05", "mouseup", "1"});
          at = s.WaitPaint(w, h, [&](const Probe& p) { return p.x != before.x || p.y != before.y; });
          ASSERT_GT(at.w, 0) << "the drag moved nothing";
          at = s.LastPaint(w, h, at, 400);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const QImage shot = Screenshot(s.x.Display(), ShotFolder() + "/framed-" + scale + "-" + std::to_string(w) +
                                                          "-" + std::to_string(&c - corners) + ".png");
        ASSERT_FALSE(shot.isNull());
        origin = locate(shot);
        EXPECT_TRUE(view.contains(origin + QPoint(c.right ? w - 1 : 0, c.bottom ? h - 1 : 0))) << "corner not in the view";
        // Every picture pixel in the view on its own screen pixel, and the background round it.
        int shown = 0, wrong = 0, ring = 0;
        for (int j = -1; j <= h; ++j)
          for (int i = -1; i <= w; ++i) {
            const QPoint p = origin + QPoint(i, j);
            if (!view.contains(p)) continue;
            const bool inside = i >= 0 && j >= 0 && i < w && j < h;
            if (inside) ++shown;
            if (inside ? shot.pixel(p) != picture.pixel(i, j) : shot.pixel(p) != background) ++(inside ? wrong : ring);
          }
        EXPECT_GT(shown, 0);
        EXPECT_EQ(wrong, 0) << "of " << shown << " picture pixels in the view, at " << origin.x() << "," << origin.y();
        EXPECT_EQ(ring, 0) << "pixels round the picture that are not the background";
      }
    }
  }
}

// The menu key and Shift+F10 as real keys under a window manager: the viewer's menu over the
// picture, the strip's over the strip (the shorter of the two).
TEST(ViewerOnScreen, MenuKeyAndShiftF10OpenTheMenuUnderThePointer) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  if (!OnPath("openbox") || !OnPath("xprop")) GTEST_SKIP() << "openbox or xprop missing";
  ProgramOnScreen s(0, QImage(), {}, 0, true);
  ASSERT_FALSE(s.x.Display().empty());
  ASSERT_TRUE(s.program) << "no window manager";
  const Probe fit = s.WaitPaint(1500, 1000, [](const Probe&) { return true; }, 60000);
  ASSERT_GT(fit.w, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The program's windows on the screen, and the height of one.
  auto windows = [&] {
    Child search({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(s.program->Pid()), "--name", ""},
                 {"DISPLAY=" + s.x.Display()});
    std::set<std::string> out;
    for (std::string id; !(id = search.WaitLine(std::regex("^[0-9]+$"), 3000)).empty();) out.insert(id);
    return out;
  };
  auto height = [&](const std::string& id) {
    Child geometry({"/usr/bin/xdotool", "getwindowgeometry", id}, {"DISPLAY=" + s.x.Display()});
    const std::string line = geometry.WaitLine(std::regex("Geometry: "), 3000);
    int w = 0, h = 0;
    return std::sscanf(line.c_str(), " Geometry: %dx%d", &w, &h) == 2 ? h : 0;
  };
  const std::set<std::string> alone = windows();
  auto opened = [&] {
    std::vector<std::string> more;
    for (const std::string& id : windows())
      if (!alone.count(id)) more.push_back(id);
    return more;
  };
  const QPoint picture(640, fit.barY / 2), strip(fit.barX + 30, fit.barY + 34 + 25);
  int viewerMenu = 0, stripMenu = 0;
  const struct {
    const char* what;
    QPoint at;
    const char* key;
    bool overStrip;
  } cases[] = {{"menu key on the picture", picture, "Menu", false},
               {"Shift+F10 on the picture", picture, "shift+F10", false},
               {"menu key on the strip", strip, "Menu", true},
               {"Shift+F10 on the strip", strip, "shift+F10", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s.Do({"mousemove", std::to_string(c.at.x()), std::to_string(c.at.y()), "sleep", "0.1", "key", c.key});
    std::vector<std::string> menu;
    for (int i = 0; i < 20 && (menu = opened()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(menu.size(), 1u) << "no menu";
    (c.overStrip ? stripMenu : viewerMenu) = height(menu[0]);
    Screenshot(s.x.Display(), ShotFolder() + "/menu-key-" + std::to_string(&c - cases) + ".png");
    s.Do({"key", "Escape"});
    for (int i = 0; i < 20 && !opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(opened().empty()) << "the menu stayed";
  }
  EXPECT_GT(viewerMenu, stripMenu * 2);
}
