/*
 * Tests RunMonochrome and its helpers against a stub library whose extra exports set the result
 * code, install a hook that runs inside the call, count calls and hand back the last call's
 * arguments. Each test makes a temporary folder and a job through JobFor, and uses
 * RecordingMessageBoxes to capture every message shown. It then checks the outcome, the messages,
 * the counter, the last converted name and the settings file. Other tests cover the folder write
 * test, refusing a missing library or export, refusing a nested call, the DNG name check, and
 * sharing the counter through a locked settings file.
 */
#include "app/main_monochrome.h"

#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/main_settings.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"
#include "tests/common/testdata.h"

namespace {
using tav::MsgIcon;

// The stub's own controls, bound from the same loaded library.
struct Stub {
  // The same stub path is loaded twice: lib supplies the conversion entry, and controls binds the
  // stub's control functions by name.
  SblmLibrary lib;
  tav::TLibrary controls;
  void (*setResult)(int) = nullptr;
  void (*setHook)(void (*)()) = nullptr;
  int (*calls)() = nullptr;
  void (*lastCall)(int32_t*, char16_t*, int) = nullptr;

  Stub() {
    EXPECT_TRUE(lib.Load(TAV_STUB_SBLM));
    EXPECT_TRUE(controls.Load(TAV_STUB_SBLM));
    setResult = controls.Function<void (*)(int)>("StubSblmSetResult");
    setHook = controls.Function<void (*)(void (*)())>("StubSblmSetHook");
    calls = controls.Function<int (*)()>("StubSblmCalls");
    lastCall = controls.Function<void (*)(int32_t*, char16_t*, int)>("StubSblmLastCall");
    // The hook is cleared at construction, so a hook set by an earlier test cannot run inside this
    // test's call.
    setHook(nullptr);
  }
};

// Returns the folder's entry names without "." and "..", or an empty set when the folder cannot be
// opened; comparing two listings shows that no file was added or removed.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Creates the file, or truncates an existing one, and writes text as raw bytes.
void Touch(const std::string& path, const std::string& text = "") { std::ofstream(path, std::ios::binary) << text; }

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Folder always gets a trailing slash, so JobFor("/t", "a.dng") gives Folder "/t/" and FullPath
// "/t/a.dng".
MonochromeJob JobFor(const std::string& folder, const std::string& name) {
  MonochromeJob j;
  j.Folder = folder + "/";
  j.FileName = name;
  j.FullPath = j.Folder + name;
  return j;
}
}  // namespace

TEST(MonochromeCall, EveryResultCodeGivesItsMessageAndOnlyOneCounts) {
  Stub stub;
  const struct {
    int code;
    const char* title;
    const char* text;
    MsgIcon icon;
  } cases[] = {
      {0, "Failure", "The DNG from this camera is not supported by Sablemere...", MsgIcon::Warning},
      {1, nullptr, nullptr, MsgIcon::None},
      {2, nullptr, nullptr, MsgIcon::None},
      {3, "Failure", "Due to an unknown error the conversion could not be completed...", MsgIcon::Warning},
      {4, "Already monochrome", "The DNG you are trying to convert is already monochrome...", MsgIcon::Information},
      {5, "Failure", "The DNG you are trying to convert seems to be damaged...", MsgIcon::Warning},
      {-7, nullptr, nullptr, MsgIcon::None},
  };
  // Only code 1 changes the counter and the name; codes 1 and 2 and the unknown code -7 show no
  // message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string dir = tavtest::MakeTempDir("mono-result");
    Touch(dir + "/L1000001.DNG");
    TIniFile ini(dir + "/Tavrolin.ini");
    int counter = 1;
    // The name starts non-empty so the test can show that every call replaces it.
    std::string last = "earlier.dng";
    tav::RecordingMessageBoxes boxes;
    stub.setResult(c.code);
    const auto r = RunMonochrome(stub.lib.Entry(), JobFor(dir, "L1000001.DNG"), {counter, last, &ini});
    EXPECT_EQ(r.Outcome, MonochromeOutcome::Called);
    EXPECT_EQ(r.Result, c.code);
    const auto shown = boxes.Entries();
    if (c.title) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].title, c.title);
      EXPECT_EQ(shown[0].text, c.text);
      EXPECT_EQ(shown[0].icon, c.icon);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    if (c.code == 1) {
      EXPECT_EQ(counter, 2);
      // A fresh TIniFile rereads the file, proving the counter reached disk rather than only the
      // in-memory object.
      EXPECT_EQ(TIniFile(dir + "/Tavrolin.ini").ReadInteger("SBLM", "FileCounter", 0), 2);
      EXPECT_EQ(last, "L1000001.DNG");
    } else {
      EXPECT_EQ(counter, 1);
      // A call that does not succeed writes no FileCounter key at all, not even the old value.
      EXPECT_FALSE(TIniFile(dir + "/Tavrolin.ini").ValueExists("SBLM", "FileCounter"));
      EXPECT_EQ(last, "");  // cleared when the call starts
    }
  }
}

