/*
 * Tests the band helpers and TWorkerThread. SplitBand divides rows into bands, and RunBands runs
 * one body per band on threads and counts the waits that timed out. Every band is joined even
 * after a timeout or an exception, and an exception from a band reaches the caller only after that
 * join.
 */
#include "platform/core/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

TEST(WorkerThread, BandsCoverEveryRowOnce) {
  for (int total : {0, 1, 5, 10, 11, 99, 1000}) {
    for (int count : {1, 5, 10, 15}) {
      std::vector<int> hits(total, 0);
      // RunBands takes the band count, a wait in milliseconds and the body, and returns how many
      // waits expired.
      int timeouts = RunBands(count, 30000, [&](int band) {
        // A band is the half-open range [first, last), and when there are fewer rows than bands
        // some bands are empty.
        TBand b = SplitBand(total, count, band);
        ASSERT_LE(0, b.first);
        ASSERT_LE(b.first, b.last);
        ASSERT_LE(b.last, total);
        for (int r = b.first; r < b.last; ++r) ++hits[r];  // disjoint bands: no race
      });
      EXPECT_EQ(timeouts, 0);
      for (int r = 0; r < total; ++r) ASSERT_EQ(hits[r], 1) << total << "/" << count << " row " << r;
    }
  }
}

TEST(WorkerThread, TimedWaitExpiresAndDestructionJoins) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  {
    TWorkerThread w([&] {
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      finished = true;
    });
    // WaitFor returns false when the time runs out before the work ends, and the completion event
    // stays unset.
    EXPECT_FALSE(w.WaitFor(20));
    EXPECT_FALSE(w.CompletionEvent().IsSet());
    release = true;
  }  // destroying joins: the work has finished by now
  EXPECT_TRUE(finished.load());
}

TEST(WorkerThread, TimedOutBandIsStillJoined) {
  std::atomic<int> done{0};
  int timeouts = RunBands(3, 1, [&](int band) {
    // Far past the 1 ms wait even when the waiting thread is held up on a loaded machine.
    if (band == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ++done;
  });
  // Band 1 sleeps far past the 1 ms wait, yet all three bands are counted as done because RunBands
  // still joins it.
  EXPECT_GE(timeouts, 1);
  EXPECT_EQ(done.load(), 3);
}

TEST(WorkerThread, ExceptionSetsEventAndIsRethrownAfterJoin) {
  std::atomic<int> done{0};
  EXPECT_THROW(RunBands(4, 30000,
                        [&](int band) {
                          if (band == 2) throw std::runtime_error("band failed");
                          ++done;
                        }),
               std::runtime_error);
  // The other three bands still ran before the exception was rethrown.
  EXPECT_EQ(done.load(), 3);
  TWorkerThread w([] { throw 1; });
  // A body that throws still counts as completed, so WaitFor returns true.
  EXPECT_TRUE(w.WaitFor(30000));
}

}  // namespace
