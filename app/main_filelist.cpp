/*
 * Lists a folder's image files, optionally down through subfolders, and sorts them. One statx per
 * entry gives the file's kind, its creation and write times and its FileStamp. ListFolder walks
 * the tree and shares a set of device and inode pairs, so each real folder is read once.
 * GetDirectoryFiles does one walk and one sort, and KeepInListing adds a single file to a finished
 * list. Times are stored as Windows file time and compared at millisecond resolution. Ties fall
 * back to name, then path, so the result never follows the folder's own entry order.
 */
#include "app/main_filelist.h"

#include <algorithm>
#include <set>
#include <sys/sysmacros.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/utf16.h"

std::atomic<bool> Ascending{true};

namespace {
// Only ASCII A to Z are lowered, by adding 32; bytes of multibyte UTF-8 characters pass through
// unchanged.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A string shorter than n gives an empty tail, which matches no extension.
std::string Tail(const std::string& s, size_t n) { return s.size() >= n ? s.substr(s.size() - n) : std::string(); }

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;

// 10000 units of 100 ns make one millisecond, so the times 10000 and 19999 both give 1 and compare
// equal.
int64_t Milliseconds(int64_t fileTime) { return fileTime / 10000; }

bool CompareTimes(int64_t a, int64_t b, bool ascending) {
  const int64_t x = Milliseconds(a);
  const int64_t y = Milliseconds(b);
  return ascending ? x < y : x > y;
}

// Closes the stream on every way out of ListFolder, including the early returns after a failed
// fstat or an already seen folder.
struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d) ::closedir(d);
  }
};

FileStamp StampOfStatx(const struct statx& sx) {
  FileStamp stamp;
  stamp.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  stamp.Inode = sx.stx_ino;
  stamp.Size = static_cast<int64_t>(sx.stx_size);
  stamp.ModifiedNs = static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
  stamp.ChangedNs = static_cast<int64_t>(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
  return stamp;
}

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

// What the listing keeps of an entry: its kind, its creation and write times (the birth time
// where the file system keeps one, else the write time) and its stamp. Follows symbolic links,
// as the entry's target is what gets shown.
struct EntryInfo {
  bool isDir = false;
  bool isFile = false;
  int64_t created = 0;
  int64_t written = 0;
  FileStamp stamp;
};

// The call has no AT_SYMLINK_NOFOLLOW, so a link reports its target. When the birth time is absent
// from stx_mask, created takes the write time.
bool Examine(int dirFd, const char* name, EntryInfo& info) {
  struct statx sx;
  if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, kStatxWanted, &sx) != 0) return false;
  info.isDir = S_ISDIR(sx.stx_mode);
  info.isFile = S_ISREG(sx.stx_mode);
  info.written = UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  info.created = (sx.stx_mask & STATX_BTIME) ? UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : info.written;
  if (info.isFile) info.stamp = StampOfStatx(sx);
  return true;
}

// Real folders already listed by one call, by device and inode: a link back up the tree (or
// two links to one folder) lists nothing twice and cannot loop.
using FolderIds = std::set<std::pair<uint64_t, uint64_t>>;

void ListFolder(FileAndPathList& list, const std::string& folder, int depth, bool loadFromSubfolders, FolderIds& seen,
                std::vector<std::string>* folders) {
  // depth 0 is the caller's folder, so at most three levels below it are entered.
  if (depth > kListingMaxDepth) return;
  DirCloser dir{::opendir(folder.empty() ? "." : folder.c_str())};
  if (!dir.d) return;
  const int fd = ::dirfd(dir.d);
  struct stat self {};
  // The device and inode of the opened folder are recorded. A folder reached a second time,
  // through a link or a loop, lists nothing and is not recursed into.
  if (::fstat(fd, &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second) return;
  if (folders) folders->push_back(folder);
  while (const dirent* e = ::readdir(dir.d)) {
    const char* name = e->d_name;
    // The entry type saves a stat for plain files that are no images and for folders that
    // are not entered; links and unknown types need one.
    const bool plainFile = e->d_type == DT_REG;
    // Pipes, sockets and devices are never images: reading one would block or have effects.
    if (!plainFile && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    // The test is size > cap, so a push at size 100000 is still allowed and the list can end with
    // 100001 records.
    if (plainFile && list.size() > kListingCap) break;
    if (plainFile && !IsListedImageName(name)) continue;
    if (e->d_type == DT_DIR && !loadFromSubfolders) continue;
    EntryInfo info;
    if (!Examine(fd, name, info)) continue;
    if (!info.isDir && !info.isFile) continue;
    if (info.isDir) {
      if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "$Recycle.Bin")) continue;
      // folder is "" or ends in '/', so the child path is always well formed; from "" it becomes
      // "sub/".
      if (loadFromSubfolders) ListFolder(list, folder + name + "/", depth + 1, true, seen, folders);
      continue;
    }
    // This second cap check covers links and unknown types, which skip the earlier plain-file
    // checks.
    if (list.size() > kListingCap) break;
    if (IsListedImageName(name)) list.push_back(FileAndPath{folder, name, info.created, info.written, info.stamp});
  }
}
}  // namespace

int64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // Unix time 0 gives 11644473600 × 10^7 = 116444736000000000. The nanoseconds are truncated to
  // 100 ns units.
  return (seconds + kEpochDelta) * 10000000LL + static_cast<int64_t>(nanoseconds / 100);
}

