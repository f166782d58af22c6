// The output file while it is written: names of any length the file system allows, nothing left
// by an interrupted write (or, without unnamed files, removed at the next conversion), and data
// that goes only into the file the library created.
#include "mono/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/mono/mono_output.h"

namespace fs = std::filesystem;

namespace {

using monotest::Convert;
using sblm::OutputFile;

// A small colour DNG of a camera in the library's table.
std::string WriteSource(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  WriteFixtureDNG(monotest::SmallFixture("Canon EOS 30D"), path);
  return path;
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string Text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void MakeOld(const std::string& path) {
  const time_t then = std::time(nullptr) - 3600;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Both ways of writing: unnamed files (true), and the short-named file of file systems without.
class OutputFileKinds : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { OutputFile::UseUnnamedFiles(GetParam()); }
  void TearDown() override { OutputFile::UseUnnamedFiles(true); }
  std::string Folder(const char* tag) { return tavtest::MakeTempDir(std::string(tag) + (GetParam() ? "-unnamed" : "-named")); }
};

std::string KindName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unnamed" : "Named"; }

struct NameCase {
  const char* what;
  std::string source;     // file name of the source
  std::string output;     // file name of its output with counter 1 and VNG
  std::string subfolder;  // a folder of its own below the test folder, when not empty
};

// A temporary name once was 42 bytes longer than the output's: a source of 207 bytes failed.
TEST_P(OutputFileKinds, NamesReachTheirOutput) {
  const std::string e100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "é";
    return s;
  }();
  const NameCase cases[] = {
      {"207-byte source", std::string(203, 'L') + ".dng", std::string(203, 'L') + "_M1_VNG.dng", ""},
      {"output of 255 bytes", std::string(244, 'a') + ".DNG", std::string(244, 'a') + "_M1_VNG.DNG", ""},
      {"spaces", " my  photo .dng", " my  photo _M1_VNG.dng", ""},
      {"long, multi-byte and spaced", e100 + " x y.dng", e100 + " x y_M1_VNG.dng", ""},
      // Names are bytes: those that are not UTF-8 keep their bytes in the output name.
      {"Latin-1", "caf\xE9.dng", "caf\xE9_M1_VNG.dng", ""},
      {"stray bytes", "\xFF\xFE\x80 \xC3.DNG", "\xFF\xFE\x80 \xC3_M1_VNG.DNG", ""},
      {"valid and invalid mixed", "é\xE9😀\xF0\x9F.dng", "é\xE9😀\xF0\x9F_M1_VNG.dng", ""},
      {"folder not UTF-8", "c.dng", "c_M1_VNG.dng", "caf\xE9"},
      {"folder with a lone surrogate's bytes", "c.dng", "c_M1_VNG.dng", "mixed \xED\xA0\x80"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Folder("mono-names");
    if (!c.subfolder.empty()) {
      folder += "/" + c.subfolder;
      fs::create_directories(folder);
    }
    const std::string source = WriteSource(folder, c.source);
    const std::string before = Text(source);
    EXPECT_EQ(Convert(source), 1);
    EXPECT_EQ(Listing(folder), (std::set<std::string>{c.source, c.output}));
    EXPECT_EQ(Text(source), before);
  }
}

void KillOnFileSizeLimit(int) { ::kill(::getpid(), SIGKILL); }

// A conversion killed while it writes leaves the source and the earlier output as they were.
TEST_P(OutputFileKinds, InterruptedWriteLeavesOnlyTheSourceAndTheEarlierOutput) {
  const std::string folder = Folder("mono-killed");
  const std::string source = WriteSource(folder, "big.dng");
  ASSERT_EQ(Convert(source), 1);
  const std::string earlier = Text(folder + "/big_M1_VNG.dng");
  ASSERT_GT(earlier.size(), 8192u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The write passing 4 KiB raises SIGXFSZ, which kills the process there and then.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, KillOnFileSizeLimit);
    Convert(source);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed during the write";
  EXPECT_EQ(Text(folder + "/big_M1_VNG.dng"), earlier);

  std::set<std::string> left = Listing(folder);
  left.erase("big.dng");
  left.erase("big_M1_VNG.dng");
  if (GetParam()) {
    EXPECT_TRUE(left.empty()) << *left.begin();
    return;
  }
  // Without unnamed files the short-named temporary stays until the next conversion here.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(sblm::IsOwnTemporaryName(*left.begin())) << *left.begin();
  EXPECT_LT(left.begin()->size(), 20u);
  MakeOld(folder + "/" + *left.begin());
  ASSERT_EQ(Convert(source, 0, 0, 0, 2), 1);
  EXPECT_EQ(Listing(folder), (std::set<std::string>{"big.dng", "big_M1_VNG.dng", "big_M2_VNG.dng"}));
}

// The written file takes the name only when committed, and replaces an earlier file of it.
TEST_P(OutputFileKinds, CommitGivesTheNameAndReplacesAnEarlierFile) {
  const std::string folder = Folder("mono-commit");
  const std::string out = folder + "/out.dng";
  for (const std::string data : {"first", "second, longer"}) {
    SCOPED_TRACE(data);
    const bool hadEarlier = fs::exists(out);
    OutputFile file(out);
    if (GetParam() && file.GetKind() != OutputFile::Kind::Unnamed) GTEST_SKIP() << "no unnamed files here";
    ASSERT_EQ(::pwrite(file.Descriptor(), data.data(), data.size(), 0), ssize_t(data.size()));
    std::set<std::string> before = Listing(folder);
    before.erase("out.dng");
    if (GetParam()) {
      EXPECT_TRUE(before.empty());
    } else {
      ASSERT_EQ(before.size(), 1u);
      EXPECT_TRUE(sblm::IsOwnTemporaryName(*before.begin()));
    }
    if (hadEarlier) {
      EXPECT_EQ(Text(out), "first");
    }
    file.Commit();
    EXPECT_EQ(Listing(folder), std::set<std::string>{"out.dng"});
    EXPECT_EQ(Text(out), data);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFileKinds, ::testing::Bool(), KindName);

// The temporary was once closed and opened again by name: a link put in its place between the
// two opens took the data elsewhere while the conversion reported success.
TEST(OutputFile, WritesOnlyIntoTheFileItCreated) {
  OutputFile::UseUnnamedFiles(false);
  const std::string folder = tavtest::MakeTempDir("mono-swap");
  const std::string victim = folder + "/victim.txt";
  WriteText(victim, "not yours");
  {
    OutputFile file(folder + "/out.dng");
    ASSERT_FALSE(file.TemporaryPath().empty());
    ASSERT_EQ(::unlink(file.TemporaryPath().c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), file.TemporaryPath().c_str()), 0);
    {
      dng_file_stream stream(file.Descriptor(), true, 4096);
      stream.Put("written", 7);
      stream.Flush();
    }
    // The name no longer leads to the written file: a failure, not a success.
    EXPECT_ANY_THROW(file.Commit());
  }
  OutputFile::UseUnnamedFiles(true);
  EXPECT_EQ(Text(victim), "not yours");
}

// Only the library's own leftovers go: old, unlocked, regular files of its name patterns.
TEST(OutputFile, StaleTemporariesAreRemovedAndNothingElse) {
  const std::string folder = tavtest::MakeTempDir("mono-stale");
  const std::string uuid = "0f8e2a1c-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
  const struct {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      {".sblm-Ab3dE9.tmp", true, true},
      {".sblm-Zz0000.tmp", false, false},  // fresh: may be another copy's write
      {".L1004321_M12_VNG.DNG." + uuid + ".tmp", true, true},  // an earlier version's pattern
      {".big_M1_VNG.dng." + uuid + ".tmp", false, false},
      {".sblm-abc.tmp", true, false},
      {".sblm-ABCDEF.tmpx", true, false},
      {"sblm-ABCDEF.tmp", true, false},
      {".sblm-AB_DEF.tmp", true, false},
      {"x.tmp", true, false},
      {".photo.dng." + uuid + ".tmp", true, false},  // no counter: not the library's
      {".a_M1_VNG.dng." + uuid.substr(1) + "0.tmpx", true, false},
  };
  for (const auto& c : cases) {
    WriteText(folder + "/" + c.name, "left");
    if (c.old) MakeOld(folder + "/" + c.name);
  }
  // Being written by a second copy: locked, even though it looks old.
  const std::string held = folder + "/.sblm-Held00.tmp";
  WriteText(held, "in use");
  MakeOld(held);
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // A link and a folder of the pattern are not files of the library's.
  const std::string victim = folder + "/victim";
  WriteText(victim, "mine");
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/.sblm-Link00.tmp").c_str()), 0);
  MakeOld(folder + "/.sblm-Link00.tmp");
  fs::create_directory(folder + "/.sblm-Fold00.tmp");
  MakeOld(folder + "/.sblm-Fold00.tmp");

  sblm::RemoveStaleTemporaries(folder);
  ::close(holder);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(folder + "/" + c.name)), c.removed) << c.name;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::is_symlink(folder + "/.sblm-Link00.tmp"));
  EXPECT_TRUE(fs::is_directory(folder + "/.sblm-Fold00.tmp"));
  EXPECT_EQ(Text(victim), "mine");
}

}  // namespace
