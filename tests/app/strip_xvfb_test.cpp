// The real program under a private Xvfb on a folder of sample DNGs, a JPEG, a PNG and a GIF: the
// strip fills, the start file shows, Right shows the next files, a copied-in file appears and a
// deleted one disappears; a JPEG copied in slowly ends with its whole thumbnail.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/gif_fixture.h"
#include "tests/common/testdata.h"
#include "tests/common/xvfb.h"

namespace fs = std::filesystem;

namespace {
using namespace tavtest;

// The converter's render of a DNG at a size code (the program's default 5), as "WxH".
std::string RenderSize(const std::string& dng, const std::string& png, const std::string& size = "5") {
  Child render({tavtest::BinDir() + "/dngtool", "render", dng, png, "--size", size}, {});
  if (render.WaitLine(std::regex("^result: 1"), 60000).empty() || render.Wait() != 0) return {};
  const QImage image(QString::fromStdString(png));
  return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

// Waits for the strip line that matches; the line, or empty.
std::string WaitStrip(Child& program, const std::string& pattern, int timeoutMs = 30000) {
  return program.WaitLine(std::regex("^strip " + pattern), timeoutMs);
}

// The bar's top on the screen, from a paint line ("... bar X,Y").
int BarTop(const std::string& paintLine) {
  std::smatch m;
  return std::regex_search(paintLine, m, std::regex("bar -?[0-9]+,(-?[0-9]+)")) ? std::stoi(m[1]) : -1;
}

// The program on display with startFile, a data folder of its own (names sorted, a 1400x900
// window at the top left, no update check; extraSystem adds [System] keys, extraSections whole
// sections) and the paint probe.
Child StartProgram(const std::string& display, const std::string& startFile, const std::string& extraSystem = "",
                   const std::string& extraSections = "") {
  const std::string config = tavtest::MakeTempDir("strip-screen-config");
  mkdir((config + "/Tavrolin").c_str(), 0700);
  std::ofstream(config + "/Tavrolin/Tavrolin.ini")
      << "[Sorting]\nType=3\nOrder=1\n[System]\nAutoCheckUpdate=0\n" << extraSystem
      << "WindowLeft=0\nWindowTop=0\nWindowWidth=1400\nWindowHeight=900\nWindowMaximized=0\n" << extraSections;
  return Child({tavtest::BinDir() + "/tavrolin", startFile},
               {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + config, "XDG_CACHE_HOME=" + config + "/cache", "TAVROLIN_PAINT_PROBE=1", "QT_QPA_PLATFORM=xcb"});
}

// The program's probe lines as they come, each with the time it was read, on a thread of its own
// (the program is not read elsewhere meanwhile).
class ProbeRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  explicit ProbeRecorder(Child& program) : fProgram(program), fThread([this] { Record(); }) {}
  ~ProbeRecorder() {
    fStop = true;
    fThread.join();
  }
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLines;
  }
  // The time of the last line (the start when none came).
  Clock::time_point LastAt() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLines.empty() ? fStart : fLines.back().at;
  }

 private:
  void Record() {
    while (!fStop) {
      const std::string line = fProgram.WaitLine(std::regex("^(strip|paint) "), 100);
      if (line.empty()) continue;
      std::lock_guard<std::mutex> lock(fMutex);
      fLines.push_back({Clock::now(), line});
    }
  }
  Child& fProgram;
  mutable std::mutex fMutex;
  std::vector<Line> fLines;
  std::atomic<bool> fStop{false};
  const Clock::time_point fStart = Clock::now();
  std::thread fThread;
};

// The frame number of a strip line "... selected fNNN.dng ...", or -1.
int SelectedNumber(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("^strip .* selected f([0-9]+)\\.dng")) ? std::stoi(m[1]) : -1;
}

// A 300x200 picture in one blue.
QImage BluePicture() {
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(qRgb(40, 90, 200));
  return picture;
}

