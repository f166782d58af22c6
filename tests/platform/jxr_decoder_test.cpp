// JPEG XR through the helper process: hostile files give a clean error or the right picture, and
// a helper that crashes, hangs, floods or lies is a failed decode, never the caller's end.
#include "platform/gui/jxr_decoder.h"
#include "platform/gui/off_main_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "platform/core/library_loader.h"
#include "platform/core/process_start.h"
#include "platform/gui/image_decode.h"
#include "tests/common/testdata.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kJxrKind = 7;

std::string Bytes(const std::string& path) { return tavtest::FileText(path); }

std::string WithByte(std::string s, size_t at, char value) {
  s[at] = value;
  return s;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PutLE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The sample asking for a size of its own: the container's width and height tags and the
// codestream's short header (width - 1 and height - 1, 16 bits each, big-endian). pixelFormat,
// when given, replaces the last byte of the container's pixel format GUID.
std::string Resized(std::string jxr, uint32_t width, uint32_t height, int pixelFormat = -1) {
  PutLE32(jxr, 0x8A, width);
  PutLE32(jxr, 0x96, height);
  const size_t cs = jxr.find(std::string("WMPHOTO\0", 8));
  if (cs != std::string::npos) {
    jxr[cs + 12] = static_cast<char>((width - 1) >> 8);
    jxr[cs + 13] = static_cast<char>((width - 1) & 0xFF);
    jxr[cs + 14] = static_cast<char>((height - 1) >> 8);
    jxr[cs + 15] = static_cast<char>((height - 1) & 0xFF);
  }
  if (pixelFormat >= 0) jxr[8 + 15] = static_cast<char>(pixelFormat);
  return jxr;
}

// The processes this one has started and not reaped (alive or zombie).
int ChildCount() {
  int n = 0;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string stat = Bytes(std::string("/proc/") + e->d_name + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // "pid (name) S ppid ..."
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && std::to_string(ppid) == self) ++n;
  }
  closedir(proc);
  return n;
}

// A stand-in helper: a shell script that misbehaves as told.
std::string StandIn(const std::string& dir, const std::string& name, const std::string& body) {
  const std::string path = dir + "/" + name;
  Write(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// printf text of the helper's header: magic, width, height, format (little-endian words).
std::string Header(uint32_t w, uint32_t h, uint32_t format) {
  std::string s = "TJXR";
  char oct[8];
  for (const uint32_t v : {w, h, format})
    for (int i = 0; i < 4; ++i) {
      std::snprintf(oct, sizeof oct, "\\%03o", (v >> (8 * i)) & 0xFF);
      s += oct;
    }
  return "printf '" + s + "'";
}

// Limits that hold on a loaded machine: a stand-in that hangs gets the short one, long enough
// for a shell to start and record its run first; one that answers (or fails) by itself gets
// the long one, which it never reaches.
constexpr int kHangMs = 2000;
constexpr int kAnswerMs = 30000;

tav::JxrHelper Helper(const std::string& program, int ms = kAnswerMs) {
  return {program, std::chrono::milliseconds(ms), uint64_t(1) << 20};
}
}  // namespace

TEST(JxrDecoder, HostileFilesGiveACleanErrorOrTheRightPicture) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  const std::string good = Bytes(tavtest::TestDataPath("images/sample.jxr"));
  ASSERT_EQ(good.size(), 72036u);
  const std::string dir = tavtest::MakeTempDir("jxr-hostile");
  std::mt19937 random(30);
  std::string noise(5000, '\0'), noiseAfterMagic;
  for (char& c : noise) c = static_cast<char>(random());
  noiseAfterMagic = good.substr(0, 0x20) + noise;
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"cut26", good.substr(0, 26)},         {"cut100", good.substr(0, 100)},
      {"cut1000", good.substr(0, 1000)},     {"cut-before-codestream", good.substr(0, 20480)},
      {"cut20500", good.substr(0, 20500)},   {"cut30000", good.substr(0, 30000)},
      {"cut50000", good.substr(0, 50000)},   {"cut72000", good.substr(0, 72000)},
      {"noise", noise},                      {"noise-after-container", noiseAfterMagic},
      {"empty", ""},
      // One byte changed: libjxr dereferences garbage in the codestream header, and an assert
      // fires in its container parser.
      {"segv-in-codestream", WithByte(good, 20492, '\xFF')},
      {"assert-in-container", WithByte(good, 36, '\x00')},
      // 65536 x 65536 of 24-bit pixels: 12 GiB.
      {"huge", Resized(good, 65536, 65536)},
      // 2^28 pixels of 128-bit floats: 4 GiB from a 72 KB file.
      {"huge128", Resized(good, 16384, 16384, 0x19)},
      {"good", good},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".jxr";
    Write(path, c.bytes);
    QImage out(1, 1, QImage::Format_RGB32);
    QString error;
    const bool ok = tav::DecodeImageFile(path, kJxrKind, out, &error);
    if (ok) {
      EXPECT_EQ(out.size(), QSize(200, 133)) << c.name;
    } else {
      EXPECT_EQ(out.size(), QSize(1, 1)) << c.name;  // untouched
      EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    if (c.name == "good") {
      EXPECT_TRUE(ok) << error.toStdString();
    }
    if (c.name.rfind("huge", 0) == 0) {
      EXPECT_TRUE(error.contains("too large")) << c.name << ": " << error.toStdString();
    }
    for (const char* bad : {"cut26", "cut30000", "noise", "empty", "segv-in-codestream", "assert-in-container"}) {
      if (c.name == bad) {
        EXPECT_FALSE(ok) << c.name;
      }
    }
  }
  EXPECT_EQ(ChildCount(), 0);
}

