#include "app/main_datafolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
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

// The folder a link's target names, made absolute against the link's own folder.
std::string AbsoluteLinkTarget(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string t(target, static_cast<size_t>(n));
  if (t[0] == '/') return t;
  const size_t slash = link.rfind('/');
  return (slash == std::string::npos ? std::string(".") : link.substr(0, slash)) + "/" + t;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && IsAbsolute(pw->pw_dir)) return pw->pw_dir;
  return {};
}
}  // namespace

namespace {
// A relative XDG_*_HOME is invalid and ignored.
std::string XdgFolder(const char* variable, const char* inHome) {
  const char* xdg = std::getenv(variable);
  if (IsAbsolute(xdg)) return WithoutTrailingSlash(xdg);
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return WithoutTrailingSlash(home) + inHome;
}
}  // namespace

std::string GetIniDataFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string GetCacheBaseFolder() { return XdgFolder("XDG_CACHE_HOME", "/.cache"); }

OldCacheMove MoveOldCache(const std::string& oldCache, const std::string& newCache) {
  struct stat old {}, now {};
  if (::lstat(oldCache.c_str(), &old) != 0) return OldCacheMove::None;
  if (::lstat(newCache.c_str(), &now) == 0) return OldCacheMove::NewExists;
  if (S_ISLNK(old.st_mode)) {
    // The link moves as a link, to the same folder, whatever its target was relative to.
    const std::string target = AbsoluteLinkTarget(oldCache);
    if (target.empty() || ::symlink(target.c_str(), newCache.c_str()) != 0) return OldCacheMove::Failed;
    ::unlink(oldCache.c_str());
    return OldCacheMove::LinkMoved;
  }
  if (!S_ISDIR(old.st_mode)) return OldCacheMove::None;
  if (::rename(oldCache.c_str(), newCache.c_str()) == 0) return OldCacheMove::Moved;
  // Copying gigabytes of renders at start-up is not worth it: across file systems the old one stays.
  return errno == EXDEV ? OldCacheMove::OtherFileSystem : OldCacheMove::Failed;
}

DataFolderSetup SetUpDataFolder(const std::string& base, const std::string& cacheBase) {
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
  if (cacheBase.empty()) return setup;
  std::error_code ec;
  std::filesystem::create_directories(cacheBase, ec);
  const std::string cache = cacheBase + "/" + kDataFolderName;
  MoveOldCache(folder + "/" + kCacheFolderName, cache);
  // A cache that links elsewhere (another disk) is resolved once: renders are read, written and
  // cleaned in that one folder, and the housekeeping never follows a link at the folder itself.
  if (EnsureFolder(cache)) setup.CacheFolder = ResolvedFolder(cache);
  return setup;
}
