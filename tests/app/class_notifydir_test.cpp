#include "app/class_notifydir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "platform/core/message_box.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {
// Stands in for the main form: copies each reported record, as the form's handlers do.
class FormRecorder : public QObject {
 public:
  struct Report {
    int msg;
    FileAndPath record;
    int round;  // the watcher's round that sent it (the watcher waits in the send meanwhile)
  };
  TNotifyDirThread* watcher = nullptr;
  std::vector<Report> reports;
  std::function<void(const Report&)> onReport;  // runs inside the handler, the watcher waiting
  FormRecorder() {
    tav::InstallSynchronizeDispatcher();
    tav::SetMainFormTarget(this);
  }
  ~FormRecorder() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      const FileAndPath* record = FileReportEvent::ValueOf(*m);
      if (!record) ADD_FAILURE() << "report " << m->Msg() << " without its record";
      reports.push_back({m->Msg(), record ? *record : FileAndPath{}, watcher ? watcher->Rounds() : -1});
      if (onReport) onReport(reports.back());
      return true;
    }
    return QObject::event(e);
  }
  std::vector<std::string> Names(int msg) const {
    std::vector<std::string> v;
    for (const auto& r : reports)
      if (r.msg == msg) v.push_back(r.record.Name);
    return v;
  }
};

// Serves the event loop until cond holds or 20 s pass (a generous bound against a hang).
bool ServeUntil(const std::function<bool()>& cond) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Serves the event loop for ms milliseconds: what arrives meanwhile is recorded.
void ServeFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Appends pieces of bytes to path, gapMs apart, as a slow copy does.
void WriteInPieces(const std::string& path, int pieces, size_t bytes, int gapMs) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (int i = 0; i < pieces; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    out << std::string(bytes, 'p') << std::flush;
  }
}

std::unique_ptr<TNotifyDirThread> Watch(const std::string& folder, NotifyDirOptions o = {3, false}) {
  auto w = std::make_unique<TNotifyDirThread>(false, folder, o);
  EXPECT_TRUE(w->WaitUntilWatching(30000));
  return w;
}
}  // namespace

TEST(NotifyDir, AddedFilesAreReportedInListingOrderAndVanishedAtOnce) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watch") + "/";
  Touch(dir + "keep.jpg");
  auto w = Watch(dir);
  form.watcher = w.get();
  for (const char* n : {"c.jpg", "a.png", "B.dng", "notes.txt"}) Touch(dir + n);
  ASSERT_TRUE(ServeUntil([&] { return form.Names(tav::UM_FILE_ADDED).size() == 3; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"B.dng", "a.png", "c.jpg"}));
  EXPECT_EQ(form.reports[0].record.Path, dir);

  form.reports.clear();
  fs::remove(dir + "a.png");
  fs::remove(dir + "keep.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 2; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_REMOVED), (std::vector<std::string>{"a.png", "keep.jpg"}));
}

// Files copied in together share one pause before their reports, however many they are (one
// pause a file would take a minute here, past the wait's bound), each with its stamp as the
// pause left it.
TEST(NotifyDir, FilesAddedTogetherShareOnePause) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchbatch") + "/";
  auto w = Watch(dir);
  form.watcher = w.get();
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) Touch(dir + "f" + std::to_string(100 + i) + ".jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.Names(tav::UM_FILE_ADDED).size() == kFiles; }))
      << form.Names(tav::UM_FILE_ADDED).size() << " of " << kFiles << " reported";
  for (const auto& r : form.reports) EXPECT_EQ(r.record.Stamp, StampOf(r.record.FullPath())) << r.record.Name;
}

