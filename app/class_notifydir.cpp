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

void TNotifyDirThread::List(FileAndPathList& list) const {
  list.clear();
  GetDirectoryFiles(list, fFolder, fOptions.SortType, 0, fOptions.LoadFromSubfolders);
}

void TNotifyDirThread::WatchTree(const std::string& folder, int level) {
  if (level > kMaxWatchLevel || fWatches.size() >= kMaxWatches) return;
  const int wd = ::inotify_add_watch(fInotify, folder.c_str(), kWatchMask);
  if (wd < 0) return;
  fWatches[wd] = folder;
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

bool TNotifyDirThread::WaitForChange() {
  for (;;) {
    if (Terminated()) return false;
    pollfd fds[2] = {{fInotify, POLLIN, 0}, {fWake, POLLIN, 0}};
    // Slices keep the terminate check alive even if the wake-up descriptor were missed.
    const int r = ::poll(fds, 2, kSettleMs);
    if (r < 0 && errno != EINTR) return false;
    if (Terminated()) return false;
    if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    if (r > 0 && (fds[0].revents & POLLIN)) return true;
  }
}

bool TNotifyDirThread::WaitUntilWatching(unsigned timeoutMs) {
  return fWatching.WaitFor(timeoutMs) == TWaitResult::wrSignaled && fWatchingOk.load();
}

bool TNotifyDirThread::Report(const FileAndPathList& snapshot, const FileAndPathList& current) {
  // Both ways whatever the counts: files deleted and added in one round (a rename, a copy over
  // a deleted batch) all reach the strip.
  // Vanished files are matched by name alone, whatever their folder.
  std::unordered_set<std::string> names;
  for (const auto& r : current) names.insert(r.Name);
  for (const auto& r : snapshot) {
    if (Terminated()) return false;
    if (!names.count(r.Name)) SendMessageToMain(tav::UM_FILE_REMOVED, 0, reinterpret_cast<intptr_t>(&r));
  }
  std::unordered_set<std::string> known;
  for (const auto& r : snapshot) known.insert(r.FullPath());
  for (const auto& r : current) {
    if (known.count(r.FullPath())) continue;
    if (!SleepUnlessTerminated(kAddedPauseMs)) return false;
    SendMessageToMain(tav::UM_FILE_ADDED, 0, reinterpret_cast<intptr_t>(&r));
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
    snapshot = std::move(*fOptions.Shown);
    fOptions.Shown.reset();
  }
  List(catchUp ? current : snapshot);
  fWatchingOk.store(true);
  fWatching.SetEvent();
  if (catchUp) {
    // What changed since the strip's listing.
    if (!Report(snapshot, current)) {
      CloseNotification();
      return;
    }
    snapshot = std::move(current);
    current.clear();
    fRounds.fetch_add(1);
  }
  while (!Terminated()) {
    if (!WaitForChange()) break;
    if (!SleepUnlessTerminated(kSettleMs)) break;
    // Events up to here are consumed before listing: a change after this point wakes the next
    // round, so none falls between a listing and the re-arming.
    if (!DrainEvents()) break;
    List(current);
    if (!Report(snapshot, current)) break;
    // The listing just compared becomes the snapshot; changes made while the reports ran are
    // still queued and wake the next round (re-listing here would drop a file that vanished
    // during the reports without ever reporting it).
    snapshot = std::move(current);
    current.clear();
    fRounds.fetch_add(1);
  }
  CloseNotification();
}
