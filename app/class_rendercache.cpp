#include "app/class_rendercache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/cache_png.h"
#include "dng/render_divisor.h"
#include "platform/core/utf16.h"
#include "platform/core/zeroed_block.h"
#include "platform/gui/bitmap_qimage.h"

namespace {

// A cache file larger than this is not read (a 11999 x 11999 picture stored uncompressed).
constexpr size_t kMaxCacheFileBytes = size_t{450} << 20;
// Nice value of the writer thread.
constexpr int kWriterNice = 10;
// The writer's temporary files; another copy of the program may be writing one.
constexpr char kTempPrefix[] = ".writing-";
// A temporary file younger than this may still be being written.
constexpr int64_t kTempFileGraceNs = int64_t{60} * 1000000000;
// Longest file-name component; a longer one is cut and ends with a hash of the whole text.
constexpr size_t kMaxComponent = 255;
constexpr size_t kHashChars = 16;

// Drops trailing bytes of an incomplete UTF-8 sequence after a cut.
void TrimPartialUtf8(std::string& s) {
  size_t i = s.size();
  size_t cont = 0;
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80 && cont < 3) {
    --i;
    ++cont;
  }
  if (i == 0) return;
  const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
  size_t need = 0;
  if ((lead & 0xE0) == 0xC0) need = 1;
  else if ((lead & 0xF0) == 0xE0) need = 2;
  else if ((lead & 0xF8) == 0xF0) need = 3;
  if (lead >= 0x80 && need != cont) s.resize(i - 1);
}

// Opens a folder for enumeration without following a link at its own name.
DIR* OpenFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

