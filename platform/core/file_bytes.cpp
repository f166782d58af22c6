#include "platform/core/file_bytes.h"

#include "platform/core/regular_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

namespace {
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The file a write lands in: the target of a symbolic link, else the path itself.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// A write's temporary: "." + the file's name + "." + six letters or digits + kTempSuffix. A
// hidden name with the program's own ending, so that no file a user names by hand (such as
// "Tavrolin.ini.backup") is ever taken for one.
constexpr size_t kTempRandom = 6;  // mkostemps' XXXXXX
constexpr char kTempSuffix[] = ".tavtmp";
constexpr size_t kTempSuffixLength = sizeof kTempSuffix - 1;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The folder a path's name is in.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
}
}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  Fd f;
  FileProblem problem = FileProblem::None;
  f.fd = OpenRegularFile(path, &problem);
  if (f.fd < 0) {
    if (problem == FileProblem::NotRegular) errno = EISDIR;
    return false;
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    errno = EFBIG;
    return false;
  }
  out.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(f.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (r == 0) break;
    if (out.size() + static_cast<size_t>(r) > maxBytes) {
      out.clear();
      errno = EFBIG;
      return false;
    }
    out.insert(out.end(), buf, buf + r);
  }
  return true;
}

bool FileLock::Lock(const std::string& path) {
  Unlock();
  for (;;) {
    // Opened like a file to read: a pipe or device at the name is refused, never waited on.
    FileProblem problem = FileProblem::None;
    const int fd = OpenOrCreateRegularFile(path, &problem);
    if (fd < 0) {
      if (problem == FileProblem::NotRegular) errno = EISDIR;
      return false;
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (r == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fFd = fd;
      return true;
    }
    ::close(fd);
    // Replaced while we waited: lock the file now at the name.
    if (r != 0) return false;
  }
}

void FileLock::Unlock() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
}

void FileLock::Adopt(int fd) {
  Unlock();
  fFd = fd;
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size, FileLock* lock) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string target = WriteTarget(path);
  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A read-only file stays unwritten, as the platform's profile functions leave it.
  if (existed && ::access(target.c_str(), W_OK) != 0) return false;

  const size_t slash = target.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  std::string temp = target.substr(0, nameAt);
  temp.append(1, '.').append(target, nameAt).append(".XXXXXX").append(kTempSuffix);
  Fd f;
  f.fd = ::mkostemps(temp.data(), static_cast<int>(kTempSuffixLength), O_CLOEXEC);
  if (f.fd < 0) return false;
  bool ok = WriteAll(f.fd, static_cast<const uint8_t*>(data), size);
  if (ok && existed) ok = ::fchmod(f.fd, old.st_mode & 07777) == 0;
  if (ok && !existed) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ::fchmod(f.fd, 0666 & ~mask) == 0;
  }
  if (ok) ok = ::fsync(f.fd) == 0;
  // Nobody else has the new file yet, so it is locked at once, before it takes the name.
  Fd kept;
  if (ok && lock && lock->Held()) ok = (kept.fd = ::dup(f.fd)) >= 0 && ::flock(kept.fd, LOCK_EX | LOCK_NB) == 0;
  const int closeResult = ::close(f.fd);
  f.fd = -1;
  ok = ok && closeResult == 0;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  // The new name lasts through a power cut only once the folder is synced.
  if (ok) SyncFolder(FolderOf(target));
  if (ok && kept.fd >= 0) {
    lock->Adopt(kept.fd);
    kept.fd = -1;
  }
  if (!ok) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void RemoveStaleWriteTemporaries(const std::string& path, long staleSeconds) {
  if (path.empty()) return;
  const std::string target = WriteTarget(path);
  const std::string folder = FolderOf(target);
  std::string prefix(1, '.');
  prefix.append(target, target.rfind('/') + 1).push_back('.');
  const time_t now = std::time(nullptr);
  ForEachFolderEntry(folder, [&](int dir, const std::string& name) {
    if (name.size() != prefix.size() + kTempRandom + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + kTempRandom, kTempSuffixLength, kTempSuffix) != 0)
      return;
    bool own = true;
    for (size_t i = prefix.size(); i < prefix.size() + kTempRandom; ++i) own = own && IsAlnum(name[i]);
    struct stat st;
    if (own && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && now - st.st_mtime >= staleSeconds)
      ::unlinkat(dir, name.c_str(), 0);
  });
}

void ForEachFolderEntry(const std::string& folder, const std::function<void(int dir, const std::string& name)>& entry) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  while (const dirent* e = ::readdir(listing)) entry(dir, e->d_name);
  ::closedir(listing);
}

}  // namespace tav
