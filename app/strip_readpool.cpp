#include "app/strip_readpool.h"

#include <algorithm>
#include <chrono>

#include "app/main_filelist.h"
#include "dng/class_dngconvert.h"
#include "platform/core/process_start.h"
#include "platform/gui/image_decode.h"

namespace {
constexpr size_t kMaxWorkers = 8;
// Decoded pictures in flight at once: a batch of 24 MP pictures decoded whole would be 768 MiB.
constexpr size_t kBudgetBytes = size_t{512} << 20;
// A DNG's preview is at most 2,000 pixels wide; its decode stays below this.
constexpr size_t kDngPreviewBytes = size_t{16} << 20;
// How often a waiting batch asks whether it is to stop.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

size_t DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, kMaxWorkers);
}
}  // namespace

size_t StripReadBytes(const StripReadJob& job) {
  if (job.Kind == fkDNG) return kDngPreviewBytes;
  if (job.Kind < 0 || job.Kind > 7) return 0;
  return tav::ImageDecodeBytes(job.Path, job.Kind, [](QSize size) { return ThumbnailReduction(size.width()); });
}

StripReadPool::StripReadPool(int sizeCode, const std::string& cacheFolder)
    : StripReadPool(
          DefaultWorkers(), kBudgetBytes,
          [sizeCode, cacheFolder](const StripReadJob& job, DNGConvert& conv) {
            return ReadStripFrame(job, conv, sizeCode, cacheFolder);
          },
          StripReadBytes) {}

StripReadPool::StripReadPool(size_t workers, size_t budgetBytes, ReadFn read, CostFn cost)
    : fBudget(budgetBytes), fRead(std::move(read)), fCost(std::move(cost)) {
  workers = std::max<size_t>(1, workers);
  for (size_t i = 0; i < workers; ++i) fConverters.push_back(std::make_unique<DNGConvert>());
  for (size_t i = 0; i < workers; ++i) fThreads.emplace_back([this, i] { Work(*fConverters[i]); });
}

StripReadPool::~StripReadPool() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fQuit = true;
  }
  fWake.notify_all();
  for (std::thread& t : fThreads) t.join();
}

bool StripReadPool::CanStart() const {
  if (!fJobs || fNext >= fOrder.size()) return false;
  // A read too large to share the budget (one of unknown size included) runs alone; the others
  // wait for room.
  if (fRunning == 0) return true;
  return fInFlight <= fBudget && fCosts[fOrder[fNext]] <= fBudget - fInFlight;
}

void StripReadPool::Work(DNGConvert& conv) {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fWake.wait(lock, [this] { return fQuit || CanStart(); });
    if (fQuit) return;
    const size_t i = fOrder[fNext++];
    const size_t cost = fCosts[i];
    ++fRunning;
    fInFlight += cost;
    const StripReadJob& job = (*fJobs)[i];
    lock.unlock();
    StripReadResult result;
    try {
      const tav::HelperStopScope stop(fStop);
      result = fRead(job, conv);
    } catch (...) {
      // The readers catch their own failures; anything else is a failed read like theirs.
      result = StripReadResult();
      result.Job = job;
      result.Dng.Problem = kProblemUnknown;
    }
    lock.lock();
    fResults[i] = std::move(result);
    --fRunning;
    fInFlight -= cost;
    fDone.notify_all();
    fWake.notify_all();
  }
}

std::vector<StripReadResult> StripReadPool::Read(const std::vector<StripReadJob>& jobs,
                                                 const std::function<bool()>& stopped) {
  std::vector<size_t> costs(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) costs[i] = fCost ? fCost(jobs[i]) : 0;
  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return jobs[i].WantPicture; });

  std::unique_lock<std::mutex> lock(fMutex);
  fJobs = &jobs;
  fOrder = std::move(order);
  fCosts = std::move(costs);
  fResults.assign(jobs.size(), std::nullopt);
  fNext = 0;
  fStop = false;
  fWake.notify_all();
  while (fNext < fOrder.size() || fRunning > 0) {
    fDone.wait_for(lock, kStopPoll);
    if (!fStop && stopped && stopped()) {
      fNext = fOrder.size();  // nothing more starts
      fStop = true;
    }
  }
  std::vector<StripReadResult> results;
  results.reserve(jobs.size());
  for (std::optional<StripReadResult>& r : fResults)
    if (r) results.push_back(std::move(*r));
  fJobs = nullptr;
  fResults.clear();
  return results;
}
