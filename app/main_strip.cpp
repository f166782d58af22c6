#include "app/main_strip.h"

#include <QWidget>
#include <algorithm>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "app/class_rendercache.h"
#include "app/class_scrollboxscroll.h"
#include "app/main_settings.h"
#include "platform/core/process_start.h"

namespace {
enum Keys { kKeyLeft = 0x01000012, kKeyRight = 0x01000014 };  // Qt::Key_Left, Qt::Key_Right

// The folder of a path, with trailing '/', when its last '/' is after the first character.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash < 1) return {};
  return path.substr(0, slash + 1);
}
}  // namespace

MainStrip::MainStrip(MainStripHost* host, QWidget* stripParent, QTimer* paintTimer)
    : fHost(host),
      fStrip(new TScrollBoxScroll(stripParent)),
      fPaintTimer(paintTimer ? paintTimer : &fOwnPaintTimer),
      fKeys([this] { return fModel.get(); }) {
  fKeys.OnError = [this](const std::string& text) {
    if (fStrip->OnError) fStrip->OnError(text);
  };
  if (!paintTimer) {
    fOwnPaintTimer.setInterval(200);
    fOwnPaintTimer.setSingleShot(true);
    QObject::connect(&fOwnPaintTimer, &QTimer::timeout, [this] { tmPaintStripTimer(); });
  }
  fRefreshTimer.setSingleShot(true);
  fRefreshTimer.setInterval(0);
  QObject::connect(&fRefreshTimer, &QTimer::timeout, [this] { StartRefresh(); });
  // The watcher reports vanished files one by one, each waiting for the main thread: one
  // layout for all that come within this time.
  fRemovalsTimer.setSingleShot(true);
  fRemovalsTimer.setInterval(50);
  QObject::connect(&fRemovalsTimer, &QTimer::timeout, [this] { RemovalsDone(); });
  // The same for added files: one sort, and their reads asked for, for a round of them.
  fAddsTimer.setSingleShot(true);
  fAddsTimer.setInterval(50);
  QObject::connect(&fAddsTimer, &QTimer::timeout, [this] { AddsDone(); });
}

MainStrip::~MainStrip() {
  fPaintTimer->stop();
  fRefreshTimer.stop();
  fRemovalsTimer.stop();
  fAddsTimer.stop();
  StopLoadingThread();
  StopWatcher();
  fModel.reset();
}

void MainStrip::SetStartFile(const std::string& startFile) {
  StartFile = startFile;
  if (StartFile.empty()) return;
  fHost->SetBusyCursor(true);
  fStrip->SetRange(kOpeningScrollRange);
  fStrip->SetPosition(0);
  StartFolder = FolderOf(StartFile);
}

void MainStrip::FormShowStrip() {
  const TavrolinSettings& s = fHost->Settings();
  fSortKey = (s.SortType >= 1 && s.SortType <= 3) ? s.SortType : 1;
  fAscendingChecked = s.SortAscending;
  fStrip->NameSettings = [host = fHost] {
    const TavrolinSettings& now = host->Settings();
    return FrameNameDisplay{now.FilenameShow, now.ShowUnderAlways};
  };
  StartupCacheHousekeeping(fHost->CacheFolder(), s.CacheSize);
  NewModel();
  fPaintTimer->start();
}

void MainStrip::OpenFile(const std::string& path) {
  if (!FolderOf(path).empty()) {
    fHost->ShowLoadPanel(true);
    RecreateStripImages();
    StartFile = path;
    StartFolder = FolderOf(path);
    fHost->ViewerReset();
  }
  fHost->SetBusyCursor(true);
  fPaintTimer->start();
}

bool MainStrip::Reload() {
  const StripImage* selected = fModel ? fModel->GetSelectedStripImage() : nullptr;
  if (!selected || selected->FullPath.find('/', 1) == std::string::npos) {
    fHost->ViewerReset();
    return false;
  }
  // The selected image is opened again, in the same folder.
  StartFile = selected->FullPath;
  fHost->ShowLoadPanel(true);
  RecreateStripImages();
  fHost->ViewerReset();
  fHost->SetBusyCursor(true);
  fPaintTimer->start();
  return true;
}

void MainStrip::NewModel() {
  fKeys.Reset();
  fModel = std::make_unique<StripImages>(fHost, fStrip);
  fModel->OnReadsWanted = [this] { RequestReads(); };
  // The limit in force when a render is handed over (the settings dialog may change it).
  fModel->CacheWriter.LimitBytes = [host = fHost] { return static_cast<int64_t>(host->Settings().CacheSize) << 30; };
}

