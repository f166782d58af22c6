/*
 * Tests the program's command-line handling in three ways. ReadCommandLine is given argument lists
 * directly, and the tests check the action it chooses and its text. The built binary is launched
 * without display variables to show that help, version and unknown-option answers come back with
 * the expected exit codes and streams. Copies of the binary, its helper and its library are placed
 * in two folder layouts and run on a JPEG XR sample until a paint line of the expected size
 * appears. The tests share no state, and each one makes its own temporary folders.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>

#include "app/version.h"
#include "tests/common/child_process.h"
#include "tests/common/testdata.h"

namespace {
using Action = CommandLineAction;
}  // namespace

TEST(CommandLine, OptionsFilesAndQtsOwnOptions) {
  // A real file whose name starts with a dash, so the table can check that an existing file named
  // like an option is opened (Run) rather than rejected as unknown.
  const std::string dir = tavtest::MakeTempDir("cmdline");
  const std::string dashFile = dir + "/-odd name.dng";
  std::ofstream(dashFile) << "x";
  // Each row gives the whole argument vector, program name first. "--" ends option reading, so
  // later words are files even if they look like "--help", while "--help" before it wins over any
  // file.
  const struct {
    std::vector<std::string> args;
    Action action;
  } rows[] = {
      {{"tavrolin"}, Action::Run},
      {{"tavrolin", "/photos/IMG_1.dng"}, Action::Run},
      {{"tavrolin", "-"}, Action::Run},
      {{"tavrolin", "--help"}, Action::Help},
      {{"tavrolin", "-h"}, Action::Help},
      {{"tavrolin", "/photos/IMG_1.dng", "--help"}, Action::Help},
      {{"tavrolin", "--version"}, Action::Version},
      {{"tavrolin", "--verbose"}, Action::Error},
      {{"tavrolin", "-x", "/photos/IMG_1.dng"}, Action::Error},
      {{"tavrolin", "--version=2"}, Action::Error},
      {{"tavrolin", dashFile}, Action::Run},
      {{"tavrolin", "--", "-gone.dng"}, Action::Run},
      {{"tavrolin", "--", "--help"}, Action::Run},
      // Qt's own: with a value (taken as one argument, even one that looks like an option), or without.
      {{"tavrolin", "-platform", "offscreen", "a.dng"}, Action::Run},
      {{"tavrolin", "--style=fusion"}, Action::Run},
      {{"tavrolin", "-style", "-weird"}, Action::Run},
      {{"tavrolin", "-reverse"}, Action::Run},
      {{"tavrolin", "-reverse=1"}, Action::Error},
  };
  // The arguments are joined with spaces only to label a failing expectation.
  for (const auto& r : rows) {
    std::string line;
    for (const std::string& a : r.args) line += a + " ";
    const CommandLineResult got = ReadCommandLine(r.args);
    EXPECT_EQ(got.Action, r.action) << line;
    // Every Error row must also carry an "unknown option" message in Text, not just the Error
    // action.
    if (r.action == Action::Error) {
      EXPECT_NE(got.Text.find("unknown option"), std::string::npos) << got.Text;
    }
  }
  EXPECT_EQ(ReadCommandLine({"tavrolin", "--version"}).Text, std::string("Tavrolin ") + kProgramVersion + "\n");
  // rfind(text, 0) == 0 tests that Text starts with the usage line, which repeats argv[0] as it
  // was given, full path included.
  EXPECT_EQ(ReadCommandLine({"/usr/bin/tavrolin", "--help"}).Text.rfind("Usage: /usr/bin/tavrolin [OPTION]... [FILE]\n", 0), 0u);
}

// The program answers without a display: no platform plug-in is loaded for --help or --version.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
  // A copy of the caller's environment with the display variables removed, so a child that needed
  // a windowing platform could not answer.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
  const struct {
    QStringList args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } rows[] = {
      {{"--version"}, 0, "Tavrolin 2.0.0\n", ""},
      {{"--help"}, 0, "Usage: ", ""},
      {{"--frobnicate"}, 2, "", "unknown option"},
  };
  for (const auto& r : rows) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(tavtest::BinDir() + "/tavrolin"), r.args);
    // Waits up to 30 s per run; a run that does not finish stops this test rather than reading
    // partial output.
    ASSERT_TRUE(p.waitForFinished(30000)) << r.args.join(' ').toStdString();
    const std::string out = p.readAllStandardOutput().toStdString(), err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), r.status) << r.args.join(' ').toStdString() << "\n" << err;
    EXPECT_EQ(out.rfind(r.out, 0), 0u) << out;
    // An empty expected err means standard error must be empty; otherwise the text may appear
    // anywhere in it.
    EXPECT_EQ(r.err.empty() ? err.empty() : err.find(r.err) != std::string::npos, true) << err;
  }
}

// The program finds its JPEG XR helper (and by the same lookup its library) beside itself, as in
// the build folder, and in the installed layout's folder for them, from its own path.
TEST(CommandLine, TheProgramFindsItsHelperInEitherLayout) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  namespace fs = std::filesystem;
  // "." puts helper and library beside the binary, as in the build folder; the second entry is a
  // path relative to bin for the installed layout.
  for (const std::string layout : {".", TAV_INSTALLED_FILES_FROM_BIN}) {
    SCOPED_TRACE(layout);
    const std::string prefix = tavtest::MakeTempDir("layout");
    fs::create_directories(prefix + "/bin");
    // weakly_canonical resolves "." or ".." parts even though the folder does not exist yet, so
    // files names the real target folder.
    const std::string files = fs::weakly_canonical(prefix + "/bin/" + layout).string();
    fs::create_directories(files);
    fs::copy_file(tavtest::BinDir() + "/tavrolin", prefix + "/bin/tavrolin");
    fs::copy_file(tavtest::BinDir() + "/tavrolin-jxrdecode", files + "/tavrolin-jxrdecode");
    fs::copy_file(tavtest::BinDir() + "/libSBLM.so", files + "/libSBLM.so");
    fs::create_directories(prefix + "/config/Tavrolin");
    // The run gets its own config home with a settings file that sets AutoCheckUpdate to 0, so no
    // user profile is read.
    std::ofstream(prefix + "/config/Tavrolin/Tavrolin.ini") << "[System]\nAutoCheckUpdate=0\n";
    // env sets variables for the child only: offscreen platform, the paint probe whose "paint WxH"
    // lines the loop below waits for, and temporary config and cache homes.
    tavtest::ChildProcess program({"env", "QT_QPA_PLATFORM=offscreen", "TAVROLIN_PAINT_PROBE=1",
                                   "XDG_CONFIG_HOME=" + prefix + "/config", "XDG_CACHE_HOME=" + prefix + "/cache",
                                   prefix + "/bin/tavrolin", tavtest::TestDataPath("images/sample.jxr")});
    ASSERT_TRUE(program.Started());
    std::string line;
    // Reads at most 50 lines, each with up to 60 s of waiting, and stops at the first one starting
    // with "paint 200x133 "; an empty read ends the search early.
    for (int i = 0; i < 50 && line.rfind("paint 200x133 ", 0) != 0; ++i) {
      line = program.ReadLine(60000);
      if (line.empty()) break;
    }
    EXPECT_EQ(line.rfind("paint 200x133 ", 0), 0u) << "the JPEG XR picture was never shown: " << line;
  }
}
