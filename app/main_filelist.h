#pragma once
// The main form's folder listing: the file stamp, the FileAndPath record, the file kinds, the
// sorts and the listing of a folder (optionally three levels of subfolders). The listing runs on
// the main thread and on the folder watcher's thread; it keeps no state between calls.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// What tells one content of a file from another under the same name: a file replaced, rewritten
// or touched since gets another stamp. Taken before a file is opened for its cache key, it
// vouches for that key as long as the file keeps it.
struct FileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;  // -1: no stamp (the file could not be examined)
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool Valid() const { return Size >= 0; }
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a regular file (links followed); no stamp for anything else.
FileStamp StampOf(const std::string& path);

// One listed image file.
struct FileAndPath {
  std::string Path;        // folder holding the file, with trailing '/' ("" for the current folder)
  std::string Name;        // file name with extension
  int64_t CreationTime;    // Windows file time: UTC, 100 ns units since 1601
  int64_t LastWriteTime;   // Windows file time
  FileStamp Stamp{};       // the file as the listing saw it; none in a record made otherwise
  std::string FullPath() const { return Path + Name; }
};
using FileAndPathList = std::vector<FileAndPath>;

// Sort direction of every listing and strip sort; written by the main thread only.
extern std::atomic<bool> Ascending;

// File-kind codes.
enum FileKind : int32_t {
  fkJPEG = 0,
  fkTIFF = 1,
  fkDNG = 2,
  fkGIF = 3,
  fkPNG = 4,
  fkBMP = 5,
  fkICO = 6,
  fkJXR = 7,
  fkOther = 10,
};

// Kind of a file name by its last 3 and 4 characters, compared in lower case.
int32_t GetExtension(const std::string& fileName);
// The listing's image test: the name ends in .jpg .dng .png .gif .bmp .ico .jxr .tif, or
// .tiff .jpeg (any case).
bool IsListedImageName(const std::string& fileName);

// Sort keys: true when a goes before b in the given direction. Times compare at millisecond
// resolution; names compare ordinally in UTF-16 code units (so case-sensitively, capitals first).
bool compareCreateTime(const FileAndPath& a, const FileAndPath& b, bool ascending);
bool compareLastWriteTime(const FileAndPath& a, const FileAndPath& b, bool ascending);
bool compareName(const FileAndPath& a, const FileAndPath& b, bool ascending);
// Newest creation time first (the render cache's trimming order).
bool compareFileTime(const FileAndPath& a, const FileAndPath& b);

// Sorts by key 1 creation time, 2 last write time, 3 name; other keys leave the order. Equal
// keys fall back to the name, then the full path. The direction is read once from Ascending for
// the whole sort.
void SortFileList(FileAndPathList& list, int sortType);
// Files whose sort keys are equal (links to one file, copies of one time): by name, then full path,
// in the sort's direction, so that the order never depends on the folder's listing order. True
// when a goes first.
bool EqualKeysBefore(const std::string& nameA, const std::string& pathA, const std::string& nameB,
                     const std::string& pathB, bool ascending);

// Listing limits.
constexpr int kListingMaxDepth = 3;          // subfolder levels below the caller's folder
constexpr size_t kListingCap = 100000;       // a listing stops once it holds more than this

// Appends the image files of folder (ending in '/'; "" lists the current folder) to list:
// regular files and links to them, never pipes, sockets or devices. Descends
// into subfolders (linked ones too) when loadFromSubfolders is on, each real folder once
// however many links lead to it, then sorts the whole list by sortType. depth is 0 for a
// caller's call. A folder that cannot be read adds nothing. folders, when given, receives the
// path of every folder listed. Always true.
bool GetDirectoryFiles(FileAndPathList& list, const std::string& folder, int sortType, int depth,
                       bool loadFromSubfolders, std::vector<std::string>* folders = nullptr);

// The start file belongs to its folder's listing even when the cap stopped the listing before
// it (the order of a folder's entries is the file system's): when it is an image file that the
// list lacks, it takes the place of the last record, so the cap still holds, and the list is
// sorted again by sortType.
void KeepInListing(FileAndPathList& list, const std::string& fullPath, int sortType);

// Windows file time of a Unix time in seconds and nanoseconds.
int64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds);
