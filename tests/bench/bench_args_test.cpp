// The benchmark drivers' answers to --help and to bad arguments: usage on standard output and
// status 0 for --help; a message on standard error and status 2 for an unknown option, a bad
// number, a missing or damaged DNG or a folder that does not exist; never a signal, and never a
// file or folder made in the working folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/testdata.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  bool exited = false;
  int status = -1;  // exit status, or the signal when !exited
  std::string out, err;
};

// Runs the driver in `cwd` with its outputs in files beside it.
Outcome RunDriver(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& scratch) {
  const std::string program = tavtest::BinDir() + "/" + tool;
  const std::string outPath = scratch + "/out.txt", errPath = scratch + "/err.txt";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome r;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  r.out = tavtest::FileText(outPath);
  r.err = tavtest::FileText(errPath);
  return r;
}

class BenchArgs : public testing::Test {
 protected:
  void SetUp() override {
    scratch = tavtest::MakeTempDir("bench-args");
    cwd = scratch + "/cwd";
    fs::create_directory(cwd);
    damaged = scratch + "/damaged.dng";
    // A TIFF header whose first directory lies past the end, then noise.
    std::ofstream(damaged, std::ios::binary) << std::string("II*\0\xff\xff\xff\x7f", 8) << std::string(300, '\x5a');
    missing = scratch + "/missing.dng";
  }
  std::string scratch, cwd, damaged, missing;
};

// Every driver: one for each bench/*.cpp of the source tree.
std::vector<std::string> Drivers() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(TAV_SOURCE_DIR) / "bench", ec))
    if (e.path().extension() == ".cpp") names.push_back("bench_" + e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BenchArgs, HelpPrintsTheUsageAndAnUnknownOptionEndsWithTwo) {
  const std::vector<std::string> drivers = Drivers();
  EXPECT_GE(drivers.size(), 10u) << "drivers in " << TAV_SOURCE_DIR << "/bench";
  for (const std::string& tool : drivers) {
    SCOPED_TRACE(tool);
    const Outcome help = RunDriver(tool, {"--help"}, cwd, scratch);
    EXPECT_TRUE(help.exited);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + tool, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Outcome bad = RunDriver(tool, {"--no-such-option"}, cwd, scratch);
    EXPECT_TRUE(bad.exited) << "signal " << bad.status;
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("usage: " + tool), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(fs::is_empty(cwd)) << "made something in the working folder";
  }
}

// Each argument that names a file, a folder or a number, given wrong.
TEST_F(BenchArgs, BadFilesFoldersAndNumbersEndWithTwo) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* says;  // part of the message
  };
  const std::string m = missing, d = damaged;
  const Case cases[] = {
      {"bench_render_stages", {m}, "not a file"},
      {"bench_render_stages", {d}, "damaged.dng"},
      {"bench_render_stages", {d, "15", "1", "open"}, "damaged.dng"},
      {"bench_render_stages", {}, "no FILE"},
      {"bench_bitmap_build", {m}, "not a file"},
      {"bench_bitmap_build", {d}, "damaged.dng"},
      {"bench_ljpeg", {m}, "not a file"},
      {"bench_ljpeg", {d}, "damaged.dng"},
      {"bench_ljpeg", {"--threads", "many"}, "--threads"},
      {"bench_ljpeg", {"--repeat"}, "wants a value"},
      {"bench_stage1", {m}, "not a file"},
      {"bench_stage1", {d}, "damaged.dng"},
      {"bench_stage1", {d, "0"}, "damaged.dng"},
      {"bench_stage2", {d}, "damaged.dng"},
      {"bench_stage2", {"--repeat", "0"}, "--repeat"},
      {"bench_sblm_memory", {d}, "damaged.dng"},
      {"bench_sblm_memory", {"--count", "-3"}, "--count"},
      {"bench_viewer_start", {d}, "damaged.dng"},
      {"bench_viewer_start", {}, "no FILE"},
      {"bench_mono_convert", {"--file", d}, "damaged.dng"},
      {"bench_mono_convert", {"--keep", "kept"}, "kept"},
      {"bench_mono_convert", {"6000by4000"}, "6000by4000"},
      {"bench_render", {d}, "damaged.dng"},
      {"bench_render", {m}, "not a file"},
      {"bench_render", {"bin-folder", "work-folder"}, "bin-folder"},
      {"bench_strip_load", {"strip-folder"}, "strip-folder"},
      {"bench_strip_load", {"--jpegs", "lots"}, "--jpegs"},
      {"bench_interpolate_vng", {"6000"}, "HEIGHT"},
      {"bench_interpolate_vng", {"6000", "4000", "x"}, "RUNS"},
      {"bench_mono_interpolate", {"7"}, "METHOD"},
      {"bench_mono_interpolate", {}, "METHOD"},
      {"bench_viewer_pan", {"none"}, "FRAMES"},
      {"bench_proofing", {"--benchmark_filter=x", "extra"}, "extra"},
  };
  for (const Case& k : cases) {
    std::string line = k.tool;
    for (const std::string& a : k.args) line += " " + a;
    SCOPED_TRACE(line);
    const Outcome r = RunDriver(k.tool, k.args, cwd, scratch);
    EXPECT_TRUE(r.exited) << "signal " << r.status;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(cwd)) << "made something in the working folder";
  }
}

}  // namespace