TEST(NotifyDir, FileRemovedWhileAnAdditionIsHandledIsStillReported) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchgap") + "/";
  Touch(dir + "a.jpg");
  auto w = Watch(dir);
  form.watcher = w.get();
  // The handler of the addition deletes another file while the watcher waits in the send.
  form.onReport = [&](const FormRecorder::Report& r) {
    if (r.msg == tav::UM_FILE_ADDED) fs::remove(dir + "a.jpg");
  };
  Touch(dir + "b.jpg");
  ASSERT_TRUE(ServeUntil([&] { return !form.Names(tav::UM_FILE_REMOVED).empty(); }));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"b.jpg"}));
  EXPECT_EQ(form.Names(tav::UM_FILE_REMOVED), (std::vector<std::string>{"a.jpg"}));
}

// Files added and removed while the strip loaded: the watcher starts from the strip's files and
// reports both at once, although fewer files than shown would otherwise report removals only.
TEST(NotifyDir, StartsFromTheShownFilesAndReportsWhatChangedMeanwhile) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchshown") + "/";
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) Touch(dir + n);
  NotifyDirOptions o{3, false, {}};
  o.Shown.emplace();
  GetDirectoryFiles(*o.Shown, dir, 3, 0, false);
  fs::remove(dir + "b.jpg");
  fs::remove(dir + "c.jpg");
  Touch(dir + "new.jpg");
  auto w = Watch(dir, o);
  form.watcher = w.get();
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 3; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_REMOVED), (std::vector<std::string>{"b.jpg", "c.jpg"}));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"new.jpg"}));
  EXPECT_EQ(form.reports.front().msg, tav::UM_FILE_REMOVED) << "vanished files first, without the pause";

  // From then on the watch goes on as usual.
  Touch(dir + "later.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 4; }));
  EXPECT_EQ(form.reports.back().record.Name, "later.jpg");
}

// An exception in the form's handler ends in the standard exception dialog; the watcher goes on.
// A pipe named like an image that appears meanwhile is never listed, so never read.
TEST(NotifyDir, HandlerExceptionGoesToTheDialogAndTheWatcherGoesOn) {
  tav::RecordingMessageBoxes boxes;
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchthrow") + "/";
  auto w = Watch(dir);
  form.onReport = [](const FormRecorder::Report& r) {
    if (r.record.Name == "first.jpg") throw std::runtime_error("Cannot read first.jpg");
  };
  Touch(dir + "first.jpg");
  ASSERT_TRUE(ServeUntil([&] { return !boxes.Entries().empty(); }));
  EXPECT_EQ(boxes.Entries()[0].title, "Tavrolin");
  EXPECT_EQ(boxes.Entries()[0].text, "Cannot read first.jpg");
  EXPECT_EQ(boxes.Entries()[0].icon, tav::MsgIcon::Error);

  ASSERT_EQ(::mkfifo((dir + "pipe.jpg").c_str(), 0644), 0);
  Touch(dir + "second.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 2; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"first.jpg", "second.jpg"}));
  EXPECT_FALSE(w->Finished());
  EXPECT_EQ(boxes.Entries().size(), 1u);
}

TEST(NotifyDir, FilesRemovedAndAddedInOneRoundAreAllReported) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watch") + "/";
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "one.jpg"}) Touch(dir + n);
  auto w = Watch(dir);
  // Fewer files than before, yet one new: both directions, in one round.
  fs::remove(dir + "a.jpg");
  fs::remove(dir + "b.jpg");
  Touch(dir + "n.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.Names(tav::UM_FILE_ADDED).size() == 1; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_REMOVED), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"n.jpg"}));
  // A rename: as many added as removed, the old name goes and the new one comes.
  form.reports.clear();
  fs::rename(dir + "one.jpg", dir + "two.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.Names(tav::UM_FILE_ADDED).size() == 1; }));
  EXPECT_EQ(form.Names(tav::UM_FILE_REMOVED), (std::vector<std::string>{"one.jpg"}));
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"two.jpg"}));
}

