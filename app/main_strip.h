#pragma once
// The main form's strip: opening a folder into the strip (the one-shot strip timer, "Open...",
// a settings reload), adding and removing frames (also for the folder watcher's reports 2034 and
// 2044), rebuilding the strip, the sort menu, the secondary application, the Left and Right keys,
// and the threads that belong to the strip (the loading thread and the folder watcher).
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/class_notifydir.h"
#include "app/class_stripimages.h"
#include "app/main_filelist.h"
#include "app/main_imagereadthread.h"
#include "app/strip_keysteps.h"

class TScrollBoxScroll;
class QWidget;

// What the strip needs of the main form besides the viewer (main thread only).
class MainStripHost : public StripHost {
 public:
  virtual void ShowLoadPanel(bool visible) = 0;  // pnLoad over the strip
  virtual void ShowLoadLabel(bool visible) = 0;  // lbLoad "Loading images from folder(s)..."
  virtual void SetProgress(int position) = 0;    // pbImages
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ViewerReset() = 0;
  virtual void ViewerRepaintNow() = 0;
};

class MainStrip : public ImageReadHost {
 public:
  // Creates the strip scroll box inside stripParent. paintTimer is the form's one-shot strip
  // timer, connected by the form to tmPaintStripTimer; without one the strip keeps its own.
  MainStrip(MainStripHost* host, QWidget* stripParent, QTimer* paintTimer = nullptr);
  // Stops the loading thread and the folder watcher before the model goes.
  ~MainStrip() override;

  TScrollBoxScroll* Strip() const { return fStrip; }
  StripImages* Model() const { return fModel.get(); }
  ImageReadThread* LoadingThread() const { return fLoading.get(); }
  TNotifyDirThread* Watcher() const { return fWatcher.get(); }
  QTimer& PaintStripTimer() { return *fPaintTimer; }

  // Start-up (first show): the file to open; its folder becomes StartFolder.
  void SetStartFile(const std::string& startFile);
  // Start-up: cache housekeeping, the strip model, and the 200 ms strip timer.
  void FormShowStrip();
  // "Open..." after the dialog: opens path's folder with path selected.
  void OpenFile(const std::string& path);
  // A settings reload: the same folder again, with the selected frame's file selected. Without
  // a selected frame only the viewer is reset and false is returned (the reload stays due).
  bool Reload();
  // After the strip's height changed: the frames laid out again, their pictures fitted to it
  // (those made smaller for a lower strip are read again).
  void RereadSmallPictures();
  // Frames want reads that only a loading thread does: the running one makes another pass, or
  // a thread of the refresh role starts.
  void RequestReads();

  void tmPaintStripTimer();
  int AddImage(const FileAndPath& record, bool fromWatcher);
  void RemoveImage(const FileAndPath& record);
  void RecreateStripImages();
  void StartSecondaryExe(const std::string& fileName);
  // The watcher's reports; each record is the report's own copy. Added files get their frames
  // at once; the strip is sorted, and their reads asked for, once for a round of them.
  void FileAdded(const FileAndPath& record);
  // Vanished files leave the strip at once; the strip is laid out again once for a round of them.
  void FileRemoved(const FileAndPath& record);
  // A listed file changed (written, replaced): its frame is read again, and its full picture
  // when it is shown.
  void FileChanged(const FileAndPath& record);
  // The delete command moved the file away: its frame goes and the next one is selected.
  void FrameDeleted(const std::string& fullPath);

  // Sort menu. The checked key (1 creation time, 2 last write time, 3 name) and direction.
  void pmiSortCreationTimeClick();
  void pmiSortLastWriteTimeClick();
  void pmiSortNameClick();
  void pmiAscendingClick();
  void pmiDescendingClick();
  int CheckedSortKey() const { return fSortKey; }
  bool AscendingChecked() const { return fAscendingChecked; }

  // Keys that reach the form: Left and Right step through the frames; true when consumed
  // (every key once the model exists). autoRepeat and timestamp (ms, 0 unknown) are the window
  // system's: held keys and presses that waited pass frames over with their preview only.
  bool FormKeyDown(int key, bool autoRepeat = false, uint64_t timestamp = 0);
  // The release of a held Left or Right lands the selection: its full picture is loaded.
  void FormKeyUp(int key, bool autoRepeat, uint64_t timestamp = 0);
  // Key steps or a full picture after them are still to come.
  bool KeysPending() const { return fKeys.Pending(); }
  // Key steps still to come are made now (StripKeySteps::Settle).
  bool SettleKeys() { return fKeys.Settle(); }

  void StopLoadingThread();
  void StopWatcher();

  std::string StartFile;        // full path of the file to open and select
  std::string StartFolder;      // its folder, with trailing '/', or empty
  FileAndPathList FolderList;   // the last listing of StartFolder
  std::string LastConverted;    // file name of the last conversion's output

  // ImageReadHost.
  void LoadingShown() override;
  void FirstPassDone() override;
  void ReplaceWatcher(const std::string& folder) override;
  void ReadsEnded() override;

 private:
  void RunCheckedSort();
  void SortByTime(int key);
  void ShowStartFile(bool& handOver);
  void NewModel();
  void StartRefresh();
  // The strip laid out again after removals (one layout for a round of the watcher's reports).
  void RemovalsDone();
  void AddsDone();
  // The shown frame went (deleted, its file vanished, the strip emptied) and none took its place.
  void ClearViewer();
  // Runs a read of the frame's file; one that fails (a file not complete yet, an editor's empty
  // file) gives the frame a problem instead of a message that would hold up the watcher.
  void ReadOrMarkProblem(StripImage* frame, const std::function<void()>& read);

  MainStripHost* fHost;
  TScrollBoxScroll* fStrip;
  std::unique_ptr<StripImages> fModel;
  std::unique_ptr<ImageReadThread> fLoading;
  std::unique_ptr<TNotifyDirThread> fWatcher;  // the folder watcher
  QTimer fOwnPaintTimer;
  QTimer* fPaintTimer;
  // The loading thread has made its last pass (it only ends now).
  bool fLoadingEnded = false;
  bool fShowingStart = false;  // the start file's picture is being read
  QTimer fRefreshTimer;
  QTimer fRemovalsTimer;
  QTimer fAddsTimer;
  std::vector<std::string> fAdded;  // full paths of the files added since the last sort
  int fSortKey = 1;
  bool fAscendingChecked = true;
  StripKeySteps fKeys;
};

// The strip's scroll range while a folder is opened.
constexpr int kOpeningScrollRange = 20000000;
