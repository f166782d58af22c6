#include "platform/gui/off_main_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <thread>

// The work runs on another thread while the main thread serves what was queued for it; the
// work's exception comes back to the caller.
TEST(OffMainWait, WorkRunsOffTheMainThreadWhileItsEventsAreServed) {
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id ran;
  std::atomic<bool> served{false};
  bool servedBeforeEnd = false;
  std::atomic<bool> ended{false};
  QMetaObject::invokeMethod(qApp, [&] {
    served = true;
    servedBeforeEnd = !ended.load();
  }, Qt::QueuedConnection);
  tav::RunOffMainServingPaints([&] {
    ran = std::this_thread::get_id();
    // Long enough for the main thread to serve its queue first.
    for (int i = 0; i < 500 && !served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = true;
  });
  EXPECT_NE(ran, main);
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(served.load());
  EXPECT_TRUE(servedBeforeEnd);
  EXPECT_THROW(tav::RunOffMainServingPaints([] { throw std::runtime_error("bad"); }), std::runtime_error);
  // Off the main thread the work runs in place.
  std::thread other([&] {
    std::thread::id inner;
    tav::RunOffMainServingPaints([&] { inner = std::this_thread::get_id(); });
    EXPECT_EQ(inner, std::this_thread::get_id());
  });
  other.join();
}
