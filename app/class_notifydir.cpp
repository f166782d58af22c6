#include "app/class_notifydir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {
// Changes of names (files and folders) and of write times, in the folder and below.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Bounds on the subtree's watches, so that a pathological tree cannot use up the user's
// inotify watch budget.
constexpr int kMaxWatchLevel = 32;
constexpr size_t kMaxWatches = 8192;
}  // namespace

TNotifyDirThread::TNotifyDirThread(bool createSuspended, const std::string& folder, NotifyDirOptions options)
    : fFolder(folder), fOptions(options) {
  fWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!createSuspended) Start();
}

TNotifyDirThread::~TNotifyDirThread() {
  TerminateAndWait();
  if (fWake >= 0) ::close(fWake);
}

void TNotifyDirThread::TerminateRequested() {
  if (fWake < 0) return;
  const uint64_t one = 1;
  while (::write(fWake, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TNotifyDirThread::List(FileAndPathList& list) {
  // Once more when the listing read folders not watched yet (a link to a folder made since):
  // what was written into them before their watch began is then listed too.
  for (int attempt = 0; attempt < 2; ++attempt) {
    list.clear();
    fListedFolders.clear();
    GetDirectoryFiles(list, fFolder, fOptions.SortType, 0, fOptions.LoadFromSubfolders, &fListedFolders);
    if (!WatchListed()) break;
  }
  KeepInListing(list, fOptions.StartFile, fOptions.SortType);
}

bool TNotifyDirThread::WatchListed() {
  bool added = false;
  for (const std::string& folder : fListedFolders) {
    if (fWatches.size() >= kMaxWatches) break;
    const int wd = ::inotify_add_watch(fInotify, folder.c_str(), kWatchMask);
    if (wd >= 0 && fWatches.emplace(wd, folder).second) added = true;
  }
  return added;
}

void TNotifyDirThread::WatchTree(const std::string& folder, int level) {
  if (level > kMaxWatchLevel || fWatches.size() >= kMaxWatches) return;
  const int wd = ::inotify_add_watch(fInotify, folder.c_str(), kWatchMask);
  // A folder watched already (the same folder under another path) is not walked again.
  if (wd < 0 || !fWatches.emplace(wd, folder).second) return;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // Real folders only: a linked folder could lead back into the tree.
    if (e->d_type == DT_DIR) {
      WatchTree(folder + e->d_name + "/", level + 1);
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        WatchTree(folder + e->d_name + "/", level + 1);
    }
  }
  ::closedir(d);
}

bool TNotifyDirThread::OpenNotification() {
  // An empty folder stands for no folder: nothing to watch.
  if (fFolder.empty() || fWake < 0) return false;
  fInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fInotify < 0) return false;
  WatchTree(fFolder, 0);
  for (const auto& [wd, path] : fWatches)
    if (path == fFolder) fRootWatch = wd;
  return fRootWatch >= 0;
}

void TNotifyDirThread::CloseNotification() {
  if (fInotify >= 0) ::close(fInotify);
  fInotify = -1;
  fWatches.clear();
  fRootWatch = -1;
}

bool TNotifyDirThread::DrainEvents() {
  alignas(inotify_event) char buf[16384];
  bool rootAlive = true;
  for (;;) {
    const ssize_t n = ::read(fInotify, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->wd == fRootWatch && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) rootAlive = false;
      if (ev->mask & IN_IGNORED) fWatches.erase(ev->wd);
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
        const auto it = fWatches.find(ev->wd);
        if (it != fWatches.end()) WatchTree(it->second + ev->name + "/", 1);
      }
    }
  }
  return rootAlive;
}

TNotifyDirThread::Wake TNotifyDirThread::WaitForChange(bool withTimeout) {
  for (;;) {
    if (Terminated()) return Wake::Stop;
    pollfd fds[2] = {{fInotify, POLLIN, 0}, {fWake, POLLIN, 0}};
    // Slices keep the terminate check alive even if the wake-up descriptor were missed.
    const int r = ::poll(fds, 2, kSettleMs);
    if (r < 0 && errno != EINTR) return Wake::Stop;
    if (Terminated()) return Wake::Stop;
    if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return Wake::Stop;
    if (r > 0 && (fds[0].revents & POLLIN)) return Wake::Change;
    if (r == 0 && withTimeout) return Wake::Timeout;
  }
}

bool TNotifyDirThread::WaitUntilWatching(unsigned timeoutMs) {
  return fWatching.WaitFor(timeoutMs) == TWaitResult::wrSignaled && fWatchingOk.load();
}

namespace {
// Whether a file listed before and now holds what it held: by stamp where the earlier record has
// one, else (the strip's records) by its two times.
bool SameContents(const FileAndPath& before, const FileAndPath& now) {
  if (before.Stamp.Valid()) return before.Stamp == now.Stamp;
  return before.LastWriteTime == now.LastWriteTime && before.CreationTime == now.CreationTime;
}
}  // namespace