TEST(MonochromeCall, PassesItsArgumentsAsUtf16AndTheCounter) {
  Stub stub;
  stub.setResult(2);
  const std::string dir = tavtest::MakeTempDir("mono-args");
  // The name has non-ASCII letters and a "%s", so the test can tell the path was passed through
  // unchanged and not treated as a format.
  const std::string name = "Grüße 100%s.dng";
  Touch(dir + "/" + name);
  int counter = 41;
  std::string last;
  tav::RecordingMessageBoxes boxes;
  MonochromeJob job = JobFor(dir, name);
  job.Interpolation = 3;
  job.Red = 20;
  job.Blue = 7;
  const int before = stub.calls();
  RunMonochrome(stub.lib.Entry(), job, {counter, last, nullptr});
  EXPECT_EQ(stub.calls(), before + 1);
  int32_t v[5];
  char16_t path[512];
  // The stub fills five integers and at most 512 UTF-16 units of the path from its last call.
  stub.lastCall(v, path, 512);
  EXPECT_EQ(std::u16string(path), QString::fromStdString(dir + "/" + name).toStdU16String());
  // The integers arrive as interpolation, red, blue, a zero and the counter; result 2 leaves the
  // counter alone, so 41 is exactly what was passed.
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 20);
  EXPECT_EQ(v[2], 7);
  EXPECT_EQ(v[3], 0);
  EXPECT_EQ(v[4], 41);
}

TEST(MonochromeCall, SuccessWithoutDataFolderCountsInMemoryOnly) {
  Stub stub;
  stub.setResult(1);
  const std::string dir = tavtest::MakeTempDir("mono-noini");
  Touch(dir + "/a.dng");
  int counter = 5;
  std::string last;
  tav::RecordingMessageBoxes boxes;
  // With no settings file the counter goes from 5 to 6 in memory, nothing is written and no
  // message appears.
  RunMonochrome(stub.lib.Entry(), JobFor(dir, "a.dng"), {counter, last, nullptr});
  EXPECT_EQ(counter, 6);
  EXPECT_EQ(last, "a.dng");
  EXPECT_TRUE(boxes.Entries().empty());
}

TEST(MonochromeCall, FailedCounterWriteIsReportedAndSelectsNothing) {
  Stub stub;
  stub.setResult(1);
  const std::string dir = tavtest::MakeTempDir("mono-badini");
  Touch(dir + "/a.dng");
  // The settings file sits in a folder that does not exist, so the counter cannot be saved.
  TIniFile ini(dir + "/no-such-folder/Tavrolin.ini");
  int counter = 1;
  std::string last = "x";
  tav::RecordingMessageBoxes boxes;
  RunMonochrome(stub.lib.Entry(), JobFor(dir, "a.dng"), {counter, last, &ini});
  // The counter still advances in memory, but the name is cleared so the strip selects nothing,
  // and one message reports the failed write.
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(last, "");
  ASSERT_EQ(boxes.Entries().size(), 1u);
  EXPECT_NE(boxes.Entries()[0].text.find("Unable to write to"), std::string::npos);
}

// The write test once truncated and deleted a file of the user's that had its fixed name.
TEST(MonochromeCall, WriteTestLeavesEveryExistingFileAlone) {
  Stub stub;
  stub.setResult(2);
  const std::string dir = tavtest::MakeTempDir("mono-writetest");
  Touch(dir + "/a.dng");
  // These files carry names that a write test might use and hold content, so any truncation or
  // removal would show in the listing or the contents.
  Touch(dir + "/_test.tmp", "user data");
  Touch(dir + "/.tavrolin-write-test-XXXXXX", "also user data");
  const auto before = Listing(dir);
  EXPECT_TRUE(FolderWriteTest(dir));
  // The folder is tried both with and without a trailing slash.
  EXPECT_TRUE(FolderWriteTest(dir + "/"));
  int counter = 1;
  std::string last;
  tav::RecordingMessageBoxes boxes;
  RunMonochrome(stub.lib.Entry(), JobFor(dir, "a.dng"), {counter, last, nullptr});
  EXPECT_EQ(Listing(dir), before);
  EXPECT_EQ(Slurp(dir + "/_test.tmp"), "user data");
  EXPECT_EQ(Slurp(dir + "/.tavrolin-write-test-XXXXXX"), "also user data");
}

