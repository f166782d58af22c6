#include "app/main_datafolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/file_bytes.h"

namespace {
bool IsAbsolute(const char* p) { return p && p[0] == '/'; }

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// True when path is a folder afterwards (made now or there before).
bool EnsureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a path names, with every link on the way resolved; empty when it cannot be.
std::string ResolvedFolder(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && IsAbsolute(pw->pw_dir)) return pw->pw_dir;
  return {};
}
}  // namespace

std::string GetIniDataFolder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (IsAbsolute(xdg)) return WithoutTrailingSlash(xdg);
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithoutTrailingSlash(home) + "/.config";
}

DataFolderSetup SetUpDataFolder(const std::string& base) {
  DataFolderSetup setup;
  if (base.empty()) return setup;
  // The configuration folder itself may be missing on a fresh account.
  if (!EnsureFolder(base)) return setup;
  const std::string folder = base + "/" + kDataFolderName;
  if (!EnsureFolder(folder)) return setup;
  setup.DataFolder = folder;
  const std::string mainIni = folder + "/" + kMainIniName;
  const std::string rejected = folder + "/" + kRejectedIniName;
  // What a write cut short by a killed process left beside the ini files.
  tav::RemoveStaleWriteTemporaries(mainIni);
  tav::RemoveStaleWriteTemporaries(rejected);
  setup.MainIni = std::make_unique<TIniFile>(mainIni);
  ::unlink(rejected.c_str());
  setup.RejectedIni = std::make_unique<TIniFile>(rejected);
  // A Cache that links elsewhere (another disk) is resolved once: renders are read, written and
  // cleaned in that one folder, and the housekeeping never follows a link at the folder itself.
  const std::string cache = folder + "/" + kCacheFolderName;
  if (EnsureFolder(cache)) setup.CacheFolder = ResolvedFolder(cache);
  return setup;
}
