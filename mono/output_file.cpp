#include "mono/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/core/file_bytes.h"
#include "sdk/base/dng_errors.h"

namespace sblm {
namespace {

std::atomic<bool> gUseUnnamed{true};

constexpr char kPrefix[] = ".sblm-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr size_t kRandomLength = 6;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool EndsWith(const std::string& s, const char* tail, size_t n) { return s.size() >= n && s.compare(s.size() - n, n, tail) == 0; }

std::string ShortName() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uuid_t bytes;
  uuid_generate(bytes);
  std::string name = kPrefix;
  for (size_t i = 0; i < kRandomLength; ++i) name += kChars[bytes[i] % (sizeof kChars - 1)];
  return name + kSuffix;
}

// The name given to the written file is the file itself, not something put in its place.
bool NameHolds(const std::string& path, int fd) {
  struct stat named, own;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &own) == 0 && named.st_dev == own.st_dev &&
         named.st_ino == own.st_ino;
}

// The old pattern: "." + output name + "." + UUID (8-4-4-4-12 lower-case hex) + ".tmp", where the
// output name carries "_M" and the counter.
bool IsLegacyTemporaryName(const std::string& name) {
  constexpr size_t kUuid = 36;
  if (name.size() < 1 + 1 + 1 + kUuid + kSuffixLength || name[0] != '.' || !EndsWith(name, kSuffix, kSuffixLength))
    return false;
  const size_t uuidAt = name.size() - kSuffixLength - kUuid;
  if (name[uuidAt - 1] != '.') return false;
  for (size_t i = 0; i < kUuid; ++i) {
    const char c = name[uuidAt + i];
    if (i == 8 || i == 13 || i == 18 || i == 23 ? c != '-' : !IsLowerHex(c)) return false;
  }
  const std::string output = name.substr(1, uuidAt - 2);
  for (size_t at = output.find("_M"); at != std::string::npos; at = output.find("_M", at + 1))
    if (at + 2 < output.size() && output[at + 2] >= '0' && output[at + 2] <= '9') return true;
  return false;
}

}  // namespace

void OutputFile::UseUnnamedFiles(bool use) { gUseUnnamed.store(use); }

bool IsOwnTemporaryName(const std::string& name) {
  if (name.size() == kPrefixLength + kRandomLength + kSuffixLength && name.compare(0, kPrefixLength, kPrefix) == 0 &&
      EndsWith(name, kSuffix, kSuffixLength)) {
    for (size_t i = kPrefixLength; i < kPrefixLength + kRandomLength; ++i)
      if (!IsAlnum(name[i])) return false;
    return true;
  }
  return IsLegacyTemporaryName(name);
}

OutputFile::OutputFile(const std::string& path) : fPath(path) {
  const size_t slash = path.rfind('/');
  fFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Linking an unnamed file to a name goes through /proc/self/fd.
  if (gUseUnnamed.load() && ::access("/proc/self/fd", X_OK) == 0) {
    fFd = ::open(fFolder.empty() ? "." : fFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fFd >= 0) {
      fKind = Kind::Unnamed;
      // Locked like a named one: while it is being linked and renamed it has a name for a moment.
      ::flock(fFd, LOCK_EX);
      return;
    }
  }
  CreateNamed();
}

void OutputFile::CreateNamed() {
  fKind = Kind::Named;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = fFolder + ShortName();
    // Exclusive: never a file that is already there, nor a link in its place.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held while it is written, so that another conversion does not take it for a stale one.
      ::flock(fd, LOCK_EX);
      fFd = fd;
      fTemp = temp;
      return;
    }
    if (errno != EEXIST) break;
  }
  ThrowOpenFile();
}

OutputFile::~OutputFile() {
  if (!fCommitted && !fTemp.empty() && fFd >= 0 && NameHolds(fTemp, fFd)) ::unlink(fTemp.c_str());
  if (fFd >= 0) ::close(fFd);
}

void OutputFile::Commit() {
  // On disk before it has the name: a power cut soon after must not leave a short file there,
  // nor cost an earlier complete output of that name.
  if (::fsync(fFd) != 0) ThrowWriteFile();
  if (fKind == Kind::Unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fFd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fCommitted = true;
      tav::SyncFolder(fFolder);
      return;
    }
    if (errno != EEXIST) ThrowWriteFile();
    // A file of the output name is there: link to a short name, then rename over it.
    for (int attempt = 0; attempt < 100 && fTemp.empty(); ++attempt) {
      const std::string temp = fFolder + ShortName();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        fTemp = temp;
      else if (errno != EEXIST)
        ThrowWriteFile();
    }
    if (fTemp.empty()) ThrowWriteFile();
  }
  if (std::rename(fTemp.c_str(), fPath.c_str()) != 0) ThrowWriteFile();
  fCommitted = true;
  if (!NameHolds(fPath, fFd)) ThrowWriteFile();
  tav::SyncFolder(fFolder);
}

void RemoveStaleTemporaries(const std::string& folder, long staleSeconds) {
  const time_t now = std::time(nullptr);
  tav::ForEachFolderEntry(folder, [&](int dir, const std::string& name) {
    if (!IsOwnTemporaryName(name)) return;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    // A writer that died holds no lock any more; a live one (this version) holds it throughout.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && now - st.st_mtime >= staleSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat named;
      if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
          named.st_ino == st.st_ino)
        ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  });
}

}  // namespace sblm