TEST(MonochromeCall, UnwritableFolderIsRefusedBeforeTheCall) {
  Stub stub;
  stub.setResult(1);
  // A folder that does not exist is always tried, and a read-only folder with mode 0555 is added
  // only when not running as root.
  std::vector<std::string> folders = {tavtest::MakeTempDir("mono-gone") + "/missing"};
  if (::geteuid() != 0) {  // root writes through permission bits
    const std::string ro = tavtest::MakeTempDir("mono-readonly");
    ::chmod(ro.c_str(), 0555);
    folders.push_back(ro);
  }
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(FolderWriteTest(folder));
    int counter = 1;
    std::string last = "kept";
    tav::RecordingMessageBoxes boxes;
    const int before = stub.calls();
    const auto r = RunMonochrome(stub.lib.Entry(), JobFor(folder, "a.dng"), {counter, last, nullptr});
    EXPECT_EQ(r.Outcome, MonochromeOutcome::NoPermission);
    // An unchanged call count shows that the refusal comes before the library is called, and the
    // counter and name stay as they were.
    EXPECT_EQ(stub.calls(), before);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(last, "kept");
    ASSERT_EQ(boxes.Entries().size(), 1u);
    EXPECT_EQ(boxes.Entries()[0].title, "No permission");
    EXPECT_EQ(boxes.Entries()[0].text,
              "Tavrolin does not have permission to write to the selected folder.\n\nMove the original DNG to another "
              "folder or run Tavrolin with Administrator privileges.");
    EXPECT_EQ(boxes.Entries()[0].icon, MsgIcon::Warning);
  }
}

TEST(MonochromeCall, MissingLibraryOrExportIsRefusedWithAMessage) {
  SblmLibrary absent;
  // Loading fails when the file is absent, and a bare file name is refused as well.
  EXPECT_FALSE(absent.Load(tavtest::MakeTempDir("mono-nolib") + "/libSBLM.so"));
  EXPECT_FALSE(absent.Loaded());
  SblmLibrary relative;
  EXPECT_FALSE(relative.Load("libSBLM.so"));  // never through the search path
  SblmLibrary noSymbol;
  EXPECT_TRUE(noSymbol.Load(TAV_STUB_SBLM_NOSYM));
  EXPECT_TRUE(noSymbol.Loaded());
  // A library without the conversion export still loads, but its entry is null.
  EXPECT_EQ(noSymbol.Entry(), nullptr);

  const std::string dir = tavtest::MakeTempDir("mono-refused");
  Touch(dir + "/a.dng");
  const auto before = Listing(dir);
  // A null entry from either case gets NotAvailable and one message, and leaves the name and the
  // folder untouched.
  for (DoMonochromeFunc entry : {absent.Entry(), noSymbol.Entry()}) {
    int counter = 1;
    std::string last = "kept";
    tav::RecordingMessageBoxes boxes;
    const auto r = RunMonochrome(entry, JobFor(dir, "a.dng"), {counter, last, nullptr});
    EXPECT_EQ(r.Outcome, MonochromeOutcome::NotAvailable);
    ASSERT_EQ(boxes.Entries().size(), 1u);
    EXPECT_NE(boxes.Entries()[0].text.find("not available"), std::string::npos);
    EXPECT_EQ(last, "kept");
    EXPECT_EQ(Listing(dir), before);  // not even the write test ran
  }
}

namespace {
MonochromeResult g_nested;
DoMonochromeFunc g_entry = nullptr;
std::string g_dir;
// Run by the stub's hook while a conversion is in progress, this starts a nested RunMonochrome on
// the same file and keeps its result for the test.
void StartAnotherConversion() {
  int counter = 1;
  std::string last;
  g_nested = RunMonochrome(g_entry, JobFor(g_dir, "a.dng"), {counter, last, nullptr});
}
}  // namespace