TEST(JxrDecoder, HelperComesFromTheProgramsOwnFolderAndSizesItsLimitInBytes) {
  const tav::JxrHelper helper = tav::DefaultJxrHelper();
  EXPECT_EQ(helper.program, tav::ExecutableFolder() + "tavrolin-jxrdecode");
  EXPECT_EQ(helper.maxBytes, uint64_t(1) << 30);
  // The helper takes a smaller limit from the caller: the sample's 200x133 rows need 80 KB.
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  QImage out;
  QString error;
  EXPECT_FALSE(tav::DecodeJxrFile({helper.program, helper.timeLimit, 60000}, tavtest::TestDataPath("images/sample.jxr"),
                                  out, &error));
  EXPECT_TRUE(error.contains("too large")) << error.toStdString();
  EXPECT_TRUE(tav::DecodeJxrFile({helper.program, helper.timeLimit, 200000}, tavtest::TestDataPath("images/sample.jxr"),
                                 out, &error))
      << error.toStdString();
}

TEST(JxrDecoder, HelperThatCrashesHangsOrLiesIsAFailedDecode) {
  const std::string dir = tavtest::MakeTempDir("jxr-standin");
  const std::string input = dir + "/in.jxr";
  Write(input, std::string("II\xBC\x01", 4) + std::string(100, 'x'));
  const std::string pixels = "printf '\\377\\000\\000\\000\\377\\000'";  // red, green
  struct Case {
    const char* name;
    std::string body;
    const char* error;  // part of the reason
    int limitMs = kAnswerMs;
  } cases[] = {
      {"segv", "kill -SEGV $$", "crashed with signal 11"},
      {"abort", "kill -ABRT $$", "crashed with signal 6"},
      {"hang", "exec sleep 30", "did not finish", kHangMs},
      {"hang-after-header", Header(2, 1, 1) + "\nexec sleep 30", "did not finish", kHangMs},
      {"lingers-after-picture", Header(2, 1, 1) + "\n" + pixels + "\nexec >&-\nexec sleep 30", "did not finish", kHangMs},
      {"oversized", Header(2, 1, 1) + "\n" + pixels + "\nprintf 'more'", "malformed"},
      {"flood", Header(2, 1, 1) + "\nexec cat /dev/zero", "malformed"},
      {"flood-without-header", "exec cat /dev/zero", "malformed"},
      {"short", Header(2, 1, 1) + "\nprintf '\\377\\000'", "malformed"},
      {"garbage", "printf 'Not a picture at all, only text.\\n'", "malformed"},
      {"nothing", "exit 0", "malformed"},
      {"claims-beyond-limit", Header(100000, 100000, 1) + "\nexec cat /dev/zero", "malformed"},
      {"unknown-format", Header(2, 1, 9) + "\n" + pixels, "malformed"},
      {"zero-width", Header(0, 1, 1), "malformed"},
      {"refusal", "exit 12", "damaged JPEG XR picture data"},
      {"unknown-exit", "exit 99", "exit code 99"},
      {"picture-then-failure", Header(2, 1, 1) + "\n" + pixels + "\nexit 12", "damaged JPEG XR picture data"},
  };
  for (const Case& c : cases) {
    const std::string helper = StandIn(dir, c.name, c.body);
    QImage out(1, 1, QImage::Format_RGB32);
    QString error;
    const auto start = Clock::now();
    EXPECT_FALSE(tav::DecodeJxrFile(Helper(helper, c.limitMs), input, out, &error)) << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.name << ": " << error.toStdString();
    EXPECT_EQ(out.size(), QSize(1, 1)) << c.name;
  }
  // A stand-in that keeps to the protocol delivers its picture exactly.
  QImage out;
  QString error;
  ASSERT_TRUE(tav::DecodeJxrFile(Helper(StandIn(dir, "good", Header(2, 1, 1) + "\n" + pixels)), input, out, &error))
      << error.toStdString();
  ASSERT_EQ(out.size(), QSize(2, 1));
  EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(out.pixel(1, 0), qRgb(0, 255, 0));
  // A missing helper is a reason too; the search path is never asked.
  EXPECT_FALSE(tav::DecodeJxrFile(Helper(dir + "/missing"), input, out, &error));
  EXPECT_TRUE(error.contains("could not be started")) << error.toStdString();
  EXPECT_FALSE(tav::DecodeJxrFile(Helper("good"), input, out, &error));
  EXPECT_EQ(ChildCount(), 0);  // every helper reaped
}

