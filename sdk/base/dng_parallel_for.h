#pragma once
// Runs f(i) for i in [0, count) on up to threadCount std::threads (the caller's thread among them).
// The first exception thrown by any f stops further indices and is rethrown after every thread ended.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/base/dng_types.h"

template <typename F>
void ParallelFor(uint32 count, uint32 threadCount, F&& f) {
  threadCount = std::max<uint32>(1, std::min(threadCount, count));
  if (threadCount == 1) {
    for (uint32 i = 0; i < count; ++i) f(i);
    return;
  }
  std::atomic<uint32> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto worker = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const uint32 i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      try {
        f(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(errorLock);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(threadCount - 1);
  try {
    for (uint32 t = 1; t < threadCount; ++t) threads.emplace_back(worker);
  } catch (...) {
    // No more threads to be had: the ones running and this one finish the work.
  }
  worker();
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

// A sensible default worker count for pixel decoding: the cores, at most 8.
inline uint32 DefaultDecodeThreads() {
  const uint32 n = std::thread::hardware_concurrency();
  return std::clamp<uint32>(n ? n : 1, 1, 8);
}