bool TNotifyDirThread::SendReport(int msg, const FileAndPath& record) {
  FileReportEvent e(msg, record);
  return SendEventToMain(e);
}

bool TNotifyDirThread::Report(const FileAndPathList& snapshot, FileAndPathList& current) {
  // Both ways whatever the counts: files deleted and added in one round (a rename, a copy over
  // a deleted batch) all reach the strip.
  // Vanished files are matched by name alone, whatever their folder.
  std::unordered_set<std::string> names;
  for (const auto& r : current) names.insert(r.Name);
  for (const auto& r : snapshot) {
    if (Terminated()) return false;
    if (!names.count(r.Name)) SendReport(tav::UM_FILE_REMOVED, r);
  }
  const auto now = std::chrono::steady_clock::now();
  std::vector<FileAndPath*> added;
  for (auto& r : current) {
    const std::string path = r.FullPath();
    const auto known = fSnapshotIndex.find(path);
    if (known != fSnapshotIndex.end()) {
      // Written since: held until it stays still, so that a file being written is read once,
      // when done, and not at every round of its writing.
      if (!SameContents(snapshot[known->second], r)) fUnsettled[path] = {r.Stamp, now};
      continue;
    }
    added.push_back(&r);
  }
  // One pause for the files that came together, so that a copy of each can end.
  if (added.empty()) return !Terminated();
  if (!SleepUnlessTerminated(kAddedPauseMs)) return false;
  for (FileAndPath* r : added) {
    if (Terminated()) return false;
    // The strip reads the file as it is now; a write after this is a change.
    r->Stamp = StampOf(r->FullPath());
    SendReport(tav::UM_FILE_ADDED, *r);
  }
  return !Terminated();
}

void TNotifyDirThread::TakeSnapshot(FileAndPathList& snapshot, FileAndPathList& current) {
  snapshot = std::move(current);
  current.clear();
  fSnapshotIndex.clear();
  fSnapshotIndex.reserve(snapshot.size());
  for (size_t i = 0; i < snapshot.size(); ++i) fSnapshotIndex.emplace(snapshot[i].FullPath(), i);
}

bool TNotifyDirThread::ReportSettled(FileAndPathList& snapshot) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = fUnsettled.begin(); it != fUnsettled.end();) {
    if (Terminated()) return false;
    if (now - it->second.Since < std::chrono::milliseconds(kSettleMs)) {
      ++it;
      continue;
    }
    const FileStamp stamp = StampOf(it->first);
    const auto known = fSnapshotIndex.find(it->first);
    if (!stamp.Valid() || known == fSnapshotIndex.end()) {
      // Gone: the next listing reports it.
      it = fUnsettled.erase(it);
      continue;
    }
    if (!(stamp == it->second.Stamp)) {
      it->second = {stamp, now};
      ++it;
      continue;
    }
    // The snapshot takes the reported state, so the next listing finds it unchanged.
    FileAndPath& r = snapshot[known->second];
    r.Stamp = stamp;
    r.LastWriteTime =
        UnixToFileTime(stamp.ModifiedNs / 1000000000, static_cast<uint32_t>(stamp.ModifiedNs % 1000000000));
    it = fUnsettled.erase(it);
    SendReport(tav::UM_FILE_CHANGED, r);
  }
  return !Terminated();
}

void TNotifyDirThread::Execute() {
  // The notification is set up before the first listing, so no change can fall between them.
  if (!OpenNotification()) {
    CloseNotification();
    fWatching.SetEvent();
    return;
  }
  FileAndPathList snapshot;
  FileAndPathList current;
  const bool catchUp = fOptions.Shown.has_value();
  if (catchUp) {
    current = std::move(*fOptions.Shown);
    fOptions.Shown.reset();
    TakeSnapshot(snapshot, current);
    List(current);
  } else {
    List(current);
    TakeSnapshot(snapshot, current);
  }
  fWatchingOk.store(true);
  fWatching.SetEvent();
  if (catchUp) {
    // What changed since the strip's listing.
    if (!Report(snapshot, current)) {
      CloseNotification();
      return;
    }
    TakeSnapshot(snapshot, current);
    fRounds.fetch_add(1);
  }
  while (!Terminated()) {
    const Wake wake = WaitForChange(!fUnsettled.empty());
    if (wake == Wake::Stop) break;
    if (wake == Wake::Change) {
      if (!SleepUnlessTerminated(kSettleMs)) break;
      // Events up to here are consumed before listing: a change after this point wakes the next
      // round, so none falls between a listing and the re-arming.
      if (!DrainEvents()) break;
      List(current);
      if (!Report(snapshot, current)) break;
      // The listing just compared becomes the snapshot; changes made while the reports ran are
      // still queued and wake the next round (re-listing here would drop a file that vanished
      // during the reports without ever reporting it).
      TakeSnapshot(snapshot, current);
      fRounds.fetch_add(1);
    }
    if (!ReportSettled(snapshot)) break;
  }
  CloseNotification();
}
