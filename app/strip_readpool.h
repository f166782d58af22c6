#pragma once
// Reads a batch of claimed strip frames on a few worker threads at once, each with a DNG
// converter of its own. The frames near the view start first; what the decodes in flight hold
// together stays under a memory budget (a read costed above the budget, or of unknown size, runs
// alone). The
// thread that asks for a batch waits for it and may stop it: reads not yet started are dropped,
// and a read in progress that waits for a helper process ends at once (the helper is killed).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

  size_t Workers() const { return fThreads.size(); }

 private:
  void Work(DNGConvert& conv);
  bool CanStart() const;

  size_t fBudget;
  ReadFn fRead;
  CostFn fCost;
  std::vector<std::unique_ptr<DNGConvert>> fConverters;
  std::vector<std::thread> fThreads;

  std::mutex fMutex;
  std::condition_variable fWake;  // workers: a read may start, or quit
  std::condition_variable fDone;  // the asking thread: a read ended
  bool fQuit = false;
  // The batch in progress.
  const std::vector<StripReadJob>* fJobs = nullptr;
  std::vector<size_t> fOrder;  // job indexes, near the view first
  std::vector<size_t> fCosts;
  std::vector<std::optional<StripReadResult>> fResults;
  size_t fNext = 0;  // into fOrder
  size_t fRunning = 0;
  size_t fInFlight = 0;  // bytes of the reads running
  std::atomic<bool> fStop{false};  // the running reads' helper stop
};

// The bytes a strip read is expected to hold at its largest: a thumbnail's decode from the file's
// header (a JPEG at its reduction, a progressive one with the whole picture's coefficients), a DNG
// preview's at most; a file whose size the header does not tell costs SIZE_MAX.
size_t StripReadBytes(const StripReadJob& job);