void MainStrip::RereadSmallPictures() {
  if (fModel) fStrip->Relayout(fStrip->Position());
}

void MainStrip::RequestReads() {
  if (!fModel) return;
  if (fLoading && !fLoadingEnded) {
    fModel->AskAnotherPass();
    return;
  }
  fRefreshTimer.start();
}

void MainStrip::StartRefresh() {
  if (!fModel) return;
  if (fLoading && !fLoadingEnded) {
    fModel->AskAnotherPass();
    return;
  }
  // The last thread made its last pass: it only hands over its end now.
  if (fLoading) fLoading->WaitFor();
  fLoading.reset();
  fLoadingEnded = false;
  fModel->ThreadReads = true;
  fLoading = std::make_unique<ImageReadThread>(StartFolder, fStrip, fModel.get(), this, fHost->Settings().Size,
                                               fHost->CacheFolder(), true, ImageReadThread::Role::Refresh);
}

void MainStrip::ReadsEnded() {
  fLoadingEnded = true;
  if (fModel) fModel->ThreadReads = false;
  // One paint at the end of the reads, so that the strip's probe reports all that were read.
  fStrip->viewport()->update();
  // Reads asked for after the thread's last pass began.
  if (fModel && fModel->TakeAnotherPass()) fRefreshTimer.start();
}

void MainStrip::StopLoadingThread() {
  fRefreshTimer.stop();
  if (!fLoading) return;
  fLoading->TerminateAndWait();
  fLoading.reset();
  fLoadingEnded = false;
  if (fModel) {
    fModel->ReleaseClaims();
    fModel->ThreadReads = false;
  }
}

void MainStrip::StopWatcher() {
  if (!fWatcher) return;
  fWatcher->TerminateAndWait();
  fWatcher.reset();
}

void MainStrip::RecreateStripImages() {
  StopLoadingThread();
  // The previous folder's watcher would report into the new strip; it goes with the old one.
  StopWatcher();
  fRemovalsTimer.stop();
  fAddsTimer.stop();
  fAdded.clear();
  fKeys.Reset();
  fModel.reset();
  NewModel();
  fHost->SelectionChanged();
}

int MainStrip::AddImage(const FileAndPath& record, bool fromWatcher) {
  if (!IsListedImageName(record.Name)) return 0;
  bool select = record.FullPath() == StartFile && !fromWatcher;
  if (LastConverted.size() > 1) {
    const std::string stem = LastConverted.substr(0, LastConverted.size() >= 4 ? LastConverted.size() - 4 : 0);
    if (record.Name.compare(0, stem.size(), stem) == 0) {
      fModel->RemoveSelection();
      select = true;
    }
  }
  const int32_t kind = GetExtension(record.Name);
  return fModel->Add(record.Name, record.Path, record.CreationTime, record.LastWriteTime, fStrip->FrameHeight(), kind,
                     select) +
         10;
}

void MainStrip::RemoveImage(const FileAndPath& record) {
  const StripImage* f = fModel->FindByPath(record.FullPath());
  if (!f) return;
  // The frames close up, and the scroll bar follows, with the next layout.
  const int width = f->Panel.Width;
  const bool shown = f->Selected;
  fModel->RemoveImageOnFilename(record.FullPath());
  if (shown) ClearViewer();
  fStrip->NarrowRange(width);
  if (!fRemovalsTimer.isActive()) fRemovalsTimer.start();
}

void MainStrip::RemovalsDone() {
  if (!fModel) return;
  fStrip->Relayout(fStrip->Position());
  fStrip->RefreshNow();
  fModel->PaintSelected();
  if (fModel->Items.empty()) ClearViewer();
}

void MainStrip::tmPaintStripTimer() {
  fPaintTimer->stop();
  if (StartFile.empty() || !fModel) return;
  const TavrolinSettings& s = fHost->Settings();
  FolderList.clear();
  GetDirectoryFiles(FolderList, StartFolder, s.SortType, 0, s.LoadFromSubfolders);
  KeepInListing(FolderList, StartFile, s.SortType);
  int sum = 0;
  for (const auto& record : FolderList) sum += AddImage(record, false);
  fStrip->SetRange(sum);
  fStrip->SetPosition(0);

  auto startLoading = [&] {
    StopLoadingThread();
    fModel->ThreadReads = true;
    fLoading = std::make_unique<ImageReadThread>(StartFolder, fStrip, fModel.get(), this, s.Size, fHost->CacheFolder());
    fLoadingEnded = false;
  };
  // A JPEG XR start file waits for its helper, during which the strip loads already.
  const bool loadFirst = GetExtension(StartFile) == fkJXR;
  if (loadFirst) startLoading();
  bool handOver = false;
  try {
    fShowingStart = true;
    ShowStartFile(handOver);
  } catch (...) {
    fHost->SetBusyCursor(false);
  }
  fShowingStart = false;
  fHost->ViewerSetSettingsZoom(s.ZoomStyle);
  if (!loadFirst) startLoading();
  if (handOver) StartSecondaryExe(StartFile);
  fHost->SetBusyCursor(false);
}

