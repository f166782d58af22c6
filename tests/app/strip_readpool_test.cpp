#include "app/strip_readpool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/class_scrollboxscroll.h"
#include "app/class_stripimages.h"
#include "app/main_filelist.h"
#include "app/main_imagereadthread.h"
#include "dng/class_dngconvert.h"
#include "platform/gui/jxr_decoder.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/common/jpeg_fixture.h"
#include "tests/app/strip_fake_host.h"

namespace {

std::vector<StripReadJob> Jobs(size_t n) {
  std::vector<StripReadJob> jobs(n);
  for (size_t i = 0; i < n; ++i) {
    jobs[i].Id = i;
    jobs[i].Kind = fkPNG;
  }
  return jobs;
}

// Reads that wait until they are let go, counting how many run at once.
struct GatedReads {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int running = 0, most = 0, started = 0, ended = 0;
  std::vector<uint64_t> order;

  StripReadPool::ReadFn Fn() {
    return [this](const StripReadJob& job, DNGConvert&) {
      std::unique_lock<std::mutex> lock(m);
      ++started;
      order.push_back(job.Id);
      most = std::max(most, ++running);
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      --running;
      ++ended;
      StripReadResult r;
      r.Job = job;
      return r;
    };
  }
  bool WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return started >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

// A shown strip of n PNG frames w x h ("1000.png", ...), laid out.
struct PngStrip {
  PngStrip(const std::string& tag, int n, int w, int h) {
    tav::InstallSynchronizeDispatcher();
    strip.resize(800, 108);
    strip.show();
    dir = tavtest::MakeTempDir(tag) + "/";
    for (int i = 0; i < n; ++i) {
      const std::string name = std::to_string(1000 + i) + ".png";
      striptest::WritePng(dir + name, w, h, QColor(i % 256, 10, 10));
      model.Add(name, dir, i, i, strip.FrameHeight(), fkPNG, false);
    }
    strip.SetRange(model.RedoHeight(strip.FrameHeight()));
  }
  striptest::FakeHost host;
  TScrollBoxScroll strip;
  StripImages model{&host, &strip};
  std::string dir;
};

}  // namespace

TEST(StripReadPoolTest, ABatchIsReadOnAllWorkersNearTheViewFirstInTheJobsOrder) {
  GatedReads reads;
  StripReadPool pool(4, 1000, reads.Fn(), [](const StripReadJob&) { return size_t{1}; });
  std::vector<StripReadJob> jobs = Jobs(12);
  for (size_t i = 0; i < jobs.size(); ++i) jobs[i].WantPicture = i >= 6;  // the near ones come last
  std::vector<StripReadResult> results;
  std::thread asker([&] { results = pool.Read(jobs, [] { return false; }); });
  ASSERT_TRUE(reads.WaitStarted(4));
  {
    std::lock_guard<std::mutex> lock(reads.m);
    EXPECT_EQ(reads.started, 4);  // one a worker while none ends
    for (uint64_t id : reads.order) EXPECT_GE(id, 6u) << "a frame far from the view started first";
  }
  reads.Open();
  asker.join();
  EXPECT_EQ(reads.most, 4);
  ASSERT_EQ(results.size(), jobs.size());
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].Job.Id, i);
}

TEST(StripReadPoolTest, AStopStartsNoFurtherReadAndWaitsForThoseInFlight) {
  GatedReads reads;
  StripReadPool pool(3, 1000, reads.Fn(), [](const StripReadJob&) { return size_t{1}; });
  const std::vector<StripReadJob> jobs = Jobs(20);
  std::atomic<bool> stop{false};
  std::vector<StripReadResult> results;
  std::atomic<bool> returned{false};
  std::thread asker([&] {
    results = pool.Read(jobs, [&] { return stop.load(); });
    returned = true;
  });
  ASSERT_TRUE(reads.WaitStarted(3));
  stop = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The reads in progress hold the batch.
  EXPECT_FALSE(returned.load());
  reads.Open();
  asker.join();
  {
    std::lock_guard<std::mutex> lock(reads.m);
    EXPECT_EQ(reads.started, 3);
    EXPECT_EQ(reads.ended, 3);
    EXPECT_EQ(reads.running, 0);
  }
  EXPECT_EQ(results.size(), 3u);
  // The pool serves the next batch as before.
  EXPECT_EQ(pool.Read(Jobs(5), [] { return false; }).size(), 5u);
}