TEST(MonochromeCall, NoSecondConversionWhileOneRuns) {
  Stub stub;
  stub.setResult(2);
  g_dir = tavtest::MakeTempDir("mono-busy");
  Touch(g_dir + "/a.dng");
  g_entry = stub.lib.Entry();
  stub.setHook(&StartAnotherConversion);
  const int before = stub.calls();
  int counter = 1;
  std::string last;
  const auto r = RunMonochrome(g_entry, JobFor(g_dir, "a.dng"), {counter, last, nullptr});
  stub.setHook(nullptr);
  EXPECT_EQ(r.Outcome, MonochromeOutcome::Called);
  // The nested call is refused as Busy and never reaches the library, so the count rises by one
  // only.
  EXPECT_EQ(g_nested.Outcome, MonochromeOutcome::Busy);
  EXPECT_EQ(stub.calls(), before + 1);
  // Once the first has ended, the next one runs.
  RunMonochrome(g_entry, JobFor(g_dir, "a.dng"), {counter, last, nullptr});
  EXPECT_EQ(stub.calls(), before + 2);
}

TEST(MonochromeCall, OnlyDngNamesAreConvertible) {
  const struct {
    const char* name;
    bool dng;
  } cases[] = {{"a.dng", true}, {"A.DNG", true}, {"x.jpg.Dng", true}, {"dng", false},
               {"a.dng.jpg", false}, {"a.dngx", false}, {"", false}, {".dng", true}};
  for (const auto& c : cases) EXPECT_EQ(IsDngFileName(c.name), c.dng) << c.name;
}

namespace {
std::string g_sharedIni;
bool g_lockedDuringCall = false;
// Runs inside the stub's call: it opens the settings file on a new descriptor and tries a
// non-blocking exclusive flock. Failure with EWOULDBLOCK means another open file holds the lock,
// so RunMonochrome holds it for the whole call.
void CheckSettingsLocked() {
  const int fd = ::open(g_sharedIni.c_str(), O_RDONLY | O_CLOEXEC);
  g_lockedDuringCall = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (fd >= 0) ::close(fd);
}
}  // namespace

// Two copies of the program sharing one settings folder once read the counter at start-up only,
// so the second copy's conversion replaced the first one's output and the counter stayed behind.
TEST(MonochromeCall, TwoCopiesSharingOneSettingsFileNeverReuseACounter) {
  Stub stub;
  stub.setResult(1);
  const std::string dir = tavtest::MakeTempDir("mono-copies");
  Touch(dir + "/a.dng");
  g_sharedIni = tavtest::MakeTempDir("mono-copies-ini") + "/Tavrolin.ini";
  Touch(g_sharedIni, "[SBLM]\nFileCounter=5\n");
  // Each copy has its own TIniFile on the shared path and reads its settings once at construction,
  // as a program copy does at start-up.
  struct Copy {
    TIniFile ini{g_sharedIni};
    TavrolinSettings settings;
    SettingsControls controls;
    std::string last;
    Copy() { ReadIni(ini, settings, controls); }
    int Convert(Stub& stub) {
      tav::RecordingMessageBoxes boxes;
      RunMonochrome(stub.lib.Entry(), JobFor(g_dir, "a.dng"), {settings.FileCounter, last, &ini});
      int32_t v[5];
      char16_t path[512];
      stub.lastCall(v, path, 512);
      return v[4];
    }
  };
  g_dir = dir;
  Copy a;
  Copy b;  // both started while the file held 5
  const struct {
    Copy* copy;
    int passed;
  } steps[] = {{&a, 5}, {&b, 6}, {&b, 7}, {&a, 8}};
  stub.setHook(&CheckSettingsLocked);
  for (const auto& s : steps) {
    g_lockedDuringCall = false;
    EXPECT_EQ(s.copy->Convert(stub), s.passed);
    EXPECT_TRUE(g_lockedDuringCall);
    EXPECT_EQ(s.copy->settings.FileCounter, s.passed + 1);
    EXPECT_EQ(TIniFile(g_sharedIni).ReadInteger("SBLM", "FileCounter", 0), s.passed + 1);
  }
  stub.setHook(nullptr);
  // A copy's general write of its settings (at close) does not put its older counter back.
  WriteTavrolinIni(b.ini, b.settings, b.controls);
  WriteTavrolinIni(a.ini, a.settings, a.controls);
  EXPECT_EQ(TIniFile(g_sharedIni).ReadInteger("SBLM", "FileCounter", 0), 9);
  EXPECT_EQ(b.Convert(stub), 9);
}