// The frames' total width in the strip (between the bar and the window's bottom): the row with
// most pixels off the strip's grey, leaving out the lines across the whole window (splitter,
// scroll bar) and the screen outside it.
int FramesWidth(const QImage& shot, int barTop, int windowWidth, int windowBottom) {
  int widest = 0;
  for (int y = barTop; y < windowBottom && y < shot.height(); ++y) {
    int painted = 0;
    for (int x = 0; x < windowWidth; ++x) painted += shot.pixel(x, y) != qRgb(192, 192, 192);
    if (painted < windowWidth - 100) widest = std::max(widest, painted);
  }
  return widest;
}
}  // namespace

TEST(StripOnScreen, FolderFillsStepsAndFollowsChanges) {
  const std::string canon = "dng/canon-eos30d-cfa-uncompressed-strips-bigendian.dng";
  const std::string pentax = "dng/pentax-k-1-cfa-uncompressed-orientation8.dng";
  for (const std::string& s : {canon, pentax, std::string("images/orientation-6-landscape.jpg"),
                               std::string("images/sample.png"), std::string("images/sample-ft.gif")})
    TAV_REQUIRE_SAMPLE(s);
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string shots = ShotFolder();

  // The folder, in name order: two DNGs, a JPEG with EXIF orientation 6, a PNG, a GIF.
  const std::string folder = tavtest::MakeTempDir("strip-screen");
  fs::copy_file(tavtest::TestDataPath(canon), folder + "/a-canon.dng");
  fs::copy_file(tavtest::TestDataPath(pentax), folder + "/b-pentax.dng");
  fs::copy_file(tavtest::TestDataPath("images/orientation-6-landscape.jpg"), folder + "/c-turned.jpg");
  fs::copy_file(tavtest::TestDataPath("images/sample.png"), folder + "/d-sample.png");
  fs::copy_file(tavtest::TestDataPath("images/sample-ft.gif"), folder + "/e-sample.gif");
  const std::string scratch = tavtest::MakeTempDir("strip-screen-renders");
  const std::string canonSize = RenderSize(folder + "/a-canon.dng", scratch + "/a.png");
  const std::string pentaxSize = RenderSize(folder + "/b-pentax.dng", scratch + "/b.png");
  ASSERT_FALSE(canonSize.empty());
  ASSERT_FALSE(pentaxSize.empty());

  Child program = StartProgram(x.Display(), folder + "/a-canon.dng", "UseCache=1\n");

  // The start file is rendered and shown; the strip holds the five files, all read.
  const std::string shown = program.WaitLine(std::regex("^paint " + canonSize + " "), 60000);
  ASSERT_FALSE(shown.empty()) << "start file never shown";
  const int barTop = BarTop(shown);
  ASSERT_GT(barTop, 400);
  ASSERT_FALSE(WaitStrip(program, "5 frames selected a-canon.dng loaded 5", 60000).empty()) << "strip never filled";
  // The frames' width on the screen once it passes ok, or after 20 s: the paint that follows a
  // change can lag behind the program's line on a loaded machine.
  auto framesWidth = [&](const std::string& shot, const std::function<bool(int)>& ok) {
    int w = 0;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      w = FramesWidth(Screenshot(x.Display(), shots + "/" + shot), barTop, 1400, 900);
      if (ok(w)) break;
    }
    return w;
  };
  ASSERT_FALSE(Screenshot(x.Display(), shots + "/strip-start.png").isNull());
  // Five frames side by side in the strip, each at least a thumbnail's width.
  const int fiveWide = framesWidth("strip-start.png", [](int w) { return w > 5 * 40 && w < 5 * 120; });
  EXPECT_GT(fiveWide, 5 * 40);
  EXPECT_LT(fiveWide, 5 * 120);

  // Right: the next DNG, then the JPEG turned upright by its orientation (1200x1800 stored).
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowfocus", "--sync"});
  Xdotool(x.Display(), {"key", "Right"});
  EXPECT_FALSE(WaitStrip(program, "5 frames selected b-pentax.dng").empty());
  EXPECT_FALSE(program.WaitLine(std::regex("^paint " + pentaxSize + " "), 60000).empty()) << "next DNG never shown";
  Xdotool(x.Display(), {"key", "Right"});
  EXPECT_FALSE(WaitStrip(program, "5 frames selected c-turned.jpg").empty());
  EXPECT_FALSE(program.WaitLine(std::regex("^paint 1800x1200 "), 30000).empty()) << "JPEG not shown upright";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(x.Display(), shots + "/strip-right-twice.png");

  // A file copied in appears (and is read); a deleted one disappears; the selection stays.
  fs::copy_file(tavtest::TestDataPath("images/sample.png"), folder + "/f-copied.png");
  EXPECT_FALSE(WaitStrip(program, "6 frames selected c-turned.jpg loaded 6").empty()) << "copied-in file missing";
  const int sixWide = framesWidth("strip-copied-in.png", [&](int w) { return w > fiveWide + 30; });
  EXPECT_GT(sixWide, fiveWide + 30);
  fs::remove(folder + "/d-sample.png");
  EXPECT_FALSE(WaitStrip(program, "5 frames selected c-turned.jpg").empty()) << "deleted file still there";
  const int afterDelete = framesWidth("strip-deleted.png", [&](int w) { return w < sixWide - 30; });
  EXPECT_LT(afterDelete, sixWide - 30);
}

