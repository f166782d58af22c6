#pragma once
// Whole-file reads and replace-on-success writes shared by the ini, string-list and stream classes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tav {

// Reads the whole regular file at `path` (UTF-8). False when it cannot be opened or read,
// or when it is larger than `maxBytes`.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes = size_t(1) << 30);

// An exclusive lock (flock) on a file that WriteFileBytes replaces whole. The lock follows the
// content: a write made while it is held locks the new file before it takes the name, and a
// waiter that wakes on a file that has since been replaced locks the one now at the name. Holders
// in other processes and other FileLock objects exclude each other.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Unlock(); }

  // Blocks until the file at `path` is locked; creates an empty file when there is none. False
  // when the file cannot be opened or created, or is no regular file (a pipe or device at the
  // name is refused at once, never waited on); nothing is held then.
  bool Lock(const std::string& path);
  void Unlock();
  bool Held() const { return fFd >= 0; }

 private:
  friend bool WriteFileBytes(const std::string&, const void*, size_t, FileLock*);
  void Adopt(int fd);
  int fFd = -1;
};

// Writes `size` bytes as the new content of `path`: into a temporary file beside it ("." + the
// name + "." + six letters or digits + ".tavtmp"), synced, then renamed over the old one, and the
// folder synced, so that a failed write (full disk, missing folder) leaves the
// previous content intact. A symbolic link is followed; an existing file keeps its mode. With a
// held `lock` on the path, the new content stays locked by it. False on any failure; errno tells
// why.
bool WriteFileBytes(const std::string& path, const void* data, size_t size, FileLock* lock = nullptr);

// Calls `entry` with the folder's descriptor and each name in it (empty folder: the current
// one); nothing when the folder cannot be read.
void ForEachFolderEntry(const std::string& folder, const std::function<void(int dir, const std::string& name)>& entry);

// Syncs a folder (empty: the current one), so that the names made or replaced in it last through
// a power cut. False when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);

// Removes the temporaries that WriteFileBytes left for `path` when its process died: regular
// files of exactly that pattern (nothing else that starts with the file's name) beside the file it writes, owned by this user and not written for
// `staleSeconds`. A write in progress in another process is far younger.
void RemoveStaleWriteTemporaries(const std::string& path, long staleSeconds = 60);

}  // namespace tav