TEST(NotifyDir, ChangesOutsideTheListingReportNothing) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watch") + "/";
  Touch(dir + "two.jpg");
  fs::create_directory(dir + "sub");
  auto w = Watch(dir);
  // With subfolders off, a change below wakes the watcher and is not reported.
  Touch(dir + "sub/deep.jpg");
  ASSERT_TRUE(ServeUntil([&] { return w->Rounds() >= 1; }));
  EXPECT_TRUE(form.reports.empty());
}

// A listed file written since is reported once, when it has stayed still: written at once, in
// pieces (no report while it is being written), or replaced under its name. A file copied in
// slowly is added as it then was, then changed once, as finally written.
TEST(NotifyDir, ChangedFilesAreReportedOnceAfterTheySettle) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchchange") + "/";
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) Touch(dir + n);
  auto w = Watch(dir);
  struct Case {
    const char* name;
    std::function<void()> write;
    int64_t size;
  } cases[] = {
      {"a.jpg", [&] { std::ofstream(dir + "a.jpg", std::ios::app) << "more"; }, 5},
      {"b.jpg", [&] { WriteInPieces(dir + "b.jpg", 12, 1000, 40); }, 12001},
      {"c.jpg",
       [&] {
         std::ofstream(dir + "c.tmp") << "new";
         fs::rename(dir + "c.tmp", dir + "c.jpg");
       },
       3},
  };
  for (const auto& c : cases) {
    form.reports.clear();
    std::thread writer(c.write);
    const bool reported = ServeUntil([&] { return !form.reports.empty(); });
    writer.join();
    ASSERT_TRUE(reported) << c.name;
    ServeFor(1000);
    ASSERT_EQ(form.reports.size(), 1u) << c.name;
    EXPECT_EQ(form.reports[0].msg, tav::UM_FILE_CHANGED) << c.name;
    EXPECT_EQ(form.reports[0].record.FullPath(), dir + c.name);
    EXPECT_EQ(form.reports[0].record.Stamp.Size, c.size) << c.name << ": reported before it was written";
  }

  form.reports.clear();
  std::thread writer([&] { WriteInPieces(dir + "slow.jpg", 16, 4096, 100); });
  const bool changed = ServeUntil([&] { return !form.Names(tav::UM_FILE_CHANGED).empty(); });
  writer.join();
  ASSERT_TRUE(changed);
  ServeFor(1000);
  ASSERT_EQ(form.reports.size(), 2u);
  EXPECT_EQ(form.reports[0].msg, tav::UM_FILE_ADDED);
  EXPECT_LT(form.reports[0].record.Stamp.Size, 16 * 4096) << "the copy was not slow enough to test";
  EXPECT_EQ(form.reports[1].msg, tav::UM_FILE_CHANGED);
  EXPECT_EQ(form.reports[1].record.Name, "slow.jpg");
  EXPECT_EQ(form.reports[1].record.Stamp.Size, 16 * 4096);
}

// Files written while the strip loaded (its records carry no stamp) are reported changed too.
TEST(NotifyDir, FilesWrittenBeforeTheWatcherStartedAreReportedChanged) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchshownchange") + "/";
  for (const char* n : {"a.jpg", "b.jpg"}) Touch(dir + n);
  NotifyDirOptions o{3, false, {}};
  o.Shown.emplace();
  GetDirectoryFiles(*o.Shown, dir, 3, 0, false);
  for (auto& r : *o.Shown) r.Stamp = FileStamp();
  const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "b.jpg").c_str(), later, 0), 0);
  auto w = Watch(dir, o);
  ASSERT_TRUE(ServeUntil([&] { return !form.reports.empty(); }));
  ServeFor(600);
  ASSERT_EQ(form.reports.size(), 1u);
  EXPECT_EQ(form.reports[0].msg, tav::UM_FILE_CHANGED);
  EXPECT_EQ(form.reports[0].record.Name, "b.jpg");
}