// A stop reaches the reads in progress that wait for a JPEG XR helper which never answers (the
// program's deadline is 20 s): the helpers are killed and the batch returns within a second.
TEST(StripReadPoolTest, AStopReachesAReadWaitingForAHelper) {
  const std::string dir = tavtest::MakeTempDir("poolhelper");
  const std::string input = dir + "/in.jxr", program = dir + "/stall";
  std::ofstream(input) << "x";
  std::ofstream(program) << "#!/bin/sh\nexec sleep 60\n";
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const tav::JxrHelper stall{program, std::chrono::seconds(20), uint64_t(1) << 20};
  std::atomic<int> started{0};
  std::mutex m;
  std::vector<std::string> errors;
  StripReadPool pool(
      2, 1000,
      [&](const StripReadJob& job, DNGConvert&) {
        ++started;
        QImage out;
        QString error;
        tav::DecodeJxrFile(stall, input, out, &error);
        std::lock_guard<std::mutex> lock(m);
        errors.push_back(error.toStdString());
        StripReadResult r;
        r.Job = job;
        return r;
      },
      [](const StripReadJob&) { return size_t{1}; });
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread stopper([&] {
    while (started < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stoppedAt = std::chrono::steady_clock::now();
    stop = true;
  });
  const std::vector<StripReadResult> results = pool.Read(Jobs(4), [&] { return stop.load(); });
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(5));
  EXPECT_EQ(results.size(), 2u);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& e : errors) EXPECT_NE(e.find("stopped"), std::string::npos) << e;
}

