#include "platform/core/tthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"

namespace {
using namespace std::chrono_literals;

// A thread whose body is a test's lambda; it has access to the protected calls through `self`.
class LambdaThread : public tav::TQtThread {
 public:
  explicit LambdaThread(std::function<void(LambdaThread&)> body) : fBody(std::move(body)) {}
  ~LambdaThread() override { TerminateAndWait(); }
  using TQtThread::PostMessageToMain;
  using TQtThread::SendMessageToMain;
  using TThread::SetReturnValue;
  using TThread::SleepUnlessTerminated;
  using TThread::Synchronize;

 protected:
  void Execute() override { fBody(*this); }

 private:
  std::function<void(LambdaThread&)> fBody;
};

// Counts hand-overs queued, so a test can wait until a thread blocks in Synchronize.
std::atomic<int> gWakeUps{0};
void CountWakeUp() { gWakeUps.fetch_add(1); }

void WaitUntil(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;  // a cap a loaded machine never reaches
  while (!cond() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
}

class Recorder : public QObject {
 public:
  struct Msg {
    int msg;
    intptr_t w, l;
    bool onMain;
  };
  std::vector<Msg> got;
  bool event(QEvent* e) override {
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      got.push_back({m->Msg(), m->WParam(), m->LParam(), TThread::IsMainThread()});
      return true;
    }
    return QObject::event(e);
  }
};
}  // namespace

TEST(TThread, MainThreadServesHandOversWhileItWaits) {
  // No event loop runs: only WaitFor can serve these, so a deadlock here would hang the test.
  std::vector<std::thread::id> ranOn;
  auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(self.Synchronize([&] { ranOn.push_back(std::this_thread::get_id()); }));
    self.SetReturnValue(7);
  });
  EXPECT_EQ(t->WaitFor(), 7);
  ASSERT_EQ(ranOn.size(), 20u);
  for (auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(TThread, PendingHandOverOfATerminatedThreadIsDropped) {
  SetSynchronizeWakeUp(&CountWakeUp);
  const int before = gWakeUps.load();
  std::atomic<bool> ran{false};
  std::atomic<int> result{-1};
  std::atomic<bool> afterward{false};
  auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
    result = self.Synchronize([&] { ran = true; }) ? 1 : 0;
    // Once terminated, further hand-overs return at once, unrun.
    afterward = self.Synchronize([&] { ran = true; });
  });
  // The hand-over is queued and nobody serves it yet.
  while (gWakeUps.load() == before) std::this_thread::sleep_for(1ms);
  QElapsedTimer clock;
  clock.start();
  t->Terminate();
  t->WaitFor();  // would run the hand-over were it not dropped
  SetSynchronizeWakeUp(nullptr);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_FALSE(ran);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(afterward);
  EXPECT_FALSE(CheckSynchronize());  // nothing left in the queue
}

TEST(TThread, EventLoopServesHandOversAndMessages) {
  tav::InstallSynchronizeDispatcher();
  Recorder form;
  tav::SetMainFormTarget(&form);
  std::atomic<bool> sent{false};
  auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
    EXPECT_TRUE(self.SendMessageToMain(tav::UM_FILE_ADDED, 0, 1234));
    // A sent message has been handled when the send returns.
    sent = true;
    EXPECT_TRUE(self.PostMessageToMain(tav::UM_UPDATE_DONE, 5, -6));
  });
  WaitUntil([&] { return form.got.size() == 2; });
  t->WaitFor();
  tav::SetMainFormTarget(nullptr);
  EXPECT_TRUE(sent);
  ASSERT_EQ(form.got.size(), 2u);
  EXPECT_EQ(form.got[0].msg, 2034);
  EXPECT_EQ(form.got[0].w, 0);
  EXPECT_EQ(form.got[0].l, 1234);
  EXPECT_TRUE(form.got[0].onMain);
  EXPECT_EQ(form.got[1].msg, 2026);
  EXPECT_EQ(form.got[1].w, 5);
  EXPECT_EQ(form.got[1].l, -6);
}

TEST(TThread, TerminatedThreadSendsAndPostsNothing) {
  tav::InstallSynchronizeDispatcher();
  Recorder form;
  tav::SetMainFormTarget(&form);
  std::atomic<bool> go{false};
  bool sent = true, posted = true;
  auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
    while (!go) std::this_thread::sleep_for(1ms);
    sent = self.SendMessageToMain(tav::UM_FILE_REMOVED, 0, 1);
    posted = self.PostMessageToMain(tav::UM_UPDATE_CLOSE, 0, 0);
  });
  t->Terminate();
  go = true;
  t->WaitFor();
  QCoreApplication::processEvents();
  tav::SetMainFormTarget(nullptr);
  EXPECT_FALSE(sent);
  EXPECT_FALSE(posted);
  EXPECT_TRUE(form.got.empty());
}

TEST(TThread, SleepEndsOnTerminateAndDestructorStopsTheThread) {
  std::atomic<int> slept{0};
  QElapsedTimer clock;
  clock.start();
  {
    auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
      while (self.SleepUnlessTerminated(60000)) ++slept;
    });
    std::this_thread::sleep_for(20ms);
  }  // destruction terminates and joins
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(slept, 0);
}

TEST(TThread, ExceptionsReachTheRightThread) {
  std::atomic<bool> caught{false};
  auto t = TThread::StartNew<LambdaThread>([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw std::runtime_error("in hand-over"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    throw std::runtime_error("in body");
  });
  t->WaitFor();
  EXPECT_TRUE(caught);
  ASSERT_TRUE(t->FatalException());
  EXPECT_THROW(std::rethrow_exception(t->FatalException()), std::runtime_error);
  EXPECT_TRUE(t->Finished());
}

TEST(TThread, NestedWaitsServeTheInnerThreadsHandOvers) {
  // Main waits for A; A waits for B; B hands over to main. Main must serve B while inside A's wait.
  std::atomic<bool> served{false};
  auto a = TThread::StartNew<LambdaThread>([&](LambdaThread&) {
    auto b = TThread::StartNew<LambdaThread>([&](LambdaThread& self) { self.Synchronize([&] { served = true; }); });
    b->WaitFor();
  });
  a->WaitFor();
  EXPECT_TRUE(served);
}