// With subfolders on, every listed folder is watched, linked ones too, each real folder once: a
// link back up the tree reports nothing twice, and files added in a linked folder (also one
// linked while watched) are reported under the path they are listed by.
TEST(NotifyDir, LinkedFoldersAreWatchedLikeRealOnes) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watchlinks") + "/";
  const std::string outside = tavtest::MakeTempDir("watchlinks-outside") + "/";
  const std::string other = tavtest::MakeTempDir("watchlinks-other") + "/";
  Touch(dir + "a.jpg");
  Touch(outside + "o.jpg");
  Touch(other + "x.jpg");
  ASSERT_EQ(::symlink(".", (dir + "loop").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (dir + "linked").c_str()), 0);
  auto w = Watch(dir, {3, true});
  form.watcher = w.get();
  Touch(outside + "new.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 1; }));
  EXPECT_EQ(form.reports[0].msg, tav::UM_FILE_ADDED);
  EXPECT_EQ(form.reports[0].record.FullPath(), dir + "linked/new.jpg");

  ASSERT_EQ(::symlink(other.c_str(), (dir + "later").c_str()), 0);
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 2; }));
  EXPECT_EQ(form.reports[1].record.FullPath(), dir + "later/x.jpg");
  Touch(other + "y.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 3; }));
  EXPECT_EQ(form.reports[2].record.FullPath(), dir + "later/y.jpg");
  Touch(dir + "b.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 4; }));
  ServeFor(600);
  EXPECT_EQ(form.Names(tav::UM_FILE_ADDED), (std::vector<std::string>{"new.jpg", "x.jpg", "y.jpg", "b.jpg"}));
  EXPECT_EQ(form.reports.size(), 4u);
}

TEST(NotifyDir, SubfoldersMatchVanishedFilesByNameAlone) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watch") + "/";
  fs::create_directories(dir + "a");
  fs::create_directories(dir + "b");
  Touch(dir + "a/x.jpg");
  Touch(dir + "b/x.jpg");
  auto w = Watch(dir, {3, true});
  fs::remove(dir + "a/x.jpg");
  ASSERT_TRUE(ServeUntil([&] { return w->Rounds() >= 1; }));
  EXPECT_TRUE(form.reports.empty());
  // A folder made after the start is watched too.
  fs::create_directories(dir + "c");
  ASSERT_TRUE(ServeUntil([&] { return w->Rounds() >= 2; }));
  Touch(dir + "c/new.jpg");
  ASSERT_TRUE(ServeUntil([&] { return form.reports.size() == 1; }));
  EXPECT_EQ(form.reports[0].record.FullPath(), dir + "c/new.jpg");
}

TEST(NotifyDir, StopReturnsPromptlyAndSendsNothingMore) {
  FormRecorder form;
  const std::string dir = tavtest::MakeTempDir("watch") + "/";
  auto w = Watch(dir);
  Touch(dir + "pending.jpg");
  // Let the watcher reach its pause before the report, then stop it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  QElapsedTimer t;
  t.start();
  w->Terminate();
  w->WaitFor();
  EXPECT_LT(t.elapsed(), 5000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.reports.empty());

  // Stopping an idle watcher through its destructor.
  auto idle = Watch(dir);
  t.restart();
  idle.reset();
  EXPECT_LT(t.elapsed(), 5000);
}

TEST(NotifyDir, EndsQuietlyWithoutAFolder) {
  FormRecorder form;
  for (const std::string& folder : {std::string(), tavtest::MakeTempDir("watch") + "/missing/"}) {
    TNotifyDirThread w(false, folder);
    EXPECT_FALSE(w.WaitUntilWatching(5000));
    w.WaitFor();
    EXPECT_TRUE(w.Finished());
  }
  // The watched folder is removed while watched.
  const std::string dir = tavtest::MakeTempDir("watch") + "/gone/";
  fs::create_directories(dir);
  auto w = Watch(dir);
  fs::remove_all(dir);
  ASSERT_TRUE(ServeUntil([&] { return w->Finished(); }));
  EXPECT_TRUE(form.reports.empty());
}