TEST(StripReadPoolTest, ReadsInFlightStayUnderTheBudgetAndALargeOneRunsAlone) {
  struct Case {
    std::vector<size_t> costs;
    int most;  // reads at once at most
  } cases[] = {
      {{10, 10, 10, 10, 10, 10}, 4},      // room for all four workers
      {{40, 40, 40, 40}, 2},              // two fit the budget of 100
      {{10, 500, 10, 10}, 3},             // the large one alone: the small ones pass it, then it runs
      // Unknown sizes (SIZE_MAX) alone as well, wherever they come: no sum may wrap.
      {{10, 10, SIZE_MAX, 10, 10}, 4},
      {{SIZE_MAX, 10, 10, 10}, 3},
      {{SIZE_MAX, SIZE_MAX, 10}, 1},
  };
  for (const Case& c : cases) {
    std::mutex m;
    int running = 0, most = 0;
    size_t inFlight = 0, worstInFlight = 0;
    bool large = false, largeShared = false;
    const auto read = [&](const StripReadJob& job, DNGConvert&) {
      const size_t cost = c.costs[job.Id];
      {
        std::lock_guard<std::mutex> lock(m);
        most = std::max(most, ++running);
        inFlight += cost;
        if (cost <= 100) worstInFlight = std::max(worstInFlight, inFlight);
        if (cost > 100) {
          large = true;
          largeShared = largeShared || running > 1;
        } else if (large) {
          largeShared = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      {
        std::lock_guard<std::mutex> lock(m);
        --running;
        inFlight -= cost;
        if (cost > 100) large = false;
      }
      StripReadResult r;
      r.Job = job;
      return r;
    };
    StripReadPool pool(4, 100, read, [&](const StripReadJob& job) { return c.costs[job.Id]; });
    EXPECT_EQ(pool.Read(Jobs(c.costs.size()), [] { return false; }).size(), c.costs.size());
    EXPECT_LE(most, c.most);
    EXPECT_LE(worstInFlight, 100u);
    EXPECT_FALSE(largeShared);
  }
}

// A read that fits the room left starts beside one that waits for more room, wherever it is
// in the queue (the costs in queue order; the budget is 100).
TEST(StripReadPoolTest, AReadThatFitsStartsPastOneWaitingForRoom) {
  struct Case {
    std::vector<size_t> costs;
    std::vector<uint64_t> started;  // the reads that start while the others wait, in queue order
  } cases[] = {
      {{60, 60, 10}, {0, 2}},
      {{60, SIZE_MAX, 10}, {0, 2}},
      {{60, 60, 50, 10}, {0, 3}},
      {{30, 80, 40, 10}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    GatedReads reads;
    StripReadPool pool(3, 100, reads.Fn(), [&](const StripReadJob& job) { return c.costs[job.Id]; });
    pool.Add(Jobs(c.costs.size()));
    // With the reads held, the ones that may start do; given a while, no other one follows.
    ASSERT_TRUE(reads.WaitStarted(static_cast<int>(c.started.size())));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<uint64_t> order;
    {
      std::lock_guard<std::mutex> lock(reads.m);
      order = reads.order;
    }
    reads.Open();
    // Reads that start together: on a loaded machine any of their workers may record first.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, c.started) << "costs from " << c.costs[0] << ", " << c.costs[1];
    size_t taken = 0;
    while (taken < c.costs.size()) taken += pool.Take([] { return false; }).size();
  }
}

// Small reads that keep coming pass a large read that waits for room only so often: then the
// large one keeps its room, and starts as soon as the read before it ends, however many small
// ones wait behind it (with and without an unknown size, which runs alone).
TEST(StripReadPoolTest, AReadPassedOverKeepsItsRoomAndIsNotHeldBackForEver) {
  for (const size_t large : {size_t{60}, SIZE_MAX}) {
    std::mutex m;
    std::condition_variable cv;
    int smallStarted = 0, smallBeforeLarge = -1;
    bool smallBesideLarge = false, largeRunning = false;
    constexpr int kSmall = 300;
    const auto read = [&](const StripReadJob& job, DNGConvert&) {
      std::unique_lock<std::mutex> lock(m);
      if (job.Id == 0) {
        // The first read holds its room until the small ones would have outrun the large one
        // by far (or a while has passed, as they do when they wait for it).
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return smallStarted >= 100; });
      } else if (job.Id == 1) {
        smallBeforeLarge = smallStarted;
        largeRunning = true;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
        largeRunning = false;
      } else {
        ++smallStarted;
        smallBesideLarge = smallBesideLarge || (large == SIZE_MAX && largeRunning);
        cv.notify_all();
        // A small read takes a while: the worker that took the large one reaches it before the
        // other two could run the rest, however loaded the machine.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
      }
      StripReadResult r;
      r.Job = job;
      return r;
    };
    StripReadPool pool(3, 100, read, [&](const StripReadJob& job) {
      return job.Id == 0 ? size_t{60} : job.Id == 1 ? large : size_t{1};
    });
    pool.Add(Jobs(2 + kSmall));
    size_t taken = 0;
    while (taken < 2 + kSmall) taken += pool.Take([] { return false; }).size();
    EXPECT_GE(smallBeforeLarge, 1) << "no small read started beside the first";
    EXPECT_LE(smallBeforeLarge, 70) << "the large read waited for " << smallBeforeLarge << " small ones";
    EXPECT_FALSE(smallBesideLarge);
  }
}

// A wait for reads ends when the view moves, though none ended (the one running is held): the
// reads not begun can be claimed again from the view before a worker starts one.
TEST(StripReadPoolTest, ATakeEndsWhenTheViewMovesThoughNoReadEnded) {
  GatedReads reads;
  StripReadPool pool(1, 1000, reads.Fn(), [](const StripReadJob&) { return size_t{1}; });
  pool.Add(Jobs(3));
  ASSERT_TRUE(reads.WaitStarted(1));
  std::atomic<bool> moved{false};
  auto taken = std::async(std::launch::async, [&] { return pool.Take([] { return false; }, [&] { return moved.load(); }); });
  moved = true;
  const bool returned = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  std::vector<StripReadJob> back;
  if (returned) back = pool.Withdraw();
  reads.Open();
  ASSERT_TRUE(returned) << "the wait went on after the view moved";
  EXPECT_TRUE(taken.get().empty());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(pool.Take([] { return false; }).size(), 1u);
  EXPECT_EQ(pool.Pending(), 0u);
}

// As a stream: each read is handed back as it ends, a slow one holds none of the others; jobs
// added later start after the earlier ones; those not started can be taken back.
TEST(StripReadPoolTest, ReadsAreHandedBackAsEachEndsAndTheRestCanBeTakenBack) {
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::vector<uint64_t> started;
  const auto read = [&](const StripReadJob& job, DNGConvert&) {
    std::unique_lock<std::mutex> lock(m);
    started.push_back(job.Id);
    cv.notify_all();
    if (job.Id == 0 || job.Id == 3) cv.wait(lock, [&] { return go; });  // the slow ones
    StripReadResult r;
    r.Job = job;
    return r;
  };
  StripReadPool pool(2, 1000, read, [](const StripReadJob&) { return size_t{1}; });
  pool.Add(Jobs(3));
  // Job 0 holds one worker; 1 and 2 come back on the other without it.
  std::vector<uint64_t> back;
  while (back.size() < 2)
    for (const StripReadResult& r : pool.Take([] { return false; })) back.push_back(r.Job.Id);
  EXPECT_EQ(back, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(pool.Pending(), 1u);
  // Jobs added while 0 runs: 3 takes the free worker, 4 and 5 wait and are taken back.
  std::vector<StripReadJob> more = Jobs(6);
  more.erase(more.begin(), more.begin() + 3);
  pool.Add(more);
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return started.size() == 4; }));
    EXPECT_EQ(started.back(), 3u) << "the jobs added later start in their order";
  }
  const std::vector<StripReadJob> withdrawn = pool.Withdraw();
  ASSERT_EQ(withdrawn.size(), 2u);
  EXPECT_EQ(withdrawn[0].Id, 4u);
  EXPECT_EQ(withdrawn[1].Id, 5u);
  EXPECT_EQ(pool.Pending(), 2u);
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
    cv.notify_all();
  }
  size_t ended = 0;
  while (pool.Pending() > 0) ended += pool.Take([] { return false; }).size();
  EXPECT_EQ(ended, 2u);
  EXPECT_TRUE(pool.Take([] { return false; }).empty()) << "nothing pending: no wait";
  EXPECT_EQ(started.size(), 4u);
}

