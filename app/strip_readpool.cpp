#include "app/strip_readpool.h"

#include <algorithm>
#include <chrono>

#include <unistd.h>

#include "app/main_filelist.h"
#include "dng/class_dngconvert.h"
#include "platform/core/process_start.h"
#include "platform/core/regular_file.h"
#include "platform/gui/decode_gate.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/image_decode_jpeg.h"

namespace {
constexpr size_t kMaxWorkers = 8;
// Decoded pictures in flight at once: a batch of 24 MP pictures decoded whole would be 768 MiB.
constexpr size_t kBudgetBytes = size_t{512} << 20;
// A DNG's directories and converter state while its preview is read, besides the preview.
constexpr size_t kDngReadBytes = size_t{16} << 20;
// How often a waiting batch asks whether it is to stop.
constexpr auto kStopPoll = std::chrono::milliseconds(5);

// The results of reads ended, without the order they came in by.
std::vector<StripReadResult> ResultsOf(std::vector<std::pair<uint64_t, StripReadResult>>& ended) {
  std::vector<StripReadResult> results;
  results.reserve(ended.size());
  for (auto& e : ended) results.push_back(std::move(e.second));
  return results;
}

size_t DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, kMaxWorkers);
}
}  // namespace

size_t StripReadBytes(const StripReadJob& job) {
  if (job.Kind == fkDNG) {
    const int fd = tav::OpenRegularFile(job.Path);
    if (fd < 0) return kDngReadBytes;
    // The preview is decoded no larger than the frame's fit and the step picture need: booked
    // at twice the thumbnail's reduction's size.
    const auto thumbnail = [](QSize size) { return ThumbnailReduction(size.width()); };
    const tav::DecodeCost cost =
        tav::DngPreviewCost(fd, [&thumbnail](QSize size) { return tav::JpegReduction(thumbnail, size) / 2; });
    ::close(fd);
    return cost.Bytes == SIZE_MAX ? kDngReadBytes : kDngReadBytes + cost.Bytes;
  }
  if (job.Kind < 0 || job.Kind > 7) return 0;
  // A picture kept for its frame is read at the frame's size; the turn is not read here, so the
  // larger of the two.
  const auto reduction = [&job](QSize size) {
    if (!job.WantPicture) return ThumbnailReduction(size.width());
    const int target = std::max(ThumbnailTarget(size, false, job.FrameHeight, job.PixelRatio),
                                ThumbnailTarget(size, true, job.FrameHeight, job.PixelRatio));
    return ThumbnailReduction(size.width(), target);
  };
  return tav::ImageDecodeBytes(job.Path, job.Kind, reduction);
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
  try {
    for (size_t i = 0; i < workers; ++i) fThreads.emplace_back([this, i] { Work(*fConverters[i]); });
  } catch (...) {
    // A worker that cannot start: those started end before the failure goes on.
    Quit();
    throw;
  }
}

StripReadPool::~StripReadPool() { Quit(); }

void StripReadPool::Quit() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fQuit = true;
  }
  fWake.notify_all();
  for (std::thread& t : fThreads) t.join();
}

size_t StripReadPool::NextToStart() const {
  // A read that fits the room left starts, though one before it waits for more room; one passed
  // over kMostSkips times keeps its room from then on, so that it is not held back for ever. A
  // read too large to share the budget (one of unknown size included) runs alone.
  size_t reserved = 0;
  const size_t look = std::min(fQueue.size(), kLookAhead);
  for (size_t i = 0; i < look; ++i) {
    const Queued& q = fQueue[i];
    if (fRunning == 0 && reserved == 0) return i;
    const size_t room = fInFlight <= fBudget ? fBudget - fInFlight : 0;
    if (reserved <= room && q.Cost <= room - reserved) return i;
    if (q.Skips >= kMostSkips) {
      if (q.Cost > fBudget) return kNone;  // nothing more starts until it can run alone
      reserved += q.Cost;
    }
  }
  return kNone;
}

void StripReadPool::Work(DNGConvert& conv) {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    size_t next = kNone;
    fWake.wait(lock, [&] { return fQuit || (next = NextToStart()) != kNone; });
    if (fQuit) return;
    for (size_t i = 0; i < next; ++i) ++fQueue[i].Skips;
    Queued q = std::move(fQueue[next]);
    fQueue.erase(fQueue.begin() + static_cast<std::ptrdiff_t>(next));
    const size_t cost = q.Cost;
    ++fRunning;
    fInFlight += cost;
    const StripReadJob& job = q.Job;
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
    fEnded.emplace_back(q.Seq, std::move(result));
    --fRunning;
    fInFlight -= cost;
    fDone.notify_all();
    fWake.notify_all();
  }
}

void StripReadPool::Add(std::vector<StripReadJob> jobs) {
  std::vector<size_t> costs(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) costs[i] = fCost ? fCost(jobs[i]) : 0;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fRunning == 0) fStop = false;  // the last stop's reads have all ended
    for (size_t i = 0; i < jobs.size(); ++i) fQueue.push_back(Queued{fSeq++, std::move(jobs[i]), costs[i], 0});
  }
  fWake.notify_all();
}

std::vector<std::pair<uint64_t, StripReadResult>> StripReadPool::TakeEnded(std::unique_lock<std::mutex>& lock,
                                                                          const std::function<bool()>& stopped,
                                                                          bool all,
                                                                          const std::function<bool()>& until) {
  for (;;) {
    if (!fStop && (!fQueue.empty() || fRunning > 0) && stopped && stopped()) {
      fQueue.clear();  // nothing more starts
      fStop = true;    // and the running reads' helpers end
    }
    if (fRunning == 0 && fQueue.empty()) break;
    if (!all && (!fEnded.empty() || (until && until()))) break;
    fDone.wait_for(lock, kStopPoll);
  }
  return std::exchange(fEnded, {});
}

std::vector<StripReadResult> StripReadPool::Take(const std::function<bool()>& stopped,
                                                 const std::function<bool()>& until) {
  std::unique_lock<std::mutex> lock(fMutex);
  std::vector<std::pair<uint64_t, StripReadResult>> ended = TakeEnded(lock, stopped, false, until);
  return ResultsOf(ended);
}

std::vector<StripReadJob> StripReadPool::Withdraw() {
  std::lock_guard<std::mutex> lock(fMutex);
  std::vector<StripReadJob> jobs;
  jobs.reserve(fQueue.size());
  for (Queued& q : fQueue) jobs.push_back(std::move(q.Job));
  fQueue.clear();
  return jobs;
}

size_t StripReadPool::Pending() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fQueue.size() + fRunning + fEnded.size();
}

std::vector<StripReadResult> StripReadPool::Read(const std::vector<StripReadJob>& jobs,
                                                 const std::function<bool()>& stopped) {
  std::vector<size_t> costs(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) costs[i] = fCost ? fCost(jobs[i]) : 0;
  std::vector<size_t> order(jobs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return jobs[i].WantPicture; });

  std::unique_lock<std::mutex> lock(fMutex);
  // Job i comes in as first + i: the results sort back into the jobs' order.
  const uint64_t first = fSeq;
  fSeq += jobs.size();
  if (fRunning == 0) fStop = false;
  for (size_t i : order) fQueue.push_back(Queued{first + i, jobs[i], costs[i], 0});
  fWake.notify_all();
  std::vector<std::pair<uint64_t, StripReadResult>> ended = TakeEnded(lock, stopped, true);
  std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return ResultsOf(ended);
}
