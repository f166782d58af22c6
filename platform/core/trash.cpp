#include "platform/core/trash.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {
namespace {
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/')
      if (!MakeFolder(path.substr(0, i))) return false;
  return true;
}

// Percent-encodes everything but unreserved characters and '/'.
std::string UrlEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::strchr("-_.~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Which mount a path is on. A rename works only within one mount: bind mounts of one file
// system share the device number, so the mount id decides where the kernel gives one.
struct MountKey {
  bool valid = false;
  bool hasId = false;
  uint64_t id = 0;
  dev_t dev = 0;
};

MountKey MountOf(const std::string& path, bool followLink) {
  MountKey k;
  struct statx sx {};
  const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) == 0) {
    k.valid = true;
    k.hasId = (sx.stx_mask & STATX_MNT_ID) != 0;
    k.id = sx.stx_mnt_id;
    k.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return k;
  }
  struct stat st;
  if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return k;
  k.valid = true;
  k.dev = st.st_dev;
  return k;
}

bool SameMount(const MountKey& a, const MountKey& b) {
  if (!a.valid || !b.valid) return false;
  return a.hasId && b.hasId ? a.id == b.id : a.dev == b.dev;
}

// The top folder of the mount holding path: its highest ancestor on the same mount.
std::string TopFolder(const std::string& path, const MountKey& mount) {
  std::string top = path;
  for (;;) {
    const size_t slash = top.find_last_of('/');
    if (slash == std::string::npos) return top;
    const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    if (!SameMount(MountOf(parent, true), mount)) return top;
    if (parent == "/") return parent;
    top = parent;
  }
}

SharedTrashState SharedTrashOf(const std::string& folder) {
  struct stat ts;
  if (::lstat(folder.c_str(), &ts) != 0) return SharedTrashState::Absent;
  return S_ISDIR(ts.st_mode) && (ts.st_mode & S_ISVTX) ? SharedTrashState::Usable : SharedTrashState::Refused;
}

}  // namespace

std::string TrashEntryName(const std::string& base, int n) {
  const size_t dot = base.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot != 0 && base.size() - dot <= kMaxTrashExtension;
  std::string stem = hasExt ? base.substr(0, dot) : base;
  const std::string ext = hasExt ? base.substr(dot) : std::string();
  std::string number;
  if (n != 1) number.append(".").append(std::to_string(n));
  // The record's name adds ".trashinfo", which must fit the file system's name limit too; a
  // longer name is cut at a character's start (its record keeps the whole original path).
  const size_t room = kMaxTrashEntryName - number.size() - ext.size();
  if (stem.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + number + ext;
}

std::string TrashInfoPath(const std::string& path, const std::string& relativeTo) {
  if (relativeTo.empty()) return path;
  const std::string top = relativeTo == "/" ? "/" : relativeTo + "/";
  return path.compare(0, top.size(), top) == 0 ? path.substr(top.size()) : path;
}

namespace {
// Records the file in trash/info and renames it into trash/files under a free name. The record's
// path is relative to `top` when given (a mount's own trash), else absolute. A failed rename
// leaves its errno in renameError.
bool MoveInto(const std::string& trash, const std::string& path, const std::string& top, std::string* error,
              int* renameError = nullptr) {
  if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info"))
    return Fail(error, "cannot make the trash folder " + trash);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const std::string record =
      "[Trash Info]\nPath=" + UrlEscape(TrashInfoPath(path, top)) + "\nDeletionDate=" + LocalTimeText() + "\n";
  for (int n = 1; n < 10000; ++n) {
    const std::string name = TrashEntryName(base, n);
    const std::string info = trash + "/info/" + name + ".trashinfo";
    // The info file is made exclusively first: it reserves the name against other programs.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(error, "cannot write to the trash " + trash);
    }
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const bool closed = ::close(fd) == 0;
    const std::string target = trash + "/files/" + name;
    struct stat st;
    if (written && closed && ::lstat(target.c_str(), &st) != 0 && ::rename(path.c_str(), target.c_str()) == 0)
      return true;
    const int saved = errno;
    ::unlink(info.c_str());
    if (written && closed && ::lstat(target.c_str(), &st) == 0) continue;  // name taken in files/
    if (renameError) *renameError = saved;
    return Fail(error, std::string("cannot move the file into the trash: ") + std::strerror(saved));
  }
  return Fail(error, "no free name in the trash " + trash);
}
}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  std::string h = (home && home[0] == '/') ? home : "";
  if (h.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
  return h.empty() ? std::string() : h + "/.local/share/Trash";
}

std::vector<std::string> TrashFolderChoice(const std::string& homeTrash, bool homeOnFileMount, const std::string& top,
                                           SharedTrashState shared, unsigned uid) {
  if (homeOnFileMount && !homeTrash.empty()) return {homeTrash};
  const std::string prefix = top == "/" ? "" : top;
  std::vector<std::string> out;
  if (shared == SharedTrashState::Usable) out.push_back(prefix + "/.Trash/" + std::to_string(uid));
  out.push_back(prefix + "/.Trash-" + std::to_string(uid));
  return out;
}

bool MoveToTrash(const std::string& path, std::string* error) {
  char resolved[PATH_MAX];
  // Resolve the folder, not the file: a link is trashed itself, never its target.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!::realpath(folder.c_str(), resolved)) return Fail(error, "folder not found");
  const std::string full = std::string(resolved) + (resolved[1] ? "/" : "") + path.substr(slash + 1);
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) return Fail(error, "file not found");
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Fail(error, "not a file");

  const MountKey mount = MountOf(full, false);
  const std::string home = HomeTrashFolder();
  if (!home.empty()) MakeFolders(home);
  const bool homeHere = !home.empty() && SameMount(MountOf(home, true), mount);
  const std::string top = TopFolder(full, mount);
  const SharedTrashState shared = SharedTrashOf((top == "/" ? "" : top) + "/.Trash");
  const unsigned uid = static_cast<unsigned>(::getuid());
  std::vector<std::string> folders = TrashFolderChoice(home, homeHere, top, shared, uid);
  for (size_t i = 0; i < folders.size(); ++i) {
    int renameError = 0;
    // A mount's own trash records paths below the mount's top; the home trash, absolute ones.
    const std::string relativeTo = folders[i] == home ? std::string() : top;
    if (MoveInto(folders[i], full, relativeTo, error, &renameError)) return true;
    // Without mount ids two mounts of one device look alike until the rename refuses.
    if (homeHere && i == 0 && renameError == EXDEV) {
      const std::vector<std::string> more = TrashFolderChoice(home, false, top, shared, uid);
      folders.insert(folders.end(), more.begin(), more.end());
    }
  }
  return false;
}

}  // namespace tav