TEST(StripReadPoolTest, AReadThatThrowsIsAFailedRead) {
  StripReadPool pool(
      2, 100, [](const StripReadJob&, DNGConvert&) -> StripReadResult { throw std::bad_alloc(); },
      [](const StripReadJob&) { return size_t{1}; });
  const std::vector<StripReadResult> results = pool.Read(Jobs(3), [] { return false; });
  ASSERT_EQ(results.size(), 3u);
  for (const StripReadResult& r : results) {
    EXPECT_FALSE(r.Thumbnail.Ok);
    EXPECT_EQ(r.Dng.Problem, kProblemUnknown);
  }
}

TEST(StripReadPoolTest, TheReadCostComesFromTheHeaderBeforeAnyDecode) {
  const std::string dir = tavtest::MakeTempDir("cost") + "/";
  QImage(1600, 1200, QImage::Format_RGB32).save(QString::fromStdString(dir + "a.png"), "PNG");
  StripReadJob job;
  job.Kind = fkJPEG;
  // A JPEG costs its picture at its reduction (four bytes a pixel); a progressive or multi-scan
  // one also every coefficient of the whole picture (blocks of 64 two-byte coefficients, each
  // component's rounded up to its sampling factors), which libjpeg keeps at any reduction.
  struct Case {
    const char* name;
    tavtest::JpegShape shape;
    size_t cost;
  } cases[] = {
      {"baseline at 1/8", {1600, 1200}, 200 * 150 * 4},
      {"progressive 4:2:0 at 1/8", {1600, 1200, true}, 200 * 150 * 4 + (200 * 150 + 2 * 100 * 75) * 128},
      {"progressive 4:2:2", {1600, 1200, true, 2, 1}, 200 * 150 * 4 + (200 * 150 + 2 * 100 * 150) * 128},
      {"progressive 4:4:4", {1600, 1200, true, 1, 1}, 200 * 150 * 4 + 3 * 200 * 150 * 128},
      {"progressive, odd sides, at 1/4", {1000, 700, true}, 250 * 175 * 4 + (126 * 88 + 2 * 63 * 44) * 128},
      {"a scan a component", {1600, 1200, false, 1, 1, false, false, true}, 200 * 150 * 4 + 3 * 200 * 150 * 128},
      {"grey progressive at 1/4", {800, 600, true, 1, 1, true}, 200 * 150 * 4 + 100 * 75 * 128},
      {"progressive narrower than a thumbnail, whole", {150, 100, true}, 150 * 100 * 4 + (20 * 14 + 2 * 10 * 7) * 128},
      {"a real camera's 6000x4000 progressive", {6000, 4000, true}, 750 * 500 * 4 + (750 * 500 + 2 * 375 * 250) * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job.Path = dir + "a.jpg";
    ASSERT_TRUE(tavtest::WriteBytes(job.Path, tavtest::MakeJpeg(c.shape)));
    EXPECT_EQ(StripReadBytes(job), c.cost);
  }
  job.Path = dir + "a.png";
  job.Kind = fkPNG;
  EXPECT_EQ(StripReadBytes(job), size_t{1600} * 1200 * 4);
  job.Path = dir + "missing.png";
  EXPECT_EQ(StripReadBytes(job), std::numeric_limits<size_t>::max());
  // A header claiming more than its bytes can hold: refused at the header, nothing held.
  std::vector<uint8_t> claim = tavtest::MakeJpeg({64, 48, true});
  ASSERT_TRUE(tavtest::ClaimJpegSize(claim, 20000, 20000));
  job.Path = dir + "claim.jpg";
  job.Kind = fkJPEG;
  ASSERT_TRUE(tavtest::WriteBytes(job.Path, claim));
  EXPECT_EQ(StripReadBytes(job), 0u);
  DNGConvert conv;
  job.FrameHeight = 108;
  EXPECT_FALSE(ReadStripFrame(job, conv, 30, dir).Thumbnail.Ok);  // an unreadable frame, as any other
}

// The loading thread stopped while its workers read: after the stop nothing more reaches the
// frames, and no worker is left.
TEST(StripReadPoolTest, TheLoadingThreadStoppedWhileReadsAreInFlightAppliesNothingMore) {
  PngStrip s("poolstop", 120, 800, 600);
  TScrollBoxScroll& strip = s.strip;
  StripImages& model = s.model;
  const std::string& dir = s.dir;
  for (int round = 0; round < 3; ++round) {
    for (auto& f : model.Items) f->PreviewLoaded = false;
    auto thread = std::make_unique<ImageReadThread>(dir, &strip, &model, nullptr, 2, "");
    // Stopped once some reads have been applied: the workers are then in the middle of a batch.
    striptest::ServeUntil([&] {
      int loaded = 0;
      for (auto& f : model.Items) loaded += f->PreviewLoaded;
      return loaded >= 8 * (round + 1);
    }, 20000);
    thread->TerminateAndWait();
    std::vector<bool> loaded;
    for (auto& f : model.Items) loaded.push_back(f->PreviewLoaded);
    // Events still queued after the stop carry nothing to the frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (size_t i = 0; i < model.Items.size(); ++i) EXPECT_EQ(model.Items[i]->PreviewLoaded, loaded[i]) << i;
    thread.reset();
    model.ReleaseClaims();
  }
  // What is left is read by a pass of the main thread.
  EXPECT_TRUE(model.LoadFiles(StripPass::LoadAll, nullptr));
  for (auto& f : model.Items) EXPECT_TRUE(f->PreviewLoaded);
}

// The program's pool over real files of every reader at once (JPEGs with EXIF turns, PNGs,
// DNGs): each result is what the same read gives alone.
TEST(StripReadPoolTest, TheProgramsReadersOnAllWorkersGiveWhatEachGivesAlone) {
  const std::string dir = tavtest::MakeTempDir("poolreal") + "/";
  std::vector<StripReadJob> jobs;
  auto add = [&](const std::string& path, int kind) {
    StripReadJob job;
    job.Id = jobs.size();
    job.Path = path;
    job.Kind = kind;
    job.FrameHeight = 108;
    jobs.push_back(job);
  };
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "a.dng", "--orientation 6"));
  striptest::WritePng(dir + "a.png", 900, 500, Qt::darkCyan);
  for (int i = 0; i < 24; ++i) {
    if (i % 3 == 0) add(dir + "a.dng", fkDNG);
    if (i % 3 == 1) add(dir + "a.png", fkPNG);
    if (i % 3 == 2) {
      const char* sample = i % 2 ? "images/orientation-6-landscape.jpg" : "images/orientation-8-portrait.jpg";
      if (tavtest::HaveTestData(sample)) add(tavtest::TestDataPath(sample), fkJPEG);
    }
  }
  StripReadPool pool(30, dir);
  const std::vector<StripReadResult> results = pool.Read(jobs, [] { return false; });
  ASSERT_EQ(results.size(), jobs.size());
  DNGConvert conv;
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].Path);
    const StripReadResult alone = ReadStripFrame(jobs[i], conv, 30, dir);
    const StripReadResult& r = results[i];
    EXPECT_EQ(r.Job.Id, jobs[i].Id);
    EXPECT_EQ(r.Stamp, alone.Stamp);
    if (jobs[i].Kind == fkDNG) {
      EXPECT_EQ(r.Dng.Problem, kProblemNone);
      EXPECT_EQ(r.Dng.Preview.Image().size(), alone.Dng.Preview.Image().size());
      EXPECT_EQ(r.Dng.ScaleX, alone.Dng.ScaleX);
      EXPECT_EQ(r.Dng.CacheFile, alone.Dng.CacheFile);
    } else {
      EXPECT_TRUE(r.Thumbnail.Ok);
      EXPECT_EQ(r.Thumbnail.Orientation, alone.Thumbnail.Orientation);
      EXPECT_EQ(r.Thumbnail.Thumbnail.size(), alone.Thumbnail.Thumbnail.size());
      EXPECT_EQ(r.Thumbnail.ScaleX, alone.Thumbnail.ScaleX);
      EXPECT_EQ(r.Thumbnail.ScaleY, alone.Thumbnail.ScaleY);
    }
  }
}

