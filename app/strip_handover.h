#pragma once
// How a preview pass of the strip model reaches the main thread from the thread it reads on: the
// model claims frames and applies what was read on the main thread, and reads in between on the
// pass's own thread with that thread's converter. The loading thread implements it; a pass on the
// main thread uses the model's own.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/strip_readers.h"

class DNGConvert;

class StripHandOver {
 public:
  virtual ~StripHandOver() = default;
  // Runs fn on the main thread and waits for it; false, fn not run, once the pass is to stop.
  virtual bool RunOnMain(const std::function<void()>& fn) = 0;
  // The pass is to stop (tested once per hand-over).
  virtual bool Stopped() const = 0;
  // What the reads use on the pass's thread.
  virtual DNGConvert& Converter() = 0;
  virtual int SizeCode() const = 0;
  virtual const std::string& CacheFolder() const = 0;
  // Frames read at once: claimed and not yet handed back.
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
  // The reads as a stream: claimed jobs start in the order given, and TakeReads hands back those
  // that ended (waiting for one while any runs). Here each taking reads all started with
  // ReadBatch; a pass with workers hands each read back as it ends.
  virtual void StartReads(std::vector<StripReadJob> jobs) {
    fStarted.insert(fStarted.end(), std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
  }
  virtual std::vector<StripReadResult> TakeReads() { return ReadBatch(std::exchange(fStarted, {})); }
  // Reads started and not yet taken.
  virtual size_t ReadsPending() const { return fStarted.size(); }
  // While TakeReads waits for a read, moved() tells whether the view moved since the reads were
  // claimed: the wait then ends with what ended so far (perhaps nothing), so that the reads not
  // begun are claimed again from the view before a worker starts one for a frame passed long ago.
  virtual void FollowView(std::function<bool()> moved) { (void)moved; }
  // The reads started that no worker began yet, taken back.
  virtual std::vector<StripReadJob> WithdrawReads() { return std::exchange(fStarted, {}); }
  // Called on the main thread after a hand-over's reads were applied to the frames.
  virtual void ReadsApplied() {}

 private:
  std::vector<StripReadJob> fStarted;
};
