#include "app/main_filelist.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<bool> Ascending{true};

namespace {
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Tail(const std::string& s, size_t n) { return s.size() >= n ? s.substr(s.size() - n) : std::string(); }

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;

int64_t Milliseconds(int64_t fileTime) { return fileTime / 10000; }

bool CompareTimes(int64_t a, int64_t b, bool ascending) {
  const int64_t x = Milliseconds(a);
  const int64_t y = Milliseconds(b);
  return ascending ? x < y : x > y;
}

// The place of the UTF-8 character at s[i] in UTF-16 code-unit order; i moves past it.
// Characters up to U+D7FF keep their value; characters above U+FFFF (a surrogate pair,
// led by D800..DBFF) follow them; U+E000..U+FFFF come last. A byte that starts no valid
// character stands alone, after the pairs and before U+E000.
uint32_t NextUtf16OrderKey(const std::string& s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  size_t n = 0;
  uint32_t cp = 0, min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  }
  bool valid = n > 0 && i + n < s.size();
  for (size_t k = 1; valid && k <= n; ++k) {
    const uint8_t b = byte(i + k);
    valid = (b & 0xC0) == 0x80;
    cp = (cp << 6) | (b & 0x3F);
  }
  valid = valid && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  if (!valid) {
    ++i;
    return 0x10D800u + b0;
  }
  i += n + 1;
  if (cp < 0xD800) return cp;
  if (cp >= 0x10000) return 0xD800u + (cp - 0x10000);
  return cp + 0x100000u;
}

struct DirCloser {
  DIR* d;
  ~DirCloser() {
    if (d) ::closedir(d);
  }
};

// Creation and write times of an entry: the birth time where the file system keeps one,
// else the write time. Follows symbolic links, as the entry's target is what gets shown.
bool EntryTimes(int dirFd, const char* name, bool& isDir, bool& isFile, int64_t& created, int64_t& written) {
  struct statx sx;
  if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) return false;
  isDir = S_ISDIR(sx.stx_mode);
  isFile = S_ISREG(sx.stx_mode);
  written = UnixToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  created = (sx.stx_mask & STATX_BTIME) ? UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : written;
  return true;
}
}  // namespace

int64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  return (seconds + kEpochDelta) * 10000000LL + static_cast<int64_t>(nanoseconds / 100);
}

int32_t GetExtension(const std::string& fileName) {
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
  // Ordinal in UTF-16 code units, as the names' order elsewhere: upper-case ASCII before
  // lower case, and U+E000..U+FFFF after the characters beyond U+FFFF.
  size_t i = 0, j = 0;
  int c = 0;
  while (c == 0 && i < a.Name.size() && j < b.Name.size()) {
    if (a.Name[i] == b.Name[j] && static_cast<uint8_t>(a.Name[i]) < 0x80) {
      ++i, ++j;
      continue;
    }
    const uint32_t x = NextUtf16OrderKey(a.Name, i);
    const uint32_t y = NextUtf16OrderKey(b.Name, j);
    c = x < y ? -1 : x > y ? 1 : 0;
  }
  if (c == 0) c = (i < a.Name.size()) - (j < b.Name.size());
  return ascending ? c < 0 : c > 0;
}

bool compareFileTime(const FileAndPath& a, const FileAndPath& b) {
  return Milliseconds(a.CreationTime) > Milliseconds(b.CreationTime);
}

void SortFileList(FileAndPathList& list, int sortType) {
  const bool ascending = Ascending.load();
  switch (sortType) {
    case 1:
      std::sort(list.begin(), list.end(), [=](auto& a, auto& b) { return compareCreateTime(a, b, ascending); });
      break;
    case 2:
      std::sort(list.begin(), list.end(), [=](auto& a, auto& b) { return compareLastWriteTime(a, b, ascending); });
      break;
    case 3:
      std::sort(list.begin(), list.end(), [=](auto& a, auto& b) { return compareName(a, b, ascending); });
      break;
    default:
      break;
  }
}

bool GetDirectoryFiles(FileAndPathList& list, const std::string& folder, int sortType, int depth,
                       bool loadFromSubfolders) {
  if (depth > kListingMaxDepth) return true;
  DirCloser dir{::opendir(folder.empty() ? "." : folder.c_str())};
  if (dir.d) {
    const int fd = ::dirfd(dir.d);
    while (const dirent* e = ::readdir(dir.d)) {
      const char* name = e->d_name;
      // The entry type saves a stat for plain files that are no images and for folders that
      // are not entered; links and unknown types need one.
      const bool plainFile = e->d_type == DT_REG;
      // Pipes, sockets and devices are never images: reading one would block or have effects.
      if (!plainFile && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (plainFile && list.size() > kListingCap) break;
      if (plainFile && !IsListedImageName(name)) continue;
      if (e->d_type == DT_DIR && !loadFromSubfolders) continue;
      bool isDir = false, isFile = false;
      int64_t created = 0, written = 0;
      if (!EntryTimes(fd, name, isDir, isFile, created, written)) continue;
      if (!isDir && !isFile) continue;
      if (isDir) {
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strcmp(name, "$Recycle.Bin")) continue;
        if (loadFromSubfolders) GetDirectoryFiles(list, folder + name + "/", 0, depth + 1, true);
        continue;
      }
      if (list.size() > kListingCap) break;
      if (IsListedImageName(name)) list.push_back(FileAndPath{folder, name, created, written});
    }
  }
  SortFileList(list, sortType);
  return true;
}
