/*
 * Finds the sample files and built tools, preferring environment variables over build-time
 * defaults, and makes temporary folders removed at process exit. MakeTempDir records each folder
 * under g_tempMutex in a list whose exit handler, registered on first use, deletes them all.
 */
#include "tests/common/testdata.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace tavtest {

namespace {
// An unset variable and one set to the empty string both give fallback.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

std::mutex g_tempMutex;
std::vector<fs::path>& TempDirs() {
  static std::vector<fs::path> dirs;
  // Runs once, on the first call; at exit the handler removes every recorded folder, ignoring
  // errors.
  static const bool registered = [] {
    std::atexit([] {
      std::lock_guard<std::mutex> lock(g_tempMutex);
      std::error_code ec;
      for (auto& d : TempDirs()) fs::remove_all(d, ec);
    });
    return true;
  }();
  (void)registered;
  return dirs;
}
}  // namespace

std::string TestDataDir() { return EnvOr("TAVROLIN_TESTDATA", TAV_TESTDATA_DEFAULT); }

std::string TestDataPath(const std::string& relative) { return (fs::path(TestDataDir()) / relative).string(); }

bool HaveTestData(const std::string& relative) {
  std::error_code ec;
  return fs::exists(TestDataPath(relative), ec);
}

std::string BinDir() { return EnvOr("TAVROLIN_BIN", TAV_BIN_DEFAULT); }

bool RunningInCI() {
  // Only the exact value "true" counts; "1" or "TRUE" do not.
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string MakeTempDir(const std::string& tag) {
  std::lock_guard<std::mutex> lock(g_tempMutex);
  std::string pattern = (fs::temp_directory_path() / ("tav-" + tag + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  fs::path p(buf.data());
  TempDirs().push_back(p);
  return p.string();
}

std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

}  // namespace tavtest