int32_t GetExtension(const std::string& fileName) {
  // Only the last characters are tested and no dot is required, so "xjpg" gives fkJPEG.
  if (fileName.size() < 3) return fkOther;
  const std::string lower = LowerAscii(fileName);
  const std::string e3 = Tail(lower, 3);
  const std::string e4 = Tail(lower, 4);
  if (e3 == "jpg" || e4 == "jpeg") return fkJPEG;
  if (e3 == "tif" || e4 == "tiff") return fkTIFF;
  if (e3 == "dng") return fkDNG;
  if (e3 == "gif") return fkGIF;
  if (e3 == "png") return fkPNG;
  if (e3 == "bmp") return fkBMP;
  if (e3 == "ico") return fkICO;
  if (e3 == "jxr") return fkJXR;
  return fkOther;
}

bool IsListedImageName(const std::string& fileName) {
  // These four-character tails include the dot, so unlike GetExtension, "xjpg" is not listed.
  static const char* const kFour[] = {".jpg", ".dng", ".png", ".gif", ".bmp", ".ico", ".jxr", ".tif"};
  const std::string e4 = LowerAscii(Tail(fileName, 4));
  const std::string e5 = LowerAscii(Tail(fileName, 5));
  for (const char* e : kFour)
    if (e4 == e) return true;
  return e5 == ".tiff" || e5 == ".jpeg";
}

bool compareCreateTime(const FileAndPath& a, const FileAndPath& b, bool ascending) {
  return CompareTimes(a.CreationTime, b.CreationTime, ascending);
}

bool compareLastWriteTime(const FileAndPath& a, const FileAndPath& b, bool ascending) {
  return CompareTimes(a.LastWriteTime, b.LastWriteTime, ascending);
}

bool compareName(const FileAndPath& a, const FileAndPath& b, bool ascending) {
  // Ordinal in UTF-16 code units, as the strip's name sort: upper-case ASCII before lower case.
  const int c = tav::CompareUtf16Order(a.Name, b.Name);
  return ascending ? c < 0 : c > 0;
}

// There is no direction parameter: newer creation times always come first.
bool compareFileTime(const FileAndPath& a, const FileAndPath& b) {
  return Milliseconds(a.CreationTime) > Milliseconds(b.CreationTime);
}

void SortFileList(FileAndPathList& list, int sortType) {
  const bool ascending = Ascending.load();
  // Any sortType other than 1, 2 or 3 leaves key null, and the list keeps its current order.
  bool (*key)(const FileAndPath&, const FileAndPath&, bool) = nullptr;
  if (sortType == 1) key = compareCreateTime;
  else if (sortType == 2) key = compareLastWriteTime;
  else if (sortType == 3) key = compareName;
  if (!key) return;
  // std::sort is not stable. Entries whose key is equal in both directions, for example times in
  // the same millisecond, are ordered by EqualKeysBefore so the result is deterministic.
  std::sort(list.begin(), list.end(), [=](const FileAndPath& a, const FileAndPath& b) {
    if (key(a, b, ascending)) return true;
    if (key(b, a, ascending)) return false;
    return EqualKeysBefore(a.Name, a.FullPath(), b.Name, b.FullPath(), ascending);
  });
}

bool EqualKeysBefore(const std::string& nameA, const std::string& pathA, const std::string& nameB,
                     const std::string& pathB, bool ascending) {
  int c = tav::CompareUtf16Order(nameA, nameB);
  // The full path is compared only when the names are identical.
  if (c == 0) c = tav::CompareUtf16Order(pathA, pathB);
  return ascending ? c < 0 : c > 0;
}

// An empty path, a failed statx or a non-regular file all give the default stamp, with Size -1, so
// Valid() is false.
FileStamp StampOf(const std::string& path) {
  struct statx sx;
  if (path.empty() || ::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, kStatxWanted, &sx) != 0 ||
      !S_ISREG(sx.stx_mode))
    return FileStamp();
  return StampOfStatx(sx);
}

bool GetDirectoryFiles(FileAndPathList& list, const std::string& folder, int sortType, int depth,
                       bool loadFromSubfolders, std::vector<std::string>* folders) {
  // The set is new for each call, so separate calls may list the same folder again.
  FolderIds seen;
  ListFolder(list, folder, depth, loadFromSubfolders, seen, folders);
  SortFileList(list, sortType);
  return true;
}

void KeepInListing(FileAndPathList& list, const std::string& fullPath, int sortType) {
  // "/a/b.jpg" gives the folder "/a/" and the name "b.jpg". A path with no slash gets folder "",
  // the current folder.
  const size_t slash = fullPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
  const std::string name = fullPath.substr(folder.size());
  if (name.empty() || !IsListedImageName(name)) return;
  for (const auto& r : list)
    if (r.Name == name && r.Path == folder) return;
  EntryInfo info;
  if (!Examine(AT_FDCWD, fullPath.c_str(), info) || !info.isFile) return;
  // A list already over the cap loses its last record in the current sort order, so its size does
  // not grow.
  if (list.size() > kListingCap) list.pop_back();
  list.push_back(FileAndPath{folder, name, info.created, info.written, info.stamp});
  SortFileList(list, sortType);
}
