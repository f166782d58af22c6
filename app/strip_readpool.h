#pragma once
// Reads a batch of claimed strip frames on a few worker threads at once, each with a DNG
// converter of its own. The frames near the view start first; what the decodes in flight hold
// together stays under a memory budget (a read costed above the budget, or of unknown size, runs
// alone; a small read may start beside a large one that waits for room). The
// thread that asks for a batch waits for it and may stop it: reads not yet started are dropped,
// and a read in progress that waits for a helper process ends at once (the helper is killed).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/strip_readers.h"

class DNGConvert;

class StripReadPool {
 public:
  // One frame's read on a worker with its converter (ReadStripFrame in the program).
  using ReadFn = std::function<StripReadResult(const StripReadJob&, DNGConvert&)>;
  // Bytes a job's decode is expected to hold (StripReadBytes in the program).
  using CostFn = std::function<size_t(const StripReadJob&)>;

  // The program's pool: min(cores, 8) workers, the program's readers and budget.
  StripReadPool(int sizeCode, const std::string& cacheFolder);
  StripReadPool(size_t workers, size_t budgetBytes, ReadFn read, CostFn cost);
  ~StripReadPool();
  StripReadPool(const StripReadPool&) = delete;
  StripReadPool& operator=(const StripReadPool&) = delete;

  // Reads the jobs and returns their results in the jobs' order; stopped is asked every few
  // milliseconds while the batch runs, and once it holds no further read starts and the running
  // reads' helpers are stopped (the results then hold the reads that ran).
  std::vector<StripReadResult> Read(const std::vector<StripReadJob>& jobs, const std::function<bool()>& stopped);

  // The same as a stream: jobs added start after those added before; Take returns the reads
  // ended so far, waiting for one while any is to come (stopped as for Read, the reads not
  // started then dropped); Withdraw takes back the jobs not started.
  void Add(std::vector<StripReadJob> jobs);
  // With until, the wait also ends once until() holds, with the reads ended so far.
  std::vector<StripReadResult> Take(const std::function<bool()>& stopped, const std::function<bool()>& until = {});
  std::vector<StripReadJob> Withdraw();
  // Jobs added and not yet taken back with Take or Withdraw.
  size_t Pending();

  size_t Workers() const { return fThreads.size(); }

 private:
  struct Queued {
    uint64_t Seq;
    StripReadJob Job;
    size_t Cost;
    size_t Skips;  // reads started before it since it came in
  };
  static constexpr size_t kNone = SIZE_MAX;
  // Reads that may start past one that waits for room, and how far down the queue one is looked for.
  static constexpr size_t kMostSkips = 64;
  static constexpr size_t kLookAhead = 64;
  void Work(DNGConvert& conv);
  void Quit();
  // The queue's read to start now, or kNone.
  size_t NextToStart() const;
  std::vector<std::pair<uint64_t, StripReadResult>> TakeEnded(std::unique_lock<std::mutex>& lock,
                                                             const std::function<bool()>& stopped, bool all,
                                                             const std::function<bool()>& until = {});

  size_t fBudget;
  ReadFn fRead;
  CostFn fCost;
  std::vector<std::unique_ptr<DNGConvert>> fConverters;
  std::vector<std::thread> fThreads;

  std::mutex fMutex;
  std::condition_variable fWake;  // workers: a read may start, or quit
  std::condition_variable fDone;  // the asking thread: a read ended
  bool fQuit = false;
  // The reads to start, in order, and those ended and not yet taken, by the order they came in.
  std::deque<Queued> fQueue;
  std::vector<std::pair<uint64_t, StripReadResult>> fEnded;
  uint64_t fSeq = 0;
  size_t fRunning = 0;
  size_t fInFlight = 0;  // bytes of the reads running
  std::atomic<bool> fStop{false};  // the running reads' helper stop
};

// The bytes a strip read is expected to hold at its largest: a thumbnail's decode from the file's
// header (a JPEG at its reduction, a progressive one with the whole picture's coefficients), a DNG
// preview's at most; a file whose size the header does not tell costs SIZE_MAX.
size_t StripReadBytes(const StripReadJob& job);
