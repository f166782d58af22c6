#include "app/main_imagereadthread.h"

#include "app/class_scrollboxscroll.h"
#include "app/class_stripimages.h"
#include "app/strip_readpool.h"
#include "dng/class_dngconvert.h"
#include "platform/core/message_box.h"

namespace {
// Reads claimed at once without workers; with them, twice as many as workers, so that a worker
// finds its next read while the main thread takes the last.
constexpr size_t kPassBatch = 8;
}  // namespace

ImageReadThread::ImageReadThread(const std::string& folder, TScrollBoxScroll* strip, StripImages* model,
                                 ImageReadHost* host, int sizeCode, const std::string& cacheFolder, bool start,
                                 Role role)
    : fFolder(folder),
      fStrip(strip),
      fModel(model),
      fHost(host),
      fSizeCode(sizeCode),
      fCacheFolder(cacheFolder),
      fRole(role),
      fConverter(std::make_unique<DNGConvert>()) {
  if (start) Start();
}

ImageReadThread::~ImageReadThread() { TerminateAndWait(); }

size_t ImageReadThread::Batch() const { return fPool ? 2 * fPool->Workers() : kPassBatch; }

void ImageReadThread::StartReads(std::vector<StripReadJob> jobs) {
  if (!fPool) return StripHandOver::StartReads(std::move(jobs));
  fPool->Add(std::move(jobs));
}

std::vector<StripReadResult> ImageReadThread::TakeReads() {
  if (!fPool) return StripHandOver::TakeReads();
  return fPool->Take([this] { return Terminated(); }, fViewMoved);
}

size_t ImageReadThread::ReadsPending() const {
  return fPool ? fPool->Pending() : StripHandOver::ReadsPending();
}

std::vector<StripReadJob> ImageReadThread::WithdrawReads() {
  return fPool ? fPool->Withdraw() : StripHandOver::WithdrawReads();
}

void ImageReadThread::ReadsApplied() {
  // The frames in view show as each is read: the loading panel goes with the first.
  if (fRole != Role::Open || fFirstShown) return;
  fFirstShown = true;
  if (fHost) fHost->FirstPassDone();
}

bool ImageReadThread::RunOnMain(const std::function<void()>& fn) {
  return Synchronize([&fn] {
    try {
      fn();
    } catch (...) {
      tav::ShowApplicationException(std::current_exception());
    }
  });
}

void ImageReadThread::Execute() {
  try {
    fPool = std::make_unique<StripReadPool>(fSizeCode, fCacheFolder);
  } catch (...) {
    // No workers to be had (threads or memory short): the passes read on this thread alone.
    fPool.reset();
  }
  // The workers end with the passes, on every way out.
  struct PoolEnd {
    std::unique_ptr<StripReadPool>& pool;
    ~PoolEnd() { pool.reset(); }
  } poolEnd{fPool};
  if (fRole == Role::Open) {
    RunOnMain([&] {
      if (fHost) fHost->LoadingShown();
    });
    RunOnMain([&] {
      if (fStrip) fStrip->Relayout();
    });
    RunOnMain([&] {
      fModel->PaintSelected();
      fModel->ScrollSelectedInView();
    });
  }
  // One pass over every frame, the frames in view first: no wait for a first pass to drain.
  while (!Terminated()) {
    bool done = true;
    try {
      done = fModel->LoadFiles(StripPass::Later, this);
    } catch (...) {
      // A pass cut short on this thread (memory short) ends the passes like a finished one: the
      // reason is shown, and the loading panel, the watcher and the end are still handed over.
      const std::exception_ptr error = std::current_exception();
      if (fPool) fPool->Withdraw();
      RunOnMain([&] {
        fModel->ReleaseClaims();
        tav::ShowApplicationException(error);
      });
    }
    ++fPasses;
    // A pass with nothing to read ends the loading look too.
    if (fRole == Role::Open && !fFirstShown) RunOnMain([&] { ReadsApplied(); });
    if (done) break;
  }
  fPool.reset();
  // A stopped thread hands nothing more over; the main form keeps its watcher then.
  // Apart: a watcher that cannot start leaves the end handed over.
  RunOnMain([&] {
    if (fHost && fRole == Role::Open) fHost->ReplaceWatcher(fFolder);
  });
  RunOnMain([&] {
    if (fHost) fHost->ReadsEnded();
  });
}
