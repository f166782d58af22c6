#pragma once
// The strip's loading thread: reads the thumbnails and DNG previews of every kind in passes, by
// the frames' distance from the view (the frames in view first, again from the view whenever it
// moves), then replaces the folder watcher. A pool of workers with converters of their own reads,
// each read handed back as it ends; every frame and control change goes to the main thread
// through Synchronize, which gives up once the thread is told to stop. A thread of the refresh
// role only makes the later passes: for the pictures the strip let go and the files that changed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/strip_handover.h"
#include "platform/core/tthread.h"

class DNGConvert;
class StripImages;
class StripReadPool;
class TScrollBoxScroll;

// The main form's side of the loading thread (called on the main thread).
class ImageReadHost {
 public:
  virtual ~ImageReadHost() = default;
  virtual void LoadingShown() = 0;        // "Loading images from folder(s)..." shown, progress 0
  // Loading panel hidden, default cursor, progress 0: once the first reads are shown (or the
  // first pass had none).
  virtual void FirstPassDone() = 0;
  virtual void ReplaceWatcher(const std::string& folder) = 0;
  // The thread's last hand-over: it makes no further pass.
  virtual void ReadsEnded() {}
};

class ImageReadThread : public TThread, public StripHandOver {
 public:
  enum class Role {
    Open,     // the folder's loading: the loading look, all passes, then the watcher replaced
    Refresh,  // later passes only, for what the strip asks again
  };
  // Created running.
  ImageReadThread(const std::string& folder, TScrollBoxScroll* strip, StripImages* model, ImageReadHost* host,
                  int sizeCode, const std::string& cacheFolder, bool start = true, Role role = Role::Open);
  ~ImageReadThread() override;

  // StripHandOver. RunOnMain: an exception of fn goes to the standard exception dialog there,
  // and the passes go on.
  bool RunOnMain(const std::function<void()>& fn) override;
  bool Stopped() const override { return Terminated(); }
  DNGConvert& Converter() override { return *fConverter; }
  int SizeCode() const override { return fSizeCode; }
  const std::string& CacheFolder() const override { return fCacheFolder; }
  size_t Batch() const override;
  bool OffMain() const override { return true; }
  // The reads on the thread's pool of workers (created for the thread's run).
  void StartReads(std::vector<StripReadJob> jobs) override;
  std::vector<StripReadResult> TakeReads() override;
  size_t ReadsPending() const override;
  void FollowView(std::function<bool()> moved) override { fViewMoved = std::move(moved); }
  std::vector<StripReadJob> WithdrawReads() override;
  void ReadsApplied() override;

  const std::string& Folder() const { return fFolder; }
  Role ThreadRole() const { return fRole; }
  // Passes run so far (for tests).
  int Passes() const { return fPasses.load(); }

 protected:
  void Execute() override;

 private:
  std::string fFolder;
  TScrollBoxScroll* fStrip;
  StripImages* fModel;
  ImageReadHost* fHost;
  int fSizeCode;
  std::string fCacheFolder;
  Role fRole;
  std::unique_ptr<DNGConvert> fConverter;
  std::unique_ptr<StripReadPool> fPool;  // lives while Execute runs, on this thread only
  std::function<bool()> fViewMoved;      // the pass's, on this thread only
  std::atomic<int> fPasses{0};
  bool fFirstShown = false;  // main thread
};