// A strip pass tries an unread file again, on the main thread too: a file the helper crashed on
// or refused fails at once until it changes. A time-out is no verdict on the file: the next try
// runs the helper again, and a good file held up once is read then.
TEST(JxrDecoder, FailedFileFailsAtOnceUntilItChanges) {
  const std::string dir = tavtest::MakeTempDir("jxr-again");
  struct Case {
    const char* name;
    const char* misbehaviour;
    const char* error;
    bool remembered;
    int limitMs;
  } cases[] = {{"crash", "kill -SEGV $$", "crashed", true, kAnswerMs},
               {"refusal", "exit 12", "damaged", true, kAnswerMs},
               {"garbage", "printf 'garbage garbage garbage'", "malformed", true, kAnswerMs},
               {"hang", "exec sleep 30", "did not finish", false, kHangMs}};
  for (const Case& c : cases) {
    const std::string input = dir + "/" + c.name + ".jxr";
    const std::string runs = dir + "/" + c.name + ".runs";
    Write(input, "first version");
    const tav::JxrHelper helper =
        Helper(StandIn(dir, c.name, "echo run >> '" + runs + "'\n" + c.misbehaviour), c.limitMs);
    QImage out;
    QString error;
    EXPECT_FALSE(tav::DecodeJxrFile(helper, input, out, &error)) << c.name;
    EXPECT_FALSE(tav::DecodeJxrFile(helper, input, out, &error)) << c.name;
    EXPECT_TRUE(error.contains(c.error)) << c.name << ": " << error.toStdString();
    EXPECT_EQ(Bytes(runs), c.remembered ? "run\n" : "run\nrun\n") << c.name;
    // A changed file (a copy that has grown) gets its own run.
    Write(input, "second, longer version");
    EXPECT_FALSE(tav::DecodeJxrFile(helper, input, out, &error)) << c.name;
    EXPECT_EQ(Bytes(runs), c.remembered ? "run\nrun\n" : "run\nrun\nrun\n") << c.name;
  }
  // Held up past the limit on its first run only.
  const std::string input = dir + "/slow.jxr";
  const std::string once = dir + "/slow.once";
  Write(input, "a good file");
  const std::string slow =
      StandIn(dir, "slow", "if [ ! -e '" + once + "' ]; then : > '" + once + "'; exec sleep 30; fi\n" + Header(2, 1, 1) +
                               "\nprintf '\\377\\000\\000\\000\\377\\000'");
  QImage out;
  QString error;
  EXPECT_FALSE(tav::DecodeJxrFile(Helper(slow, kHangMs), input, out, &error));
  EXPECT_TRUE(error.contains("did not finish")) << error.toStdString();
  ASSERT_TRUE(tav::DecodeJxrFile(Helper(slow), input, out, &error)) << error.toStdString();
  EXPECT_EQ(out.size(), QSize(2, 1));
}