void MainStrip::ShowStartFile(bool& handOver) {
  const int32_t kind = GetExtension(StartFile);
  if (kind == fkOther) return;
  StripImage* frame = fModel->GetSelectedStripImage();
  if (!frame) {
    fHost->SetBusyCursor(false);
    return;
  }
  if (kind != fkDNG) {
    // A JPEG XR thumbnail costs its helper the whole decode: the full picture comes first, and the
    // loading thread reads the thumbnail as for any frame.
    if (kind != fkJXR) {
      fModel->LoadSelectedTIFFPreviewForStartup(frame);
      fModel->RepaintFrame(frame);  // the loading thread may have shown it before its picture came
      // The step picture with its own scales: the frame's picture is the strip's size.
      float scaleX = 0, scaleY = 0;
      const TBitmap* step = frame->GetBitmapPreview(false, scaleX, scaleY, false);
      fHost->ViewerSetBitmap(step, kind == fkICO, scaleX, scaleY);
    }
    fModel->LoadFullImage(frame);
    if (frame->Animated) frame->StartLoop();
    fModel->CurrentBitmap = frame->GetBitmapFull();
    fHost->ViewerSetBitmap(fModel->CurrentBitmap, kind == fkICO, 1.0f, 1.0f);
    return;
  }
  const int32_t r = fModel->LoadSelectedDNGPreviewForStartup(frame);
  if (r != kProblemNone && r != kProblemPreview) {
    fHost->ViewerSetProblemText(ProblemSentence(r), true);
    fHost->ViewerRepaintNow();
    fHost->ViewerReset();
    if (r == kProblemUnsupported) handOver = true;
    return;
  }
  if (r == kProblemPreview) {
    fHost->ViewerSetProblemText(ProblemSentence(r), true);
    fHost->ViewerRepaintNow();
  } else {
    fHost->ViewerSetBitmap(frame->GetBitmapPreview(fHost->Settings().ColorProfile == 4), false, frame->ScaleX, frame->ScaleY);
  }
  fModel->LoadFullImage(frame);
  if (!frame->FullLoaded) {
    // The render failed: its sentence, never an empty picture.
    fHost->ViewerSetProblemText(ProblemSentence(frame->Problem), true);
    fHost->SetBusyCursor(false);
    return;
  }
  fModel->CurrentBitmap = frame->GetBitmapFull();
  fModel->ShowMainImage(kind);
  fHost->ViewerSetProblemText("", false);
  fHost->SetBusyCursor(false);
}