// A pipe, a socket and a device link named like images, at start and added while watched, hold
// nothing up: the strip shows the real files only, and Exit ends the program.
TEST(StripOnScreen, PipesSocketsAndDevicesNeverHoldTheProgram) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string folder = tavtest::MakeTempDir("strip-special");
  const QImage picture = BluePicture();
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/a.png")));
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/b.png")));
  ASSERT_EQ(mkfifo((folder + "/c.jpg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder + "/d.png").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder + "/e.jpg";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  Child program = StartProgram(x.Display(), folder + "/a.png");
  ASSERT_FALSE(WaitStrip(program, "2 frames selected a.png loaded 2").empty()) << "the strip never loaded";

  // Added while watched: a pipe and a real file; only the file appears.
  ASSERT_EQ(mkfifo((folder + "/f.jpg").c_str(), 0644), 0);
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/g.png")));
  ASSERT_FALSE(WaitStrip(program, "3 frames selected a.png loaded 3").empty()) << "the added file never showed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(x.Display(), ShotFolder() + "/strip-special.png");

  // Exit from the viewer's menu (its last item) ends the program within a few seconds.
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowfocus", "--sync"});
  const int windows = MappedWindows(x.Display(), program.Pid());
  Xdotool(x.Display(), {"mousemove", "700", "300", "click", "3"});
  EXPECT_TRUE(WaitMoreWindows(x.Display(), program.Pid(), windows)) << "no menu";
  Xdotool(x.Display(), {"key", "Up", "Return"});
  EXPECT_TRUE(program.WaitExit(20000)) << "Exit did not end the program";
  close(sock);
}

// Damaged JPEG XR files beside a PNG, at start and copied in while watched: libjxr crashes on
// them, but only in its helper process. The folder opens, the good files show, the damaged
// frames stay unread, selecting one reports that it cannot be read, and the program stays up.
TEST(StripOnScreen, DamagedJpegXrFilesLeaveTheProgramUp) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string shots = ShotFolder();
  const std::string jxr = tavtest::FileText(tavtest::TestDataPath("images/sample.jxr"));
  ASSERT_GT(jxr.size(), 30000u);
  std::string crashing = jxr;
  crashing[20492] = '\xFF';  // libjxr reads through garbage in the codestream header
  auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const std::string folder = tavtest::MakeTempDir("strip-jxr");
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(qRgb(40, 90, 200));
  ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/a.png")));
  write(folder + "/b-cut.jxr", jxr.substr(0, 30000));
  write(folder + "/c-tiny.jxr", jxr.substr(0, 26));
  write(folder + "/d-crash.jxr", crashing);
  write(folder + "/e-good.jxr", jxr);

  Child program = StartProgram(x.Display(), folder + "/a.png");
  ASSERT_FALSE(WaitStrip(program, "5 frames selected a.png loaded 2").empty()) << "the folder never loaded";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot(x.Display(), shots + "/strip-jxr-start.png");

  // Copied in while watched: a part of a file, then a whole one behind it.
  write(folder + "/f-partial.jxr", jxr.substr(0, 30000));
  ASSERT_FALSE(WaitStrip(program, "6 frames selected a.png loaded 2").empty()) << "the partial copy never showed";
  write(folder + "/g-good.jxr", jxr);
  ASSERT_FALSE(WaitStrip(program, "7 frames selected a.png loaded 3").empty()) << "the program stopped watching";

  // Selecting a damaged frame: the program says it cannot read it, and stays up.
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowfocus", "--sync"});
  Xdotool(x.Display(), {"key", "Right"});
  ASSERT_FALSE(WaitStrip(program, "7 frames selected b-cut.jxr").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Screenshot(x.Display(), shots + "/strip-jxr-selected-damaged.png");
  EXPECT_FALSE(program.WaitExit(500)) << "the program ended";
  Xdotool(x.Display(), {"key", "Return"});  // the message
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Exit from the viewer's menu ends the program.
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowfocus", "--sync"});
  const int windows = MappedWindows(x.Display(), program.Pid());
  Xdotool(x.Display(), {"mousemove", "700", "300", "click", "3"});
  EXPECT_TRUE(WaitMoreWindows(x.Display(), program.Pid(), windows)) << "no menu";
  Xdotool(x.Display(), {"key", "Up", "Return"});
  EXPECT_TRUE(program.WaitExit(20000)) << "Exit did not end the program";
}

// An animated GIF, Right to a picture, Left back, four times: read from the screen, the
// animation plays again from its first frames on every return.
TEST(StripOnScreen, AnimatedGifPlaysOnEveryReturn) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string folder = tavtest::MakeTempDir("strip-gif");
  // 8 frames of a second (a screenshot takes about one here), 60 KB each.
  giftest::WriteSolidFramesGif(folder + "/a.gif", 400, 300, 8, 100);
  QImage still(400, 300, QImage::Format_RGB32);
  still.fill(qRgb(0, 0, 0));
  ASSERT_TRUE(still.save(QString::fromStdString(folder + "/b.png")));

  Child program = StartProgram(x.Display(), folder + "/a.gif");
  const std::string shown = program.WaitLine(std::regex("^paint 400x300 "), 30000);
  ASSERT_FALSE(shown.empty()) << "the GIF never showed";
  double zoom = 0;
  int left = 0, top = 0;
  ASSERT_EQ(std::sscanf(shown.c_str(), "paint 400x300 zoom %lf at %d,%d", &zoom, &left, &top), 3) << shown;
  const int cx = left + static_cast<int>(200 * zoom), cy = top + static_cast<int>(150 * zoom);
  ASSERT_FALSE(WaitStrip(program, "2 frames selected a.gif loaded 2").empty());
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowfocus", "--sync"});
  const std::string shots = ShotFolder();
  for (int visit = 0; visit < 5; ++visit) {
    // The frames on screen over up to seven seconds, each change once.
    std::vector<int> seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(7);
    while (std::chrono::steady_clock::now() < end && seen.size() < 4) {
      const QImage shot = Screenshot(x.Display(), shots + "/strip-gif.png");
      ASSERT_FALSE(shot.isNull());
      const int k = giftest::FrameOf(shot.pixel(cx, cy));
      // Shots taken before the return is painted (a slow build) still show the other picture.
      if (k < 0 && seen.empty()) continue;
      if (seen.empty() || k != seen.back()) seen.push_back(k);
    }
    ASSERT_FALSE(seen.empty()) << "visit " << visit << ": no animation frame on screen";
    EXPECT_GE(seen.front(), 0) << "visit " << visit;
    // It played on while the program started; each return starts it again.
    if (visit > 0) {
      EXPECT_LE(seen.front(), 2) << "visit " << visit << ": not from its first frames";
    }
    EXPECT_GE(seen.size(), 3u) << "visit " << visit << ": the animation stands still at frame " << seen.back();
    Xdotool(x.Display(), {"key", "Right"});
    ASSERT_FALSE(WaitStrip(program, "2 frames selected b.png").empty());
    // The still picture once painted (later on a loaded machine), 20 s at most.
    int still = 0;
    for (int i = 0; i < 40 && still != -1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      still = giftest::FrameOf(Screenshot(x.Display(), shots + "/strip-gif-still.png").pixel(cx, cy));
    }
    EXPECT_EQ(still, -1);
    Xdotool(x.Display(), {"key", "Left"});
    ASSERT_FALSE(WaitStrip(program, "2 frames selected a.gif").empty());
  }
}

// A JPEG copied in at 160 KB/s is reported while half written; once written it is read again,
// and its frame shows the whole thumbnail, not a top part over grey.
TEST(StripOnScreen, SlowlyCopiedJpegEndsWithItsWholeThumbnail) {
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  const std::string folder = tavtest::MakeTempDir("strip-slow");
  ASSERT_TRUE(BluePicture().save(QString::fromStdString(folder + "/a.png")));
  // Red noise: large as a JPEG, red whatever part of it is shown.
  QImage red(900, 600, QImage::Format_RGB32);
  uint32_t seed = 1;
  for (int y = 0; y < red.height(); ++y)
    for (int x0 = 0; x0 < red.width(); ++x0) {
      seed = seed * 1664525u + 1013904223u;
      red.setPixel(x0, y, qRgb(190 + (seed >> 26), (seed >> 20) & 63, (seed >> 14) & 63));
    }
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPEG", 100));
  }
  ASSERT_GT(jpeg.size(), 400000);

  Child program = StartProgram(x.Display(), folder + "/a.png");
  const std::string shown = program.WaitLine(std::regex("^paint 300x200 "), 30000);
  ASSERT_FALSE(shown.empty()) << "start file never shown";
  const int barTop = BarTop(shown);
  ASSERT_FALSE(WaitStrip(program, "1 frames selected a.png loaded 1").empty()) << "the strip never loaded";
  {
    std::ofstream out(folder + "/b.jpg", std::ios::binary);
    for (int at = 0; at < jpeg.size(); at += 16384) {
      out.write(jpeg.constData() + at, std::min<int>(16384, jpeg.size() - at)).flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_FALSE(WaitStrip(program, "2 frames selected a.png loaded 2").empty()) << "the copied file never showed";
  // The report of the finished file comes after the settle pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const QImage shot = Screenshot(x.Display(), ShotFolder() + "/strip-slow-copy.png");
  ASSERT_FALSE(shot.isNull());
  int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
  for (int y = barTop; y < 900 && y < shot.height(); ++y)
    for (int x0 = 0; x0 < 1400; ++x0) {
      const QRgb p = shot.pixel(x0, y);
      if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) {
        left = std::min(left, x0), right = std::max(right, x0);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  ASSERT_GT(right, left) << "no thumbnail of b.jpg";
  const double aspect = double(bottom - top + 1) / double(right - left + 1);
  EXPECT_NEAR(aspect, 600.0 / 900.0, 0.05) << "the thumbnail is cut: " << right - left + 1 << "x" << bottom - top + 1;
}

// Right held over 300 DNGs rendered at 1:1, with real key events and a window manager: the
// repeats step with previews only, the selection stops within a step or two of the release, the
// frame where it stops shows its full picture, and a Left pressed at the release is answered
// at once, not after the steps that queued up. Steps are counted, not timed.
TEST(StripOnScreen, HeldRightStopsAtTheReleaseAndLeftIsAnsweredAtOnce) {
  const std::string sample = "dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng";
  TAV_REQUIRE_SAMPLE(sample);
  if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("openbox"))
    GTEST_SKIP() << "Xvfb, xdotool, import or openbox missing";
  PrivateXvfb x;
  ASSERT_FALSE(x.Display().empty());
  ASSERT_TRUE(x.StartWindowManager());
  const std::string folder = tavtest::MakeTempDir("strip-held");
  for (int i = 1; i <= 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/f%03d.dng", i);
    std::error_code linked;
    fs::create_hard_link(tavtest::TestDataPath(sample), folder + name, linked);
    if (linked) fs::create_symlink(tavtest::TestDataPath(sample), folder + name);
  }
  const std::string fullSize = RenderSize(folder + "/f001.dng", tavtest::MakeTempDir("strip-held-render") + "/a.png", "15");
  ASSERT_FALSE(fullSize.empty());

  // Every selection renders (no cache), at 1:1.
  Child program = StartProgram(x.Display(), folder + "/f001.dng", "UseCache=0\n", "[DNG]\nSize=15\n");
  ASSERT_FALSE(program.WaitLine(std::regex("^paint " + fullSize + " "), 60000).empty()) << "start file never shown";
  ASSERT_FALSE(WaitStrip(program, "300 frames selected f001.dng", 60000).empty()) << "strip never filled";
  Xdotool(x.Display(), {"search", "--name", "^Tavrolin$", "windowactivate", "--sync"});
  // The previews are read meanwhile (a far frame's read paints nothing).
  std::this_thread::sleep_for(std::chrono::seconds(2));

  ProbeRecorder probe(program);
  const auto down = ProbeRecorder::Clock::now();
  Xdotool(x.Display(), {"keydown", "Right"});
  // Held for three seconds, and on a slow build (sanitizers) until the repeats have stepped a
  // dozen frames, 40 seconds at most.
  auto furthestSoFar = [&] {
    int n = -1;
    for (const auto& line : probe.Lines()) n = std::max(n, SelectedNumber(line.text));
    return n;
  };
  std::this_thread::sleep_for(std::chrono::seconds(3));
  while (furthestSoFar() < 14 && ProbeRecorder::Clock::now() - down < std::chrono::seconds(40))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto up = ProbeRecorder::Clock::now();
  Xdotool(x.Display(), {"keyup", "Right"});
  // The Left once the repeats queued before the release are worked off (at once here; a slow
  // build's queue can hold more repeats, which the release's step would take with the Left).
  while (ProbeRecorder::Clock::now() - probe.LastAt() < std::chrono::milliseconds(200) &&
         ProbeRecorder::Clock::now() - up < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Xdotool(x.Display(), {"key", "Left"});
  // Settled: the Left answered, its frame painted in full, and nothing painted for three seconds
  // (three minutes at most: a sanitizer build's renders at 1:1 on a loaded machine are slow).
  auto landed = [&] {
    int last = -1, furthest = -1;
    std::string paint;
    for (const auto& line : probe.Lines()) {
      if (line.text.rfind("paint ", 0) == 0) paint = line.text;
      const int n = SelectedNumber(line.text);
      if (n < 0) continue;
      last = n;
      furthest = std::max(furthest, n);
    }
    return last >= 0 && last == furthest - 1 && paint.rfind("paint " + fullSize + " ", 0) == 0;
  };
  while ((ProbeRecorder::Clock::now() - probe.LastAt() < std::chrono::seconds(3) || !landed()) &&
         ProbeRecorder::Clock::now() - up < std::chrono::seconds(180))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Screenshot(x.Display(), ShotFolder() + "/strip-held-right.png");

  int atRelease = -1, furthest = -1, last = -1, stepsAfter = 0, fullDuringHold = 0;
  std::string lastPaint;
  for (const auto& line : probe.Lines()) {
    const int n = SelectedNumber(line.text);
    if (line.text.rfind("paint ", 0) == 0) {
      lastPaint = line.text;
      if (line.at < up && line.text.rfind("paint " + fullSize + " ", 0) == 0) ++fullDuringHold;
      continue;
    }
    if (n < 0) continue;
    if (line.at < up) atRelease = n;
    else if (n > last) ++stepsAfter;
    furthest = std::max(furthest, n);
    last = n;
  }
  ASSERT_GE(atRelease, 12) << "the held key hardly stepped (no key repeat?)";
  EXPECT_LE(stepsAfter, 2) << "the selection ran on after the release, from f" << atRelease << " to f" << furthest;
  EXPECT_LE(furthest - atRelease, 15) << "the selection ran on after the release";
  EXPECT_EQ(last, furthest - 1) << "Left was not answered";
  EXPECT_LE(fullDuringHold, 1) << "frames passed over were rendered in full (the first press's frame aside)";
  EXPECT_EQ(lastPaint.rfind("paint " + fullSize + " ", 0), 0u) << "the last frame not in full: " << lastPaint;
}