// On the main thread the wait for the helper serves the event loop: timers run and windows
// repaint meanwhile, while keys (a shortcut's too) and a dialog's close asked during the wait come
// only after the decode has returned to its caller, in their order.
TEST(JxrDecoder, MainThreadWaitKeepsTheWindowsServed) {
  const std::string dir = tavtest::MakeTempDir("jxr-serve");
  const std::string input = dir + "/in.jxr";
  Write(input, "a large picture");
  // The helper answers once the timer has run its steps (the go file), however slow the machine.
  const std::string go = dir + "/go";
  const tav::JxrHelper slow = Helper(StandIn(dir, "slow", "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n" +
                                                             Header(2, 1, 1) + "\nprintf '\\377\\000\\000\\000\\377\\000'"));
  struct Window : QWidget {
    int paints = 0;
    int closes = 0;
    std::string keys;
    void paintEvent(QPaintEvent*) override { ++paints; }
    void closeEvent(QCloseEvent* e) override {
      ++closes;
      keys += '|';
      e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override { keys += e->text().toStdString(); }
  } window;
  window.setWindowFlag(Qt::Dialog);
  int shortcuts = 0;
  QAction action(&window);
  action.setShortcut(QKeySequence(Qt::Key_S));
  window.addAction(&action);
  QObject::connect(&action, &QAction::triggered, [&] { ++shortcuts; });
  window.resize(100, 80);
  window.show();
  QCoreApplication::processEvents();
  const int paintsBefore = window.paints;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    window.update();
    if (ticks == 2) QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::NoModifier);
    if (ticks == 3) QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::NoModifier);
    if (ticks == 4) window.close();
    if (ticks == 6) Write(go, "");
  });
  ticker.start(50);
  QImage out;
  QString error;
  ASSERT_TRUE(tav::DecodeJxrFile(slow, input, out, &error)) << error.toStdString();
  ticker.stop();
  EXPECT_EQ(out.size(), QSize(2, 1));
  EXPECT_GE(ticks, 5) << "the timer did not run during the wait";
  EXPECT_GT(window.paints, paintsBefore) << "no repaint during the wait";
  EXPECT_EQ(window.closes, 0) << "the close came while the caller waited";
  EXPECT_EQ(window.keys, "") << "a key came while the caller waited";
  EXPECT_EQ(shortcuts, 0) << "a shortcut ran while the caller waited";
  EXPECT_TRUE(window.isVisible());
  for (int i = 0; i < 20 && window.closes == 0; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(window.closes, 1);
  EXPECT_EQ(window.keys, "a|");
  EXPECT_EQ(shortcuts, 1);
  EXPECT_FALSE(window.isVisible());
}

// A stop reaches a helper that never answers (the program's deadline is 20 s): the decode ends
// within a second of it, the helper killed and reaped, whether the stop comes during the wait or
// before it. A stopped decode is no verdict on the file: once the helper answers, it decodes.
TEST(JxrDecoder, AStopEndsTheWaitForAHelperThatNeverAnswers) {
  const std::string dir = tavtest::MakeTempDir("jxr-stop");
  const std::string input = dir + "/in.jxr", stall = dir + "/stall";
  Write(input, "x");
  Write(stall, "");
  const tav::JxrHelper helper = Helper(StandIn(dir, "helper", "[ -e '" + stall + "' ] && exec sleep 60\n" +
                                                               Header(2, 1, 1) + "\nprintf '\\377\\000\\000\\000\\377\\000'"),
                                       20000);
  for (const int stopAfterMs : {0, 300}) {
    std::atomic<bool> stop{stopAfterMs == 0};
    bool ok = true;
    QString error;
    std::thread reader([&] {
      const tav::HelperStopScope scope(stop);
      QImage out;
      ok = tav::DecodeJxrFile(helper, input, out, &error);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
    const Clock::time_point stoppedAt = Clock::now();
    stop = true;
    reader.join();
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::seconds(5)) << stopAfterMs;
    EXPECT_FALSE(ok) << stopAfterMs;
    EXPECT_TRUE(error.contains("stopped")) << error.toStdString();
    EXPECT_EQ(ChildCount(), 0) << "the helper was not reaped";
  }
  unlink(stall.c_str());
  QImage out;
  QString error;
  EXPECT_TRUE(tav::DecodeJxrFile(helper, input, out, &error)) << error.toStdString();
  EXPECT_EQ(out.size(), QSize(2, 1));
}

// The program's own window closed while the main thread waits for a helper that never answers:
// the wait ends at once, input that comes after the close opens nothing, a decode asked before
// the close is made does not wait, and the close is made once, after the decode has returned.
TEST(JxrDecoder, TheProgramsCloseEndsAMainThreadWaitAndNothingOpensAfterIt) {
  const std::string dir = tavtest::MakeTempDir("jxr-close");
  const std::string input = dir + "/in.jxr";
  Write(input, "x");
  const tav::JxrHelper stall = Helper(StandIn(dir, "stall", "exec sleep 60"), 20000);
  struct Window : QWidget {
    int closes = 0, menus = 0, keys = 0;
    void closeEvent(QCloseEvent* e) override {
      ++closes;
      e->accept();
    }
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
  } window;
  window.resize(100, 80);
  window.show();
  QCoreApplication::processEvents();
  // Alt+F4, then the menu key, as a user does when the window stops answering.
  QTimer::singleShot(300, &window, [&] {
    window.close();
    const QPoint at(5, 5);
    QCoreApplication::postEvent(&window, new QContextMenuEvent(QContextMenuEvent::Keyboard, at, window.mapToGlobal(at)));
    QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier));
  });
  const Clock::time_point start = Clock::now();
  QImage out;
  QString error;
  EXPECT_FALSE(tav::DecodeJxrFile(stall, input, out, &error));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(error.contains("stopped")) << error.toStdString();
  EXPECT_EQ(window.closes, 0) << "the close came while the caller waited";
  EXPECT_TRUE(tav::ProgramCloseHeld());
  const Clock::time_point again = Clock::now();
  EXPECT_FALSE(tav::DecodeJxrFile(stall, input, out, &error));
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(5));
  for (int i = 0; i < 20 && window.closes == 0; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(window.closes, 1);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.menus, 0) << "a menu request after the close came through";
  EXPECT_EQ(window.keys, 0);
  EXPECT_FALSE(tav::ProgramCloseHeld());
  EXPECT_EQ(ChildCount(), 0);
}

