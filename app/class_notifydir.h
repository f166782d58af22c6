#pragma once
// The folder watcher: compares listings of one folder whenever it changes and reports added files
// (UM_FILE_ADDED, after one pause for the files of a round), vanished files (UM_FILE_REMOVED) and listed files written
// since (UM_FILE_CHANGED, once each has stayed still for the settle pause) to the main form. Each
// report is sent synchronously and carries a copy of the file's record (FileReportEvent).
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/main_filelist.h"
#include "platform/core/tevent.h"
#include "platform/gui/thread_messages.h"

using FileReportEvent = tav::TThreadValueEvent<FileAndPath>;

// What the watcher's listings use; handed over at construction so the thread reads no settings.
struct NotifyDirOptions {
  int SortType = 1;
  bool LoadFromSubfolders = false;
  // The files the strip shows. When given, the watcher starts from them instead of a listing of
  // its own and at once reports what was added or removed since (both ways), so that changes
  // made while the strip was loading reach it.
  std::optional<FileAndPathList> Shown = std::nullopt;
  // Listed whenever it exists, although a listing capped before it would miss it.
  std::string StartFile = std::string();
};

class TNotifyDirThread : public tav::TQtThread {
 public:
  // Starts at once unless createSuspended (then Start() starts it).
  TNotifyDirThread(bool createSuspended, const std::string& folder, NotifyDirOptions options = {});
  ~TNotifyDirThread() override;

  const std::string& Folder() const { return fFolder; }

  // For tests and diagnostics: waits until the first listing is taken and changes are watched
  // (false on time-out, or when the watcher ended without watching); the number of finished
  // comparison rounds.
  bool WaitUntilWatching(unsigned timeoutMs);
  int Rounds() const { return fRounds.load(); }

  // Pauses of the watch loop, in milliseconds.
  static constexpr int kSettleMs = 258;      // after a change, before listing; how long a
                                             // changed file stays still before its report
  static constexpr int kAddedPauseMs = 1000; // before the reports of the files added in a round

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  bool OpenNotification();
  void WatchTree(const std::string& folder, int level);
  // Watches the folders a listing read that are not watched yet (linked ones); true when any.
  bool WatchListed();
  // Reads pending change events; adds watches for new folders. False when the watched folder
  // itself went away.
  bool DrainEvents();
  enum class Wake { Change, Timeout, Stop };
  // Waits for a change: Stop when terminated or the notification broke; Timeout after one
  // slice without a change when withTimeout.
  Wake WaitForChange(bool withTimeout);
  void CloseNotification();
  void List(FileAndPathList& list);
  // Sends one report with a copy of the record; false when terminated first.
  bool SendReport(int msg, const FileAndPath& record);
  // Sends the reports of one comparison: the vanished files, then the added ones; files listed
  // in both whose stamps differ are held until they settle. False when terminated meanwhile.
  bool Report(const FileAndPathList& snapshot, FileAndPathList& current);
  // The listing just compared becomes the snapshot.
  void TakeSnapshot(FileAndPathList& snapshot, FileAndPathList& current);
  // Reports each held file whose stamp stayed the same for the settle pause. False when
  // terminated meanwhile.
  bool ReportSettled(FileAndPathList& snapshot);

  std::string fFolder;
  NotifyDirOptions fOptions;
  int fInotify = -1;
  int fWake = -1;   // eventfd that Terminate() signals
  int fRootWatch = -1;
  std::map<int, std::string> fWatches;  // watch descriptor -> folder (with trailing '/')
  std::vector<std::string> fListedFolders;  // the folders the last listing read
  std::unordered_map<std::string, size_t> fSnapshotIndex;  // full path -> index in the snapshot
  // Files written since the snapshot before, by full path: the stamp last seen and since when.
  struct Unsettled {
    FileStamp Stamp;
    std::chrono::steady_clock::time_point Since;
  };
  std::unordered_map<std::string, Unsettled> fUnsettled;
  TEvent fWatching;
  std::atomic<bool> fWatchingOk{false};
  std::atomic<int> fRounds{0};
};
