#pragma once
// The render cache: rendered DNGs kept as PNG files (no extension) directly in the cache folder,
// named by the DNG's cache key. Naming, reading with checks, writing off the main thread, and
// the start-up housekeeping. Every name built from file contents is one safe name component, and
// the housekeeping touches only the program's own files directly in the cache folder (its cache
// PNGs and write temporaries, told by name and content), never a link or anything else there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/cache_png.h"
#include "app/main_filelist.h"
#include "platform/core/tbitmap.h"

// Renders larger than this on a side are shown but not cached.
constexpr int kMaxCachedSide = 11999;

// A text from a file (key, serial, model, file name) made into one file-name component: no '/',
// no NUL or control characters, not "." or "..", not empty, at most 255 bytes (a longer one is cut
// and ends with "~" and a short hash of the whole text). Anything else is kept as it is, so
// ordinary names stay as they were.
std::string SafeNameComponent(const std::string& text);

// The frame's cache file: cacheFolder + "/" + key (+ name part when the key has 18 characters or
// fewer), or serial + model + name part for the key "invalid". The name part is the file name of
// fullPath (after its last '/', when that is at index 1 or later) less its last four characters.
// Empty when cacheFolder is empty.
std::string CacheFileName(const std::string& cacheFolder, const std::string& cacheKey, const std::string& cameraSerial,
                          const std::string& uniqueModel, const std::string& fullPath);


// The size a render of a DNG would have: its default crop at the size code's divisor, sides cut
// to multiples of 4, exchanged for orientations 5 to 8. 0 x 0 when the crop is unknown.
void ExpectedRenderSize(int cropSizeH, int cropSizeV, int sizeCode, int orientation, int& width, int& height);
// A cached picture of width x height fits what the render gives (a crop rounded at the divisor
// may differ by one step of 4).
bool CacheSizeMatches(int width, int height, int expectedWidth, int expectedHeight);

// Reads a cache file into bitmap, through transform when one is given. False when it cannot be
// read or decoded, or is empty.
bool ReadCacheFile(const std::string& path, TBitmap& bitmap, const CacheRowTransform& transform = {});
// Writes bitmap as PNG to path: to a temporary file beside it, renamed over path when complete.
bool WriteCacheFile(const std::string& path, const TBitmap& bitmap);
// Deletes one cache file (a regular file of the program's, not a link). False when nothing was
// deleted.
bool DeleteCacheFile(const std::string& path);

// Housekeeping. It sees only the program's own files directly in the cache folder: a cache file
// bears the cache PNG's mark (an empty one a key-form name), a write temporary the writer's name.
// Whatever else a folder linked elsewhere holds is neither counted toward the limit nor deleted.
// Total size of the program's files in folder (links and sub-folders are not the cache's).
int64_t TransverseDirectory(const std::string& folder);
// Deletes the program's empty files and the write temporaries no write has touched for a minute
// (a write killed midway); a younger temporary stays (another copy may be writing it).
void InspectCache(const std::string& cacheFolder);
// Deletes the older half (by creation time) of the program's files in the cache folder, or all
// of them.
void DeleteCache(const std::string& cacheFolder, bool oldestHalf);
// The start-up sequence: measure, drop empty files, and halve when above cacheSizeGiB.
void StartupCacheHousekeeping(const std::string& cacheFolder, int cacheSizeGiB);
// The same halving within a session, after a write: when the folder holds more than limitBytes,
// the older half of its files goes, except `keep` (the name just written) and a temporary file
// another write may still be making. stop is asked before each deletion. One trim runs at a
// time; a second one asked meanwhile is skipped. True when it deleted.
bool TrimCacheAbove(const std::string& cacheFolder, int64_t limitBytes, const std::string& keep,
                    const std::function<bool()>& stop);

// Encodes cache files on a thread of its own so that the main thread only hands a bitmap over.
// A pending write of a path is waited for before that path is read (WaitFor). A write that takes
// the cache past its limit trims it there (TrimCacheAbove), off the caller's thread.
class RenderCacheWriter {
 public:
  RenderCacheWriter();
  // Finishes the write in progress; pending ones are dropped.
  ~RenderCacheWriter();
  RenderCacheWriter(const RenderCacheWriter&) = delete;
  RenderCacheWriter& operator=(const RenderCacheWriter&) = delete;

  // The cache's size limit in bytes, asked on the caller's thread at each Enqueue; none (or 0):
  // no trim.
  std::function<int64_t()> LimitBytes;

  void Enqueue(const std::string& path, std::shared_ptr<const TBitmap> bitmap);
  // Waits until no write of path is pending or running (a trim is not waited for).
  void WaitFor(const std::string& path);
  // Waits until every write, and the trim after it, has finished.
  void WaitIdle();
  int Written() const;
  int Failed() const;

 private:
  void Run();
  bool Busy(const std::string& path) const;

  struct Job {
    std::string path;
    std::shared_ptr<const TBitmap> bitmap;
    int64_t limit;
  };
  mutable std::mutex fMutex;
  std::condition_variable fWake;
  std::condition_variable fDone;
  std::deque<Job> fJobs;
  std::string fRunning;
  bool fTrimming = false;
  std::atomic<bool> fStop{false};
  int fWritten = 0;
  int fFailed = 0;
  std::thread fThread;
};