// A strip's pass over a pool of one worker whose first read is held: the reads queued behind it
// are for the frames in view then. The view moves while the first read runs: the reads queued for
// the frames scrolled away go behind those in the new view, which come next in their order.
TEST(StripReadPoolTest, AQueuedReadForAFrameScrolledAwayGoesBehindTheFramesInView) {
  PngStrip s("poolscroll", 60, 40, 30);
  striptest::FakeHost& host = s.host;
  TScrollBoxScroll& strip = s.strip;
  StripImages& model = s.model;
  const int fw = model.Items[0]->Panel.Width;
  const auto inView = [&] {
    std::vector<uint64_t> ids;
    const int pos = strip.Position(), w = strip.ClientWidth();
    for (auto& f : model.Items)
      if (f->StripLeft < pos + w && f->StripLeft + f->Panel.Width > pos) ids.push_back(f->Id());
    return ids;
  };
  const std::vector<uint64_t> firstView = inView();

  // The pass on the main thread, its reads on the pool; the first read ends once the reads
  // claimed after the move are queued.
  class PoolPass : public StripHandOver {
   public:
    PoolPass(striptest::FakeHost& host, std::function<void()> move)
        : fHost(host),
          fMove(std::move(move)),
          fPool(1, size_t{1} << 30,
                [this](const StripReadJob& job, DNGConvert& conv) {
                  std::unique_lock<std::mutex> lock(fMutex);
                  Started.push_back(job.Id);
                  fOpened.notify_all();
                  if (Started.size() == 1) fOpened.wait(lock, [this] { return fOpen; });
                  lock.unlock();
                  return ReadStripFrame(job, conv, 2, fCache);
                },
                [](const StripReadJob&) { return size_t{1}; }) {}
    bool RunOnMain(const std::function<void()>& fn) override {
      fn();
      return true;
    }
    bool Stopped() const override { return false; }
    DNGConvert& Converter() override { return fHost.MainConverter(); }
    int SizeCode() const override { return 2; }
    const std::string& CacheFolder() const override { return fCache; }
    size_t Batch() const override { return 4; }
    bool OffMain() const override { return true; }
    void StartReads(std::vector<StripReadJob> jobs) override { fPool.Add(std::move(jobs)); }
    std::vector<StripReadResult> TakeReads() override {
      if (fMove) {
        {
          std::unique_lock<std::mutex> lock(fMutex);
          fOpened.wait_for(lock, std::chrono::seconds(30), [this] { return !Started.empty(); });
        }
        std::exchange(fMove, nullptr)();  // the wait ends at the move: the reads are claimed again
      } else {
        std::lock_guard<std::mutex> lock(fMutex);
        fOpen = true;
        fOpened.notify_all();
      }
      return fPool.Take([] { return false; }, fMoved);
    }
    size_t ReadsPending() const override { return const_cast<StripReadPool&>(fPool).Pending(); }
    void FollowView(std::function<bool()> moved) override { fMoved = std::move(moved); }
    std::vector<StripReadJob> WithdrawReads() override { return fPool.Withdraw(); }

    std::vector<uint64_t> Started;  // the reads in the order they started

   private:
    striptest::FakeHost& fHost;
    std::function<void()> fMove;
    std::function<bool()> fMoved;
    std::string fCache;
    std::mutex fMutex;
    std::condition_variable fOpened;
    bool fOpen = false;
    StripReadPool fPool;
  };
  std::vector<uint64_t> secondView;
  PoolPass pass(host, [&] {
    strip.SetPosition(30 * fw);
    secondView = inView();
  });
  model.LoadFiles(StripPass::Later, &pass);
  for (auto& f : model.Items) EXPECT_TRUE(f->PreviewLoaded) << f->FileName;
  ASSERT_EQ(pass.Started.size(), model.Items.size());
  ASSERT_FALSE(secondView.empty());
  EXPECT_EQ(pass.Started[0], firstView[0]) << "the first read is the first frame in view";
  // Right after it, the frames of the new view in strip order; the frames queued before the
  // move (the rest of the first view) only later.
  const std::vector<uint64_t> next(pass.Started.begin() + 1, pass.Started.begin() + 1 + secondView.size());
  EXPECT_EQ(next, secondView);
  for (size_t i = 1; i < 4 && i < firstView.size(); ++i) {
    const auto at = std::find(pass.Started.begin(), pass.Started.end(), firstView[i]) - pass.Started.begin();
    EXPECT_GT(at, static_cast<long>(secondView.size())) << "frame " << firstView[i] << " of the first view";
  }
}