void MainStrip::StartSecondaryExe(const std::string& fileName) {
  const std::string& app = fHost->Settings().SecondaryApp;
  if (NoSecondaryApp(app) || app.empty()) return;
  // Only an executable file is started, with the file as its one argument and no shell.
  struct stat st {};
  if (::stat(app.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(app.c_str(), X_OK) != 0) return;
  if (app[0] != '/') return;
  tav::StartProcess(app, {fileName});
}

void MainStrip::FileAdded(const FileAndPath& record) {
  if (!fModel) return;
  if (AddImage(record, true) == 0) return;
  fAdded.push_back(record.FullPath());
  if (!fAddsTimer.isActive()) fAddsTimer.start();
}

void MainStrip::AddsDone() {
  std::vector<std::string> added = std::exchange(fAdded, {});
  if (!fModel || added.empty()) return;
  // One sort for the round; the new frames are read like any other, from the view.
  RunCheckedSort();
  fModel->PaintSelected();
  RequestReads();
  StripImage* selected = fModel->GetSelectedStripImage();
  if (!selected || std::find(added.begin(), added.end(), selected->FullPath) == added.end()) return;
  ReadOrMarkProblem(selected, [this, selected] { fModel->ImageSelect(selected); });
}

void MainStrip::ReadOrMarkProblem(StripImage* frame, const std::function<void()>& read) {
  const uint64_t id = frame->Id();
  try {
    read();
  } catch (...) {
    if (fModel->FindById(id) != frame) return;
    frame->SetProblem(kProblemUnknown);
    if (frame->Selected) fHost->ViewerSetProblemText(ProblemSentence(kProblemUnknown), true);
    fModel->PaintSelected();
  }
}

void MainStrip::FileRemoved(const FileAndPath& record) {
  if (!fModel) return;
  if (fModel->Busy() || fShowingStart) {
    // Reported while a selection or the start file loads: the frame may be the one loading, so later.
    QTimer::singleShot(100, fModel.get(), [this, record] { FileRemoved(record); });
    return;
  }
  RemoveImage(record);
}

void MainStrip::FileChanged(const FileAndPath& record) {
  if (!fModel) return;
  StripImage* f = fModel->FindByPath(record.FullPath());
  if (!f) return;
  f->CreationTime = record.CreationTime;
  f->LastWriteTime = record.LastWriteTime;
  if (fModel->MarkChanged(f)) RequestReads();
}

void MainStrip::FrameDeleted(const std::string& fullPath) {
  if (!fModel) return;
  const int next = fModel->RemoveImageAndRelayout(fullPath);
  fModel->SelectOnIndex(next);
  if (!fModel->GetSelectedStripImage()) ClearViewer();
}

void MainStrip::ClearViewer() {
  // Its picture is in the trash or gone, so the viewer shows nothing.
  fModel->CurrentBitmap = nullptr;
  fHost->ViewerClear();
  fHost->SelectionChanged();
}

void MainStrip::RunCheckedSort() {
  switch (fSortKey) {
    case 1: pmiSortCreationTimeClick(); break;
    case 2: pmiSortLastWriteTimeClick(); break;
    case 3: pmiSortNameClick(); break;
    default: break;
  }
}

void MainStrip::SortByTime(int key) {
  fSortKey = key;
  fModel->Sort(key);
  fStrip->Relayout();
  fModel->ScrollSelectedInView();
}

void MainStrip::pmiSortCreationTimeClick() { SortByTime(1); }

void MainStrip::pmiSortLastWriteTimeClick() { SortByTime(2); }

void MainStrip::pmiSortNameClick() {
  fSortKey = 3;
  fModel->Sort(3);
  const bool inView = fModel->IsSelectedInView();
  const int pos = fStrip->Position();
  fStrip->Relayout(inView ? pos : 0);
  if (inView) {
    fStrip->RefreshNow();
  } else {
    fModel->ScrollSelectedInView();
  }
}

void MainStrip::pmiAscendingClick() {
  Ascending = true;
  fAscendingChecked = true;
  RunCheckedSort();
}

void MainStrip::pmiDescendingClick() {
  Ascending = false;
  fAscendingChecked = false;
  RunCheckedSort();
}

bool MainStrip::FormKeyDown(int key, bool autoRepeat, uint64_t timestamp) {
  if (!fModel) return false;
  try {
    if (key == kKeyLeft) fKeys.Press(-1, autoRepeat, timestamp);
    else if (key == kKeyRight) fKeys.Press(1, autoRepeat, timestamp);
  } catch (const std::exception& e) {
    if (fStrip->OnError) fStrip->OnError(e.what());
  }
  return true;
}

void MainStrip::FormKeyUp(int key, bool autoRepeat, uint64_t timestamp) {
  if (fModel && (key == kKeyLeft || key == kKeyRight)) fKeys.Release(autoRepeat, timestamp);
}

void MainStrip::LoadingShown() {
  fHost->ShowLoadLabel(true);
  fHost->SetProgress(0);
}

void MainStrip::FirstPassDone() {
  fHost->ShowLoadPanel(false);
  fHost->SetBusyCursor(false);
  fHost->SetProgress(0);
}

void MainStrip::ReplaceWatcher(const std::string& folder) {
  StopWatcher();
  const TavrolinSettings& s = fHost->Settings();
  NotifyDirOptions options;
  options.SortType = s.SortType;
  options.LoadFromSubfolders = s.LoadFromSubfolders;
  options.StartFile = StartFile;
  // The watcher starts from what the strip shows, so that files added or removed while the
  // folder loaded are reported too.
  if (fModel) {
    FileAndPathList shown;
    shown.reserve(fModel->Items.size());
    for (const auto& f : fModel->Items)
      shown.push_back(FileAndPath{f->Folder, f->FileName, f->CreationTime, f->LastWriteTime});
    options.Shown = std::move(shown);
  }
  fWatcher = std::make_unique<TNotifyDirThread>(false, folder, options);
}