bool IsDotName(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

struct CacheEntry {
  std::string name;
  int64_t created;   // ns
  int64_t size;
  int64_t modified;  // ns
  bool temporary;    // a write temporary, not a cache file
};

// The writer's temporaries: the prefix and mkstemp's six letters and digits.
bool TemporaryName(const std::string& n) {
  const size_t p = sizeof kTempPrefix - 1;
  if (n.size() != p + 6 || n.compare(0, p, kTempPrefix) != 0) return false;
  return std::all_of(n.begin() + p, n.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A name the cache naming gives: one component without control characters.
bool CacheName(const std::string& n) {
  return !n.empty() && std::none_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The cache-key form: a key of 16 or more decimal digits first.
bool KeyFormName(const std::string& n) {
  size_t digits = 0;
  while (digits < n.size() && n[digits] >= '0' && n[digits] <= '9') ++digits;
  return digits >= 16;
}

// True when the regular file `name` of size bytes (at `at` from folder dfd) is one the program
// wrote: a cache file (a key-form name when it is empty, else the cache PNG's mark) or a write
// temporary (empty, or begun as a cache PNG). Anything else there is the user's, never touched.
bool OwnFile(int dfd, const char* at, const std::string& name, int64_t size) {
  const bool temporary = TemporaryName(name);
  if (!temporary && !CacheName(name)) return false;
  if (size == 0) return temporary || KeyFormName(name);
  const int fd = ::openat(dfd, at, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  uint8_t head[kCachePngMarkBytes];
  struct stat st {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  return n > 0 && CachePngMarked(head, static_cast<size_t>(n), temporary);
}

// The program's own files directly in the folder, with their creation time (birth time, else
// write time). Links, folders, devices and the user's files stay out.
std::vector<CacheEntry> ListCacheFiles(DIR* d) {
  std::vector<CacheEntry> out;
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (IsDotName(e->d_name)) continue;
    struct statx sx {};
    if (::statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) != 0)
      continue;
    if (!S_ISREG(sx.stx_mode)) continue;
    const std::string name = e->d_name;
    const int64_t size = static_cast<int64_t>(sx.stx_size);
    if (!OwnFile(dfd, e->d_name, name, size)) continue;
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    out.push_back({name, static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec, size,
                   static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec, TemporaryName(name)});
  }
  return out;
}

// Reads a whole regular file of at most kMaxCacheFileBytes. The buffer comes from whole fresh
// pages, which cost far fewer page faults than a growing vector.
bool ReadWholeFile(const std::string& path, tav::ZeroedArray<uint8_t>& bytes, size_t& size) {
  size = 0;
  // Non-blocking, so that a pipe in the cache's place cannot hold the open; reads of a regular
  // file are not affected by it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= kMaxCacheFileBytes;
  if (ok && st.st_size > 0) {
    try {
      bytes.Reset(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // A file that shrank meanwhile is read as far as it goes (the decoder then rejects it).
  while (ok && size < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    size += static_cast<size_t>(r);
  }
  ::close(fd);
  return ok;
}

int64_t NowNs() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A write of another copy of the program may still be making this file.
bool YoungTemporary(const CacheEntry& e, int64_t nowNs) {
  return e.temporary && nowNs - e.modified < kTempFileGraceNs;
}

// A temporary no write has touched for a minute: its write was killed.
bool StaleTemporary(const CacheEntry& e, int64_t nowNs) { return e.temporary && !YoungTemporary(e, nowNs); }

}  // namespace

std::string SafeNameComponent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7F || c == '/') ? '_' : static_cast<char>(c);
  if (out.size() > kMaxComponent) {
    // Two long texts that share their start must not meet in one name.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().left(kHashChars);
    out.resize(kMaxComponent - kHashChars - 1);
    TrimPartialUtf8(out);
    out += '~';
    out += hash.toStdString();
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

std::string CacheFileName(const std::string& cacheFolder, const std::string& cacheKey, const std::string& cameraSerial,
                          const std::string& uniqueModel, const std::string& fullPath) {
  if (cacheFolder.empty()) return {};
  std::string namePart;
  const size_t slash = fullPath.rfind('/');
  if (slash != std::string::npos && slash >= 1) {
    // Less the last four characters (UTF-16 units, not bytes); a name's bytes that are not UTF-8
    // stay as they are, so two such names never meet in one cache file.
    std::u16string name = tav::PathToUtf16(fullPath.substr(slash + 1));
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
    tav::Utf16ToPath(name, namePart);
  }
  std::string name;
  if (cacheKey != "invalid") {
    name = cacheKey;
    if (cacheKey.size() <= 18) name += namePart;
  } else {
    name = cameraSerial + uniqueModel + namePart;
  }
  return cacheFolder + "/" + SafeNameComponent(name);
}

void ExpectedRenderSize(int cropSizeH, int cropSizeV, int sizeCode, int orientation, int& width, int& height) {
  width = height = 0;
  if (cropSizeH <= 0 || cropSizeV <= 0) return;
  const int div = DivisorForSizeCode(sizeCode, cropSizeH);
  width = cropSizeH / div / 4 * 4;
  height = cropSizeV / div / 4 * 4;
  if (orientation >= 5 && orientation <= 8) std::swap(width, height);
}

bool CacheSizeMatches(int width, int height, int expectedWidth, int expectedHeight) {
  if (width <= 0 || height <= 0) return false;
  if (width % 4 != 0 || height % 4 != 0) return false;  // renders always are
  if (expectedWidth <= 0 || expectedHeight <= 0) return true;
  return std::abs(width - expectedWidth) <= 4 && std::abs(height - expectedHeight) <= 4;
}

bool ReadCacheFile(const std::string& path, TBitmap& bitmap, const CacheRowTransform& transform) {
  tav::ZeroedArray<uint8_t> bytes;
  size_t fileSize = 0;
  if (!ReadWholeFile(path, bytes, fileSize) || fileSize == 0) return false;
  if (DecodeCachePng(bytes.data(), fileSize, bitmap, kMaxCachedSide, transform)) return true;
  // Any other PNG (written by another build, or by hand) through the general reader.
  QImage image;
  QImageReader reader;
  QByteArray array = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(fileSize));
  QBuffer buffer(&array);
  buffer.open(QIODevice::ReadOnly);
  reader.setDevice(&buffer);
  reader.setFormat("png");
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return false;
  if (size.width() > kMaxCachedSide || size.height() > kMaxCachedSide) return false;
  if (!reader.read(&image) || image.isNull() || image.size() != size) return false;
  QImageToBitmap(image, bitmap);
  if (bitmap.Empty()) return false;
  if (transform) {
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.Width()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::copy_n(bitmap.ScanLine(y), row.size(), row.data());
      transform(row.data(), bitmap.ScanLine(y), bitmap.Width());
    }
  }
  return true;
}

bool WriteCacheFile(const std::string& path, const TBitmap& bitmap) {
  if (bitmap.Empty()) return false;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temp = folder + kTempPrefix + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // The encoded bands go straight to the file, never gathered in memory first.
  bool ok = EncodeCachePng(bitmap, [fd](const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t w = ::write(fd, data + done, size - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  });
  ok = ::close(fd) == 0 && ok;
  // Renamed over the name (a link of that name is replaced, never followed).
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool DeleteCacheFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!OwnFile(AT_FDCWD, path.c_str(), name, st.st_size)) return false;
  return ::unlink(path.c_str()) == 0;
}

int64_t TransverseDirectory(const std::string& folder) {
  DIR* d = OpenFolder(folder);
  if (!d) return 0;
  int64_t total = 0;
  for (const auto& e : ListCacheFiles(d)) total += e.size;
  ::closedir(d);
  return total;
}

void InspectCache(const std::string& cacheFolder) {
  if (cacheFolder.empty()) return;
  DIR* d = OpenFolder(cacheFolder);
  if (!d) return;
  const int64_t nowNs = NowNs();
  for (const auto& e : ListCacheFiles(d)) {
    // A write of another copy of the program that has only just begun stays.
    if ((e.size == 0 && !YoungTemporary(e, nowNs)) || StaleTemporary(e, nowNs))
      ::unlinkat(::dirfd(d), e.name.c_str(), 0);
  }
  ::closedir(d);
}

namespace {

// DeleteCache, sparing what `spare` names and ending early when `stop` says so. True when a
// file went.
bool DeleteCacheFiles(const std::string& cacheFolder, bool oldestHalf, const std::function<bool(const CacheEntry&)>& spare,
                      const std::function<bool()>& stop) {
  if (cacheFolder.empty()) return false;
  DIR* d = OpenFolder(cacheFolder);
  if (!d) return false;
  std::vector<CacheEntry> files = ListCacheFiles(d);
  size_t first = 0;
  if (oldestHalf) {
    std::sort(files.begin(), files.end(), [](const CacheEntry& a, const CacheEntry& b) { return a.created > b.created; });
    first = files.size() - files.size() / 2;
  }
  bool deleted = false;
  // Unlinked relative to the opened folder: a folder swapped for a link meanwhile is not followed.
  for (size_t i = first; i < files.size(); ++i) {
    if (stop && stop()) break;
    if (spare && spare(files[i])) continue;
    deleted = ::unlinkat(::dirfd(d), files[i].name.c_str(), 0) == 0 || deleted;
  }
  ::closedir(d);
  return deleted;
}

std::mutex gTrimMutex;

}  // namespace

void DeleteCache(const std::string& cacheFolder, bool oldestHalf) { DeleteCacheFiles(cacheFolder, oldestHalf, {}, {}); }

bool TrimCacheAbove(const std::string& cacheFolder, int64_t limitBytes, const std::string& keep,
                    const std::function<bool()>& stop) {
  if (cacheFolder.empty() || limitBytes <= 0) return false;
  std::unique_lock<std::mutex> one(gTrimMutex, std::try_to_lock);
  if (!one.owns_lock()) return false;
  if (TransverseDirectory(cacheFolder) <= limitBytes) return false;
  const int64_t now = NowNs();
  return DeleteCacheFiles(
      cacheFolder, true, [&](const CacheEntry& e) { return e.name == keep || YoungTemporary(e, now); }, stop);
}

void StartupCacheHousekeeping(const std::string& cacheFolder, int cacheSizeGiB) {
  if (cacheFolder.empty()) return;
  const int64_t size = TransverseDirectory(cacheFolder);
  InspectCache(cacheFolder);
  if (static_cast<int64_t>(cacheSizeGiB) * (int64_t{1} << 30) < size) DeleteCache(cacheFolder, true);
}

RenderCacheWriter::RenderCacheWriter() : fThread([this] { Run(); }) {}

RenderCacheWriter::~RenderCacheWriter() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fStop = true;
    fJobs.clear();
  }
  fWake.notify_all();
  fThread.join();
}

void RenderCacheWriter::Enqueue(const std::string& path, std::shared_ptr<const TBitmap> bitmap) {
  const int64_t limit = LimitBytes ? LimitBytes() : 0;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // A newer picture for the same file replaces one still waiting.
    for (auto it = fJobs.begin(); it != fJobs.end();) it = (it->path == path) ? fJobs.erase(it) : it + 1;
    fJobs.push_back({path, std::move(bitmap), limit});
  }
  fWake.notify_one();
}

bool RenderCacheWriter::Busy(const std::string& path) const {
  if (fRunning == path) return true;
  return std::any_of(fJobs.begin(), fJobs.end(), [&](const Job& j) { return j.path == path; });
}

void RenderCacheWriter::WaitFor(const std::string& path) {
  std::unique_lock<std::mutex> lock(fMutex);
  fDone.wait(lock, [&] { return !Busy(path); });
}

void RenderCacheWriter::WaitIdle() {
  std::unique_lock<std::mutex> lock(fMutex);
  fDone.wait(lock, [&] { return fJobs.empty() && fRunning.empty() && !fTrimming; });
}

int RenderCacheWriter::Written() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fWritten;
}

int RenderCacheWriter::Failed() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fFailed;
}

void RenderCacheWriter::Run() {
  // Encoding yields to the main thread's work (a selection read from the cache meanwhile); the
  // encode's band workers start from this thread and keep its priority.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice);
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fWake.wait(lock, [&] { return fStop || !fJobs.empty(); });
    if (fStop) break;
    Job job = std::move(fJobs.front());
    fJobs.pop_front();
    fRunning = job.path;
    lock.unlock();
    const bool ok = WriteCacheFile(job.path, *job.bitmap);
    job.bitmap.reset();
    lock.lock();
    fRunning.clear();
    ok ? ++fWritten : ++fFailed;
    fDone.notify_all();
    if (!ok || job.limit <= 0 || fStop) continue;
    // The path is free for readers meanwhile; a close ends the trim at its next file.
    fTrimming = true;
    lock.unlock();
    const size_t slash = job.path.rfind('/');
    if (slash != std::string::npos)
      TrimCacheAbove(job.path.substr(0, slash), job.limit, job.path.substr(slash + 1), [this] { return fStop.load(); });
    lock.lock();
    fTrimming = false;
    fDone.notify_all();
  }
  fDone.notify_all();
}
