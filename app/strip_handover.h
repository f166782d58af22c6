#pragma once
// How a preview pass of the strip model reaches the main thread from the thread it reads on: the
// model claims frames and applies what was read on the main thread, and reads in between on the
// pass's own thread with that thread's converter. The loading thread implements it; a pass on the
// main thread uses the model's own.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/strip_readers.h"

class DNGConvert;

class StripHandOver {
 public:
  virtual ~StripHandOver() = default;
  // Runs fn on the main thread and waits for it; false, fn not run, once the pass is to stop.
  virtual bool RunOnMain(const std::function<void()>& fn) = 0;
  // The pass is to stop (tested once per batch).
  virtual bool Stopped() const = 0;
  // What the reads use on the pass's thread.
  virtual DNGConvert& Converter() = 0;
  virtual int SizeCode() const = 0;
  virtual const std::string& CacheFolder() const = 0;
  // Frames claimed, read and handed over together.
  virtual size_t Batch() const = 0;
  // The frames read in the pass's own thread (not the main thread): the reads that the main
  // thread never does (a changed or unreadable file, a picture let go) are this pass's.
  virtual bool OffMain() const = 0;
  // Reads a claimed batch (touching no frame); the results of the reads that ran, in the jobs'
  // order. One after another with Converter() unless the pass reads on several threads.
  virtual std::vector<StripReadResult> ReadBatch(const std::vector<StripReadJob>& jobs) {
    std::vector<StripReadResult> results;
    results.reserve(jobs.size());
    for (const StripReadJob& job : jobs) results.push_back(ReadStripFrame(job, Converter(), SizeCode(), CacheFolder()));
    return results;
  }
};