// The helper sees the file on its standard input, /dev/null as its error output, "/" as its
// folder and none of the caller's other descriptors, even ones without close-on-exec.
TEST(JxrDecoder, HelperGetsTheFileAndNothingElseOfTheCaller) {
  const std::string dir = tavtest::MakeTempDir("jxr-env");
  const std::string input = dir + "/in.jxr";
  Write(input, std::string("II\xBC\x01", 4) + "rest");
  int leaked[2];
  ASSERT_EQ(pipe(leaked), 0);  // no close-on-exec
  ASSERT_EQ(dup2(leaked[1], 200), 200);
  const std::string check =
      "ok=1\n"
      "[ \"$(head -c 4 | od -An -tx1 | tr -d ' ')\" = 4949bc01 ] || ok=0\n"
      "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || ok=0\n"
      "[ \"$(pwd)\" = / ] || ok=0\n"
      "for fd in " + std::to_string(leaked[0]) + " " + std::to_string(leaked[1]) + " 200; do\n"
      "  [ -e /proc/$$/fd/$fd ] && ok=0\n"
      "done\n" +
      Header(1, 1, 1) + "\n"
      "if [ $ok = 1 ]; then printf '\\000\\377\\000'; else printf '\\377\\000\\000'; fi";
  QImage out;
  QString error;
  ASSERT_TRUE(tav::DecodeJxrFile(Helper(StandIn(dir, "env", check), 5000), input, out, &error)) << error.toStdString();
  EXPECT_EQ(out.pixel(0, 0), qRgb(0, 255, 0)) << "the helper saw more than the file";
  close(leaked[0]);
  close(leaked[1]);
  close(200);
}

// Decodes on several threads at once (the loading thread and the main thread do): one helper
// that hangs holds up none of the others, so no helper holds another's pipe.
TEST(JxrDecoder, ConcurrentDecodesDoNotHoldEachOtherUp) {
  const std::string dir = tavtest::MakeTempDir("jxr-threads");
  const std::string input = dir + "/in.jxr";
  Write(input, "x");
  const tav::JxrHelper hang = Helper(StandIn(dir, "hang", "exec sleep 30"), 4000);
  const tav::JxrHelper good =
      Helper(StandIn(dir, "good", Header(2, 1, 1) + "\nprintf '\\377\\000\\000\\000\\377\\000'"), 4000);
  std::atomic<bool> hangDone{false};
  std::thread hanging([&] {
    QImage out;
    tav::DecodeJxrFile(hang, input, out);
    hangDone = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> decoded{0};
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        QImage out;
        if (tav::DecodeJxrFile(good, input, out) && out.size() == QSize(2, 1)) ++decoded;
      }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(decoded.load(), 30);
  EXPECT_FALSE(hangDone.load()) << "the good decodes waited for the hanging helper";
  hanging.join();
  EXPECT_EQ(ChildCount(), 0);
}
