#include "app/class_stripimagepanel.h"
#include "app/main_strip.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/class_rendercache.h"
#include "app/class_scrollboxscroll.h"
#include "app/main_imagereadthread.h"
#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"
#include "platform/core/message_box.h"
#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"
#include "tests/app/strip_fake_host.h"

namespace fs = std::filesystem;
using striptest::FakeHost;

namespace {

// Stands in for the main form's message handling: the watcher's reports go to the strip.
class Form : public QObject {
 public:
  explicit Form(MainStrip* strip) : fStrip(strip) {
    tav::InstallSynchronizeDispatcher();
    tav::SetMainFormTarget(this);
  }
  ~Form() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      const FileAndPath* record = FileReportEvent::ValueOf(*m);
      if (!record) return true;
      if (m->Msg() == tav::UM_FILE_ADDED) fStrip->FileAdded(*record);
      if (m->Msg() == tav::UM_FILE_REMOVED) fStrip->FileRemoved(*record);
      if (m->Msg() == tav::UM_FILE_CHANGED) fStrip->FileChanged(*record);
      return true;
    }
    return QObject::event(e);
  }

 private:
  MainStrip* fStrip;
};

bool HasFrame(MainStrip& s, const std::string& name) {
  for (auto& f : s.Model()->Items)
    if (f->FileName == name) return true;
  return false;
}

class MainStripFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tav::InstallSynchronizeDispatcher();
    parent.resize(900, 108);
    strip = std::make_unique<MainStrip>(&host, &parent);
    strip->Strip()->resize(900, 108);
    parent.show();
  }
  void TearDown() override { strip.reset(); }
  // Opens start (a file in dir) as at start-up and waits until the watcher watches.
  void Open(const std::string& start) {
    strip->SetStartFile(start);
    strip->FormShowStrip();
    ASSERT_TRUE(striptest::ServeUntil([&] { return strip->Watcher() != nullptr; }));
    ASSERT_TRUE(strip->Watcher()->WaitUntilWatching(5000));
  }
  FakeHost host;
  QWidget parent;
  std::unique_ptr<MainStrip> strip;
};

}  // namespace

TEST_F(MainStripFixture, OpensTheFolderShowsTheStartFileAndFollowsTheWatcher) {
  const std::string dir = tavtest::MakeTempDir("mainstrip") + "/";
  for (const char* n : {"a.png", "b.png", "c.png"}) striptest::WritePng(dir + n, 420, 200, Qt::blue);
  { std::ofstream(dir + "notes.txt") << "x"; }
  Form form(strip.get());
  Open(dir + "b.png");
  ASSERT_EQ(strip->Model()->Items.size(), 3u) << "only images are listed";
  StripImage* selected = strip->Model()->GetSelectedStripImage();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->FileName, "b.png");
  // The start file: its thumbnail enlarged first, then the full image at scale 1.
  ASSERT_GE(host.Bitmaps.size(), 2u);
  EXPECT_EQ(host.Bitmaps[0].w, 210);
  EXPECT_EQ(host.Bitmaps[0].sx, 2.0f);  // 420 div 210
  EXPECT_EQ(host.Bitmaps[1].w, 420);
  EXPECT_EQ(host.Bitmaps[1].sx, 1.0f);
  EXPECT_FALSE(host.LoadPanel) << "the first pass hid the loading panel";
  EXPECT_EQ(host.ProgressMax, 3);

  // Right steps to the next file.
  EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Right));
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "c.png");
  EXPECT_TRUE(strip->FormKeyDown(Qt::Key_A)) << "every key is consumed once the strip exists";
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "c.png");
  EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Left));
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "b.png");

  // A file copied in appears (sorted by name, its thumbnail read); a deleted one disappears.
  striptest::WritePng(dir + "aa.png", 50, 40, Qt::green);
  ASSERT_TRUE(striptest::ServeUntil([&] {
    return HasFrame(*strip, "aa.png") && strip->Model()->Items[1]->FileName == "aa.png" &&
           strip->Model()->Items[1]->PreviewLoaded;
  }));
  EXPECT_TRUE(strip->Model()->Items[1]->PreviewLoaded);
  EXPECT_EQ(strip->Model()->Items[1]->Thumbnail.width(), 50);
  fs::remove(dir + "a.png");
  ASSERT_TRUE(striptest::ServeUntil([&] { return !HasFrame(*strip, "a.png"); }));
  EXPECT_EQ(strip->Model()->Items.size(), 3u);
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "b.png");
  EXPECT_EQ(strip->Strip()->Range(), 3 * strip->Model()->Items[0]->Panel.Width);
}

// A file written again is read again: a frame read while its file was half written gets its
// whole picture, and the shown frame its new thumbnail and full picture.
TEST_F(MainStripFixture, ChangedFilesAreReadAgain) {
  const std::string dir = tavtest::MakeTempDir("mainstrip-changed") + "/";
  striptest::WritePng(dir + "a.png", 60, 40, Qt::blue);
  striptest::WritePng(dir + "b.png", 60, 40, Qt::blue);
  Form form(strip.get());
  Open(dir + "b.png");
  StripImages& m = *strip->Model();

  // c.png arrives in two halves, the second once the frame of the first is in the strip (however
  // long that takes on a loaded machine, at least a second and a half): reported and read half
  // written, then read again whole.
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage picture(90, 40, QImage::Format_RGB32);
    picture.fill(Qt::green);
    picture.save(&buffer, "PNG");
  }
  std::atomic<bool> seen{false};
  std::thread writer([&] {
    std::ofstream out(dir + "c.png", std::ios::binary);
    out.write(png.constData(), png.size() / 2).flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int i = 0; i < 3000 && !seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out.write(png.constData() + png.size() / 2, png.size() - png.size() / 2).flush();
  });
  const bool added = striptest::ServeUntil([&] { return HasFrame(*strip, "c.png"); });
  StripImage* c = added ? m.FindByPath(dir + "c.png") : nullptr;
  const bool halfRead = c && c->Picture().isNull();
  seen = true;
  writer.join();
  ASSERT_TRUE(added);
  EXPECT_TRUE(halfRead) << "c.png was read whole at once: the test is too fast";
  ASSERT_TRUE(striptest::ServeUntil([&] {
    const QImage t = m.FindByPath(dir + "c.png")->Picture();
    QSize shown(90, 40);
    FittedStripSize(shown, strip->Strip()->FrameHeight(), shown);
    return t.size() == shown && t.pixel(0, t.height() - 1) == QColor(Qt::green).rgb();
  }));

  // The shown b.png replaced under its name: thumbnail and full picture again.
  striptest::WritePng(dir + "b.tmp", 120, 40, Qt::red);
  host.Bitmaps.clear();
  fs::rename(dir + "b.tmp", dir + "b.png");
  StripImage* b = m.FindByPath(dir + "b.png");
  ASSERT_TRUE(striptest::ServeUntil([&] { return !host.Bitmaps.empty() && host.Bitmaps.back().w == 120; }));
  // The new thumbnail: red, and as wide as the frame allows a 3:1 picture (the old one was 3:2).
  ASSERT_TRUE(striptest::ServeUntil([&] {
    const QImage t = b->Picture();
    return !t.isNull() && t.pixelColor(t.width() / 2, t.height() / 2) == QColor(Qt::red);
  }));
  EXPECT_NEAR(double(b->Picture().width()) / b->Picture().height(), 3.0, 0.1);
  EXPECT_TRUE(b->Selected);
  EXPECT_EQ(m.FindByPath(dir + "a.png")->Picture().width(), 60) << "an unchanged frame was touched";
}

// After a conversion the next file that begins with its name is selected; one that cannot be
// read yet (an editor's empty file) becomes a frame with a problem, and the watcher goes on.
TEST_F(MainStripFixture, UnreadableFileSelectedAfterAConversionIsAProblemFrame) {
  tav::RecordingMessageBoxes boxes;
  const std::string dir = tavtest::MakeTempDir("mainstrip-conv") + "/";
  striptest::WritePng(dir + "photo.png", 60, 40, Qt::blue);
  striptest::WritePng(dir + "photo_1.png", 60, 40, Qt::gray);
  Form form(strip.get());
  Open(dir + "photo.png");
  strip->LastConverted = "photo_1.dng";
  { std::ofstream(dir + "photo_1_edit.jpg"); }
  ASSERT_TRUE(striptest::ServeUntil([&] {
    const StripImage* s = strip->Model()->GetSelectedStripImage();
    return HasFrame(*strip, "photo_1_edit.jpg") && s && s->Problem != kProblemNone;
  }));
  StripImage* edit = strip->Model()->GetSelectedStripImage();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->FileName, "photo_1_edit.jpg");
  EXPECT_EQ(edit->Problem, kProblemUnknown);
  EXPECT_EQ(host.ProblemText, ProblemSentence(kProblemUnknown));

  strip->LastConverted.clear();
  striptest::WritePng(dir + "zz.png", 60, 40, Qt::green);
  ASSERT_TRUE(striptest::ServeUntil([&] { return HasFrame(*strip, "zz.png"); })) << "the watcher ended";
  EXPECT_EQ(strip->Model()->Items.size(), 4u);
  EXPECT_TRUE(boxes.Entries().empty());
}

// Files added and deleted while the folder loaded reach the strip once the watcher starts; a
// frame whose file went before any report is removed when selected, without a message.
TEST_F(MainStripFixture, ChangesBeforeTheWatcherStartedReachTheStrip) {
  tav::RecordingMessageBoxes boxes;
  const std::string dir = tavtest::MakeTempDir("mainstrip-late") + "/";
  for (const char* n : {"a.png", "b.png", "c.png", "d.png"}) striptest::WritePng(dir + n, 60, 40, Qt::blue);
  Form form(strip.get());
  Open(dir + "a.png");
  // As if these happened during the loading passes: no watcher saw them.
  strip->StopWatcher();
  fs::remove(dir + "b.png");
  fs::remove(dir + "c.png");
  striptest::WritePng(dir + "e.png", 60, 40, Qt::green);

  // A frame whose file is gone is dropped when selected; the selection stays.
  StripImage* c = strip->Model()->Items[2].get();
  ASSERT_EQ(c->FileName, "c.png");
  strip->Model()->ImageSelect(c);
  EXPECT_FALSE(HasFrame(*strip, "c.png"));
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "a.png");
  EXPECT_EQ(strip->Strip()->Range(), 3 * strip->Model()->Items[0]->Panel.Width);
  EXPECT_TRUE(boxes.Entries().empty());

  strip->ReplaceWatcher(dir);
  ASSERT_TRUE(striptest::ServeUntil([&] { return HasFrame(*strip, "e.png") && !HasFrame(*strip, "b.png"); }));
  std::vector<std::string> names;
  for (auto& f : strip->Model()->Items) names.push_back(f->FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "d.png", "e.png"}));
  EXPECT_TRUE(boxes.Entries().empty());
}

// A render that takes the cache past its limit trims it in the same session, keeping the new file.
TEST_F(MainStripFixture, RenderAboveTheCacheLimitTrimsTheCacheAtOnce) {
  const std::string dir = tavtest::MakeTempDir("striptrim") + "/";
  host.Cache = tavtest::MakeTempDir("striptrimcache");
  host.Options.Size = 15;
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "d0.dng"));
  for (const char* n : {"/old1", "/old2", "/old3"}) {
    // Renders of an earlier session: the cache PNG's start, then sparse.
    ASSERT_TRUE(WriteCacheFile(host.Cache + n, TBitmap(8, 8)));
    fs::resize_file(host.Cache + n, int64_t{1} << 30);
  }
  host.Options.CacheSize = 10;  // at the start all fits
  Open(dir + "d0.dng");
  StripImages& m = *strip->Model();
  ASSERT_TRUE(host.Rendered());
  m.CacheWriter.WaitIdle();
  EXPECT_EQ(std::distance(fs::directory_iterator(host.Cache), fs::directory_iterator{}), 4);
  host.Options.CacheSize = 2;  // lowered in the settings: the next write trims
  m.Items[0]->CacheBad = true;
  m.Items[0]->FullLoaded = false;
  host.Indicator.clear();
  m.SelectOnIndex(1);
  ASSERT_TRUE(host.Rendered());
  m.CacheWriter.WaitIdle();
  ASSERT_FALSE(m.Items[0]->CacheFile.empty());
  EXPECT_TRUE(fs::exists(m.Items[0]->CacheFile)) << "the file just written went";
  EXPECT_EQ(std::distance(fs::directory_iterator(host.Cache), fs::directory_iterator{}), 2);
}

TEST_F(MainStripFixture, DngRenderIsCachedAndReusedAndBadCacheFilesAreReplaced) {
  const std::string dir = tavtest::MakeTempDir("stripdng") + "/";
  host.Cache = tavtest::MakeTempDir("stripcache");
  host.Options.Size = 15;
  for (const char* n : {"d0.dng", "d1.dng", "d2.dng", "d3.dng", "d4.dng", "d5.dng"})
    ASSERT_TRUE(striptest::WriteSynthDng(dir + n));
  Open(dir + "d0.dng");
  StripImages& m = *strip->Model();
  ASSERT_EQ(m.Items.size(), 6u);
  StripImage* d0 = m.Items[0].get();
  ASSERT_TRUE(host.Rendered()) << "the start file is rendered";
  ASSERT_FALSE(d0->CacheFile.empty());
  EXPECT_EQ(fs::path(d0->CacheFile).parent_path().string(), host.Cache);
  EXPECT_EQ(host.Bitmaps.back().w, 1008);
  m.CacheWriter.WaitIdle();
  ASSERT_TRUE(fs::exists(d0->CacheFile));
  TBitmap cached;
  ASSERT_TRUE(ReadCacheFile(d0->CacheFile, cached));
  EXPECT_EQ(cached.Width(), 1008);
  EXPECT_EQ(cached.Height(), 752);

  // Selecting five others drops d0's image; selecting it again reads the cache, no render.
  for (int i = 2; i <= 6; ++i) m.SelectOnIndex(i);
  EXPECT_FALSE(d0->FullLoaded);
  host.Indicator.clear();
  m.SelectOnIndex(1);
  EXPECT_FALSE(host.Rendered());
  EXPECT_NE(std::find(host.Indicator.begin(), host.Indicator.end(), kColorCached), host.Indicator.end());
  EXPECT_EQ(host.Bitmaps.back().w, 1008);
  EXPECT_TRUE(d0->FullLoaded);

  // A cache file that does not decode, and one of the wrong size: each is deleted and the image
  // rendered again, never shown broken; the render writes a good file.
  struct Bad {
    std::function<void(const std::string&)> spoil;
    const char* what;
  } bads[] = {
      {[](const std::string& p) { std::ofstream(p, std::ios::trunc) << "garbage"; }, "garbage"},
      {[](const std::string& p) {
         TBitmap small(64, 48);
         ASSERT_TRUE(WriteCacheFile(p, small));
       },
       "wrong size"},
  };
  for (const auto& bad : bads) {
    StripImage* d1 = m.Items[1].get();
    m.SelectOnIndex(2);
    m.CacheWriter.WaitIdle();
    ASSERT_TRUE(fs::exists(d1->CacheFile)) << bad.what;
    bad.spoil(d1->CacheFile);
    m.SelectOnIndex(3);
    d1->DeleteFullImage();
    d1->CacheBad = false;
    host.Indicator.clear();
    host.Bitmaps.clear();
    m.SelectOnIndex(2);
    EXPECT_TRUE(host.Rendered()) << bad.what;
    ASSERT_FALSE(host.Bitmaps.empty());
    EXPECT_EQ(host.Bitmaps.back().w, 1008) << bad.what;
    m.CacheWriter.WaitIdle();
    TBitmap back;
    EXPECT_TRUE(ReadCacheFile(d1->CacheFile, back)) << bad.what;
    EXPECT_EQ(back.Width(), 1008) << bad.what;
  }
}

TEST_F(MainStripFixture, MonitorProfileConvertsWhatIsShownButNeverTheCacheFile) {
  TAV_REQUIRE_SAMPLE(striptest::MonitorColour::kSample);
  striptest::MonitorColour colour(host);
  Proofing& proofing = colour.Colour;
  const std::string dir = tavtest::MakeTempDir("stripicc") + "/";
  host.Cache = tavtest::MakeTempDir("stripicccache");
  host.Options.Size = 15;
  for (const char* n : {"d0.dng", "d1.dng"}) ASSERT_TRUE(striptest::WriteSynthDng(dir + n));
  Open(dir + "d0.dng");
  StripImages& m = *strip->Model();
  ASSERT_EQ(m.Items.size(), 2u);
  StripImage* d0 = m.Items[0].get();
  ASSERT_TRUE(host.Rendered());
  const TBitmap shownRender = host.LastBitmap;
  ASSERT_EQ(shownRender.Width(), 1008);
  m.CacheWriter.WaitIdle();
  TBitmap cached;
  ASSERT_TRUE(ReadCacheFile(d0->CacheFile, cached));
  // The cache file is the render itself; the viewer got it converted, exactly once.
  TBitmap converted(cached.Width(), cached.Height());
  proofing.Go(0, true, &converted, &cached);
  EXPECT_FALSE(cached == shownRender) << "the profile changes the picture";
  EXPECT_TRUE(converted == shownRender);

  // From the cache: converted once again, the file untouched.
  m.SelectOnIndex(2);
  d0->DeleteFullImage();
  host.Indicator.clear();
  m.SelectOnIndex(1);
  EXPECT_FALSE(host.Rendered());
  EXPECT_TRUE(host.LastBitmap == shownRender);
  m.CacheWriter.WaitIdle();
  TBitmap again;
  ASSERT_TRUE(ReadCacheFile(d0->CacheFile, again));
  EXPECT_TRUE(again == cached);

  // Without colour management both are the render.
  host.Options.Management = false;
  m.SelectOnIndex(2);
  d0->DeleteFullImage();
  m.SelectOnIndex(1);
  EXPECT_TRUE(host.LastBitmap == cached);
}

TEST_F(MainStripFixture, AFileReplacedUnderItsNameIsRenderedAndCachedByItsOwnKey) {
  const std::string canon = "dng/canon-eos30d-cfa-uncompressed-strips-bigendian.dng";
  const std::string pentax = "dng/pentax-k-1-cfa-uncompressed-orientation8.dng";
  TAV_REQUIRE_SAMPLE(canon);
  TAV_REQUIRE_SAMPLE(pentax);
  const std::string dir = tavtest::MakeTempDir("stripreplace") + "/";
  host.Cache = tavtest::MakeTempDir("stripreplacecache");
  fs::copy_file(tavtest::TestDataPath(canon), dir + "a.dng");
  fs::copy_file(tavtest::TestDataPath(pentax), dir + "b.dng");
  // Replaced as a copy tool does: written beside, renamed over the name.
  auto replace = [&](const std::string& name, const std::string& sample) {
    fs::copy_file(tavtest::TestDataPath(sample), dir + ".tmp", fs::copy_options::overwrite_existing);
    fs::rename(dir + ".tmp", dir + name);
  };
  auto size = [](const TBitmap& b) { return std::make_pair(b.Width(), b.Height()); };
  auto cachedSize = [](const std::string& file) {
    TBitmap b;
    return ReadCacheFile(file, b) ? std::make_pair(b.Width(), b.Height()) : std::make_pair(0, 0);
  };
  Open(dir + "a.dng");
  StripImages& m = *strip->Model();
  ASSERT_EQ(m.Items.size(), 2u);
  StripImage* a = m.Items[0].get();
  StripImage* b = m.Items[1].get();
  ASSERT_TRUE(b->PreviewLoaded);
  m.CacheWriter.WaitIdle();
  const auto canonSize = size(host.LastBitmap);
  const std::string canonKeyFile = a->CacheFile, pentaxKeyFile = b->CacheFile;
  ASSERT_NE(canonKeyFile, pentaxKeyFile);
  ASSERT_EQ(cachedSize(canonKeyFile), canonSize);
  ASSERT_FALSE(fs::exists(pentaxKeyFile));

  // b (read as the Pentax) now holds the Canon: shown as the Canon, and its render is not
  // written under the Pentax's key.
  replace("b.dng", canon);
  m.SelectOnIndex(2);
  m.CacheWriter.WaitIdle();
  EXPECT_EQ(size(host.LastBitmap), canonSize);
  EXPECT_FALSE(fs::exists(pentaxKeyFile)) << "the Canon's render was cached under the Pentax's key";
  EXPECT_EQ(b->CacheFile, canonKeyFile);

  // a (rendered and cached as the Canon) now holds the Pentax: rendered, not the old cache file.
  replace("a.dng", pentax);
  a->DeleteFullImage();
  host.Indicator.clear();
  m.SelectOnIndex(1);
  EXPECT_TRUE(host.Rendered()) << "the old contents' cache file was shown";
  const auto pentaxSize = size(host.LastBitmap);
  EXPECT_NE(pentaxSize, canonSize);
  m.CacheWriter.WaitIdle();
  EXPECT_EQ(a->CacheFile, pentaxKeyFile);
  EXPECT_EQ(cachedSize(pentaxKeyFile), pentaxSize);
  EXPECT_EQ(cachedSize(canonKeyFile), canonSize) << "the Canon's cache file was overwritten";

  // a, its Pentax picture in memory, holds the Canon again: the picture is made again.
  replace("a.dng", canon);
  m.SelectOnIndex(2);
  ASSERT_TRUE(a->FullLoaded);
  m.SelectOnIndex(1);
  EXPECT_EQ(size(host.LastBitmap), canonSize) << "the old picture in memory was shown";
  EXPECT_EQ(a->CacheFile, canonKeyFile);
  replace("a.dng", pentax);

  // Unchanged since, both come from the cache.
  for (StripImage* f : {a, b}) {
    m.SelectOnIndex(f == a ? 2 : 1);
    f->DeleteFullImage();
    host.Indicator.clear();
    m.SelectOnIndex(f == a ? 1 : 2);
    EXPECT_FALSE(host.Rendered()) << f->FileName;
    EXPECT_EQ(size(host.LastBitmap), f == a ? pentaxSize : canonSize) << f->FileName;
  }
}

TEST_F(MainStripFixture, UnsupportedAndDamagedDngs) {
  const std::string dir = tavtest::MakeTempDir("stripbad") + "/";
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "unsupported.dng", "--model 'No Such Camera'"));
  { std::ofstream(dir + "damaged.dng") << std::string(5000, 'z'); }
  // The secondary application: an executable script that records its arguments.
  const std::string app = dir + "secondary.sh";
  const std::string out = dir + "args.txt";
  { std::ofstream(app) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out << "'\n"; }
  fs::permissions(app, fs::perms::owner_all);
  host.Options.SecondaryApp = app;
  Open(dir + "unsupported.dng");
  EXPECT_EQ(host.ProblemText, ProblemSentence(kProblemUnsupported));
  ASSERT_TRUE(striptest::ServeUntil([&] { return fs::exists(out) && fs::file_size(out) > 0; }, 5000));
  std::ifstream in(out);
  std::string argc, arg1;
  std::getline(in, argc);
  std::getline(in, arg1);
  EXPECT_EQ(argc, "1");
  EXPECT_EQ(arg1, dir + "unsupported.dng");
  StripImages& m = *strip->Model();
  for (auto& f : m.Items) {
    const int expected = f->FileName == "damaged.dng" ? kProblemPreview : kProblemUnsupported;
    EXPECT_EQ(f->Problem, expected) << f->FileName;
  }
}

// The start file's frame is read for its frame as any other: in tall frames at the frame's size,
// not the thumbnail's enlarged, and again whenever the strip grows, also when it grows after the
// start-up read and before the loading thread's pass comes to the frame; the viewer's first
// picture still stands for the whole file.
TEST_F(MainStripFixture, TheStartFilesFrameIsReadAtItsSize) {
  const std::string dir = tavtest::MakeTempDir("startframe") + "/";
  striptest::WritePng(dir + "big.png", 2400, 1600, Qt::blue);
  striptest::WritePng(dir + "other.png", 2400, 1600, Qt::red);
  auto resize = [&](int h) {
    parent.resize(900, h);
    strip->Strip()->resize(900, h);
  };
  resize(230);
  const int readAt = strip->Strip()->FrameHeight();
  strip->SetStartFile(dir + "big.png");
  strip->FormShowStrip();
  strip->PaintStripTimer().stop();
  // The start-up read, then the loading thread, whose hand-overs wait for this thread: the strip
  // grows before its pass comes to the start frame.
  strip->tmPaintStripTimer();
  StripImage* f = strip->Model()->GetSelectedStripImage();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->FileName, "big.png");
  EXPECT_EQ(f->ReadState.PictureFittedTo, readAt);
  EXPECT_EQ(f->Picture().size(), StripImagePanel::DevicePictureSize(readAt, f->PictureSource, 1)) << "wider than a 200-pixel thumbnail";
  ASSERT_FALSE(host.Bitmaps.empty());
  EXPECT_NEAR(host.Bitmaps[0].w * host.Bitmaps[0].sx, 2400, host.Bitmaps[0].sx);
  resize(300);
  ASSERT_TRUE(striptest::ServeUntil([&] { return strip->Watcher() != nullptr; }));
  const int grown = strip->Strip()->FrameHeight();
  ASSERT_GT(grown, readAt);
  ASSERT_TRUE(striptest::ServeUntil([&] { return f->PreviewLoaded && f->ReadState.PictureFittedTo == grown; }))
      << "fitted to " << f->ReadState.PictureFittedTo << ", not to the frames the pass read for";
  EXPECT_EQ(f->Picture().size(), StripImagePanel::DevicePictureSize(grown, f->PictureSource, 1));
  // A taller strip once the passes have ended reads it again at the new size.
  resize(360);
  strip->RereadSmallPictures();
  const int taller = strip->Strip()->FrameHeight();
  ASSERT_TRUE(striptest::ServeUntil([&] { return f->ReadState.PictureFittedTo == taller; }));
  EXPECT_EQ(f->Picture().size(), StripImagePanel::DevicePictureSize(taller, f->PictureSource, 1));
}

// A frame keeps its picture at the size the strip shows it (a folder of 100,000 files stays within
// memory); the viewer still gets the whole preview, or the thumbnail at the size it stood for,
// and a taller strip reads the small pictures again.
TEST_F(MainStripFixture, FramesKeepPicturesAtTheirShownSize) {
  const std::string dir = tavtest::MakeTempDir("strippictures") + "/";
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "a.dng"));
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "b.dng"));
  striptest::WritePng(dir + "c.png", 840, 400, Qt::blue);  // thumbnail 210 x 100 (840 div 200 = 4)
  Open(dir + "a.dng");
  StripImages& m = *strip->Model();
  ASSERT_EQ(m.Items.size(), 3u);
  const int lowFrames = strip->Strip()->FrameHeight();
  const int boxW = StripGeometry::PictureBox(lowFrames).width();
  StripImage* b = m.Items[1].get();
  StripImage* c = m.Items[2].get();
  ASSERT_TRUE(b->PreviewLoaded && c->PreviewLoaded);
  for (StripImage* f : {b, c}) {
    EXPECT_EQ(f->Picture().size(), StripImagePanel::DevicePictureSize(lowFrames, f->PictureSource, 1)) << f->FileName;
    EXPECT_EQ(f->ReadState.PictureFittedTo, lowFrames) << f->FileName;
  }
  EXPECT_EQ(c->PictureSource, QSize(210, 100)) << "placed by the thumbnail's proportions";

  // The DNG's viewer picture is its whole preview, as the start file's was.
  const int wholeW = host.Bitmaps.front().w;
  ASSERT_GT(wholeW, boxW);
  host.Bitmaps.clear();
  m.SelectOnIndex(2);
  ASSERT_FALSE(host.Bitmaps.empty());
  EXPECT_EQ(host.Bitmaps.front().w, wholeW);
  // Also in grey (the grey output profile), from the whole preview.
  host.Options.ColorProfile = 4;
  m.SelectOnIndex(1);
  b->DeleteFullImage();
  host.Bitmaps.clear();
  m.SelectOnIndex(2);
  ASSERT_FALSE(host.Bitmaps.empty());
  EXPECT_EQ(host.Bitmaps.front().w, wholeW);
  EXPECT_EQ(b->PreviewGrayscale.Width(), 0) << "no grey copy of the small picture is kept";
  host.Options.ColorProfile = 0;
  // The PNG's small thumbnail is shown at the size the whole one stood for, then the full image.
  host.Bitmaps.clear();
  m.SelectOnIndex(3);
  ASSERT_GE(host.Bitmaps.size(), 2u);
  EXPECT_NEAR(host.Bitmaps[0].w * host.Bitmaps[0].sx, 840, 1);
  EXPECT_NEAR(host.Bitmaps[0].h * host.Bitmaps[0].sy, 400, 1);
  EXPECT_EQ(host.Bitmaps.back().w, 840);

  // A taller strip: the small pictures are read again at the new size (the selected frame keeps
  // its own).
  m.SelectOnIndex(1);
  strip->Strip()->resize(900, 300);
  strip->RereadSmallPictures();
  ASSERT_TRUE(striptest::ServeUntil([&] { return c->PreviewLoaded && c->ReadState.PictureFittedTo != lowFrames; }));
  // Read at the taller frames' size, not the thumbnail's enlarged.
  const int tallFrames = strip->Strip()->FrameHeight();
  EXPECT_EQ(c->Picture().size(), StripImagePanel::DevicePictureSize(tallFrames, c->PictureSource, 1));
  EXPECT_GT(c->Picture().width(), 210) << "wider than the thumbnail";
  EXPECT_EQ(c->ReadState.PictureFittedTo, tallFrames);
  ASSERT_TRUE(striptest::ServeUntil([&] { return b->PreviewLoaded; }));
  EXPECT_GT(b->Picture().width(), 98);
}

TEST_F(MainStripFixture, FileNamesFollowTheCurrentSettings) {
  const std::string dir = tavtest::MakeTempDir("stripnames") + "/";
  for (const char* n : {"a.png", "b.png"}) striptest::WritePng(dir + n, 420, 200, Qt::blue);
  host.Options.FilenameShow = 0;
  Form form(strip.get());
  Open(dir + "a.png");
  QWidget* view = strip->Strip()->viewport();
  const QImage without = view->grab().toImage();
  ASSERT_EQ(view->grab().toImage(), without) << "the strip paints the same twice";
  // The settings dialog's OK changes the members; the next paint shows the names.
  host.Options.FilenameShow = 2;
  host.Options.ShowUnderAlways = true;
  EXPECT_EQ(strip->Strip()->Names().Show, 2);
  EXPECT_NE(view->grab().toImage(), without);
  host.Options.FilenameShow = 0;
  EXPECT_EQ(view->grab().toImage(), without);
}

TEST_F(MainStripFixture, ReloadNeedsASelectedFrame) {
  const std::string dir = tavtest::MakeTempDir("stripreload") + "/";
  for (const char* n : {"a.png", "b.png"}) striptest::WritePng(dir + n, 420, 200, Qt::blue);
  Form form(strip.get());
  Open(dir + "b.png");
  const StripImages* listed = strip->Model();
  strip->Model()->RemoveSelection();
  const int resets = host.Resets;
  EXPECT_FALSE(strip->Reload());
  EXPECT_EQ(host.Resets, resets + 1) << "only the viewer is reset";
  EXPECT_EQ(strip->Model(), listed) << "the folder is not listed again";
  EXPECT_EQ(strip->Model()->Items.size(), 2u);

  strip->Model()->ImageSelect(strip->Model()->Items[0].get());
  EXPECT_TRUE(strip->Reload());
  EXPECT_TRUE(strip->Model()->Items.empty()) << "a new strip, listed by the timer";
  EXPECT_TRUE(host.LoadPanel);
  ASSERT_TRUE(striptest::ServeUntil([&] { return strip->Watcher() != nullptr; }));
  ASSERT_NE(strip->Model()->GetSelectedStripImage(), nullptr);
  EXPECT_EQ(strip->Model()->GetSelectedStripImage()->FileName, "a.png");
}

TEST_F(MainStripFixture, SortAndDeleteDuringALoadingPassLeaveNoFrameUnread) {
  // A few thousand DNGs: one generated file and hard links to it.
  const std::string dir = tavtest::MakeTempDir("strippass") + "/";
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "f0000.dng"));
  const int n = 2000;
  for (int i = 1; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.dng", i);
    fs::create_hard_link(dir + "f0000.dng", dir + name);
  }
  strip->SetStartFile(dir + "f0000.dng");
  strip->FormShowStrip();
  StripImages* m = nullptr;
  auto loaded = [&] {
    int k = 0;
    for (auto& f : m->Items) k += f->PreviewLoaded;
    return k;
  };
  ASSERT_TRUE(striptest::ServeUntil([&] { return (m = strip->Model()) && m->Items.size() == size_t(n); }));
  // Well into a later pass (the first reads only near the view): sort the other way, and delete
  // frames on both sides of where the pass stands.
  ASSERT_TRUE(striptest::ServeUntil([&] { return loaded() >= 300; }, 60000));
  const int atSort = loaded();
  ASSERT_LT(atSort, n / 2) << "the pass ended before the sort";
  strip->pmiDescendingClick();
  std::vector<std::string> removed;
  for (int i = 10; i < n; i += 97) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.dng", i);
    removed.push_back(name);
    fs::remove(dir + name);
    strip->RemoveImage({dir, name, 0, 0});
  }
  ASSERT_TRUE(striptest::ServeUntil([&] { return strip->Watcher() != nullptr; }, 120000)) << "passes never ended";
  strip->pmiAscendingClick();
  EXPECT_EQ(m->Items.size(), n - removed.size());
  EXPECT_EQ(loaded(), static_cast<int>(m->Items.size())) << "frames left unread after a sort at " << atSort;
}

TEST(SecondaryApp, OnlyAnExecutableFileIsStarted) {
  const std::string dir = tavtest::MakeTempDir("secondary") + "/";
  const std::string marker = dir + "ran";
  const std::string notExec = dir + "plain.sh";
  { std::ofstream(notExec) << "#!/bin/sh\ntouch '" << marker << "'\n"; }
  FakeHost host;
  QWidget parent;
  MainStrip strip(&host, &parent);
  for (const std::string& app : {notExec, std::string("0"), std::string("[none selected]"), dir,
                                 std::string("sh -c 'touch " + marker + "'")}) {
    host.Options.SecondaryApp = app;
    strip.StartSecondaryExe(dir + "x.dng");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(marker));
}

// Files reported added in one round get their frames at once; the main thread reads none of
// them: the strip is sorted once the round is over, and the loading thread reads them from the
// view. The file selected after a conversion is shown.
TEST_F(MainStripFixture, FilesAddedInARoundAreSortedOnceAndReadOffTheMainThread) {
  const std::string dir = tavtest::MakeTempDir("stripadded") + "/";
  striptest::WritePng(dir + "m.png", 60, 40, Qt::blue);
  Open(dir + "m.png");
  strip->StopWatcher();
  StripImages& m = *strip->Model();
  host.Options.SortType = 3;
  strip->pmiSortNameClick();
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%d.png", i % 2 ? 'a' : 'z', 10 + i);
    names.push_back(name);
  }
  names.push_back("m_1.png");
  for (const std::string& n : names) striptest::WritePng(dir + n, 60, 40, n == "m_1.png" ? Qt::red : Qt::green);
  strip->LastConverted = "m_1.dng";
  for (const std::string& n : names) strip->FileAdded({dir, n, 0, 0});
  ASSERT_EQ(m.Items.size(), names.size() + 1);
  for (const auto& f : m.Items) {
    if (f->FileName == "m.png") continue;
    EXPECT_FALSE(f->PreviewLoaded) << f->FileName << " read on the main thread";
  }
  ASSERT_TRUE(striptest::ServeUntil([&] {
    return std::all_of(m.Items.begin(), m.Items.end(), [](const auto& f) { return f->PreviewLoaded; });
  }));
  for (size_t i = 1; i < m.Items.size(); ++i)
    EXPECT_LT(m.Items[i - 1]->FileName, m.Items[i]->FileName) << "not sorted at " << i;
  for (size_t i = 0; i < m.Items.size(); ++i)
    EXPECT_EQ(m.Items[i]->StripLeft, static_cast<int>(i) * m.Items[0]->Panel.Width) << m.Items[i]->FileName;
  const StripImage* selected = m.GetSelectedStripImage();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->FileName, "m_1.png");
  EXPECT_TRUE(selected->FullLoaded);
}

// A listed file that changes is read again: replaced under its name it gets its new thumbnail,
// the shown one its new full picture, one read while it was being written its whole picture once
// complete. A report of an unreadable file that did not change reads nothing; one rewritten into
// an unreadable file shows nothing of what it held.
TEST_F(MainStripFixture, AChangedFileIsReadAgain) {
  const std::string dir = tavtest::MakeTempDir("stripchanged") + "/";
  const std::string elsewhere = tavtest::MakeTempDir("stripchanged-src") + "/";
  striptest::WritePng(dir + "a.png", 420, 200, Qt::blue);
  striptest::WritePng(dir + "b.png", 60, 40, Qt::blue);
  Open(dir + "a.png");
  strip->StopWatcher();  // the reports below are the watcher's
  StripImages& m = *strip->Model();
  StripImage* b = m.Items[1].get();
  auto record = [&](const std::string& name) { return FileAndPath{dir, name, 0, 0}; };
  auto at = [](const StripImage* f, double x, double y) {
    const QImage p = f->Picture();
    return p.isNull() ? QColor() : p.pixelColor(static_cast<int>(x * (p.width() - 1)), static_cast<int>(y * (p.height() - 1)));
  };
  ASSERT_EQ(at(b, 0.5, 0.5), QColor(Qt::blue));

  // Replaced as a copy tool does: written beside, renamed over the name.
  striptest::WritePng(elsewhere + "b.png", 60, 40, Qt::green);
  fs::rename(elsewhere + "b.png", dir + "b.png");
  strip->FileChanged(record("b.png"));
  ASSERT_TRUE(striptest::ServeUntil([&] { return at(b, 0.5, 0.5) == QColor(Qt::green); }));

  // The shown file rewritten: its new full picture reaches the viewer.
  host.Bitmaps.clear();
  striptest::WritePng(dir + "a.png", 300, 100, Qt::red);
  strip->FileChanged(record("a.png"));
  ASSERT_TRUE(striptest::ServeUntil([&] { return !host.Bitmaps.empty() && host.Bitmaps.back().w == 300; }));
  EXPECT_EQ(host.Bitmaps.back().sx, 1.0f);

  // Copied in slowly: reported while a part is written, read again once it is complete.
  for (const char* name : {"c.jpg", "d.png"}) {
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) picture.setPixel(x, y, qRgb(200 + (x * y) % 50, 20, 20));
    ASSERT_TRUE(picture.save(QString::fromStdString(elsewhere + name), nullptr, 95));
    std::ifstream in(elsewhere + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(dir + name, std::ios::binary);
    out << bytes.substr(0, bytes.size() / 3) << std::flush;
    strip->FileAdded(record(name));
    StripImage* f = m.FindByPath(dir + name);
    ASSERT_NE(f, nullptr) << name;
    out << bytes.substr(bytes.size() / 3);
    out.close();
    strip->FileChanged(record(name));
    ASSERT_TRUE(striptest::ServeUntil([&] { return f->PreviewLoaded && !f->ReadState.RereadDue && !f->ReadState.Claimed; })) << name;
    EXPECT_GT(at(f, 0.5, 0.95).red(), 180) << name << ": the lower part is read";
  }

  // Unreadable and unchanged: the report reads nothing.
  { std::ofstream(dir + "e.png") << "not a picture"; }
  strip->FileAdded(record("e.png"));
  StripImage* e = m.FindByPath(dir + "e.png");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(striptest::ServeUntil([&] { return e->ReadState.ReadFailed && !e->ReadState.Claimed; }));
  strip->FileChanged(record("e.png"));
  EXPECT_FALSE(e->ReadState.RereadDue);

  // Rewritten into a file that does not read: no picture of the old contents stays, neither on
  // the frame nor, for the shown file, in the viewer.
  StripImage* a = m.FindByPath(dir + "a.png");
  ASSERT_TRUE(a && a->Selected && a->HoldsFullPicture());
  for (StripImage* f : {b, a}) {
    const int clears = host.Clears;
    { std::ofstream(f->FullPath) << "not a picture any more"; }
    strip->FileChanged(record(f->FileName));
    ASSERT_TRUE(striptest::ServeUntil([&] { return f->ReadState.ReadFailed && !f->ReadState.Claimed; })) << f->FileName;
    EXPECT_TRUE(f->Picture().isNull()) << f->FileName;
    EXPECT_EQ(host.Clears, clears + (f == a ? 1 : 0)) << f->FileName;
  }
  EXPECT_FALSE(a->HoldsFullPicture());
  EXPECT_EQ(m.CurrentBitmap, nullptr);
}

// Vanished files leave the strip at once, the scroll range with them; the frames close up in one
// layout after the round of reports.
TEST_F(MainStripFixture, VanishedFilesCloseUpAfterTheirRound) {
  const std::string dir = tavtest::MakeTempDir("stripvanished") + "/";
  auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d.png", 100 + i);
    return std::string(n);
  };
  for (int i = 0; i < 40; ++i) striptest::WritePng(dir + name(i), 60, 40, Qt::blue);
  Open(dir + name(0));
  strip->StopWatcher();
  StripImages& m = *strip->Model();
  const int fw = m.Items[0]->Panel.Width;
  for (int i = 1; i < 40; i += 2) {
    fs::remove(dir + name(i));
    strip->FileRemoved({dir, name(i), 0, 0});
  }
  ASSERT_EQ(m.Items.size(), 20u);
  EXPECT_EQ(strip->Strip()->Range(), 20 * fw);
  ASSERT_TRUE(striptest::ServeUntil([&] { return m.Items.back()->StripLeft == 19 * fw; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(m.Items[i]->StripLeft, i * fw) << i;
  EXPECT_EQ(m.GetSelectedStripImage(), m.Items[0].get());
}

// The shown frame going, by the delete command or by the watcher, with no frame selected in its
// place (the first of two deleted, the last frame), leaves an empty viewer, not the picture of a
// file that is gone; another frame going leaves the shown picture alone.
TEST_F(MainStripFixture, TheShownFrameGoingEmptiesTheViewer) {
  const struct Case {
    const char* what;
    int files;
    const char* gone;
    bool byDelete, clears;
  } cases[] = {
      {"the last frame, deleted", 1, "a.png", true, true},
      {"the last frame, vanished", 1, "a.png", false, true},
      {"the first of two, deleted", 2, "a.png", true, true},
      {"the shown of two, vanished", 2, "a.png", false, true},
      {"the other of two, vanished", 2, "b.png", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tavtest::MakeTempDir("stripgone") + "/";
    striptest::WritePng(dir + "a.png", 60, 40, Qt::blue);
    if (c.files == 2) striptest::WritePng(dir + "b.png", 60, 40, Qt::red);
    Open(dir + "a.png");
    strip->StopWatcher();
    ASSERT_FALSE(host.Bitmaps.empty());
    const int clears = host.Clears;
    const std::string gone = dir + c.gone;
    fs::remove(gone);
    if (c.byDelete) strip->FrameDeleted(gone);
    else strip->FileRemoved({dir, c.gone, 0, 0});
    ASSERT_TRUE(striptest::ServeUntil([&] { return !HasFrame(*strip, c.gone); }));
    if (c.clears) {
      ASSERT_TRUE(striptest::ServeUntil([&] { return host.Clears > clears; }));
      EXPECT_EQ(strip->Model()->GetSelectedStripImage(), nullptr);
      EXPECT_EQ(strip->Model()->CurrentBitmap, nullptr);
    } else {
      striptest::ServeUntil([] { return false; }, 300);  // the round of removals is done
      EXPECT_EQ(host.Clears, clears);
      EXPECT_NE(strip->Model()->CurrentBitmap, nullptr);
    }
    EXPECT_EQ(strip->Model()->Items.size(), static_cast<size_t>(c.files - 1));
  }
}

namespace {

// A key event's time as the window system stamps it, ago milliseconds back.
uint64_t KeyTime(int ago = 0) { return StripKeySteps::EventClockNow() - static_cast<uint32_t>(ago); }

int SelectedIndex(const StripImages& m) {
  for (size_t i = 0; i < m.Items.size(); ++i)
    if (m.Items[i]->Selected) return static_cast<int>(i);
  return -1;
}

struct KeyFloodCase {
  const char* what;
  std::function<bool(const std::string&)> write;  // writes the picture every frame links to
  const char* ext;
  int fullWidth;  // of the full picture
};

const KeyFloodCase kKeyFloodCases[] = {
    {"DNG", [](const std::string& p) { return striptest::WriteSynthDng(p); }, "dng", 1008},
    {"PNG",
     [](const std::string& p) {
       striptest::WritePng(p, 800, 600, Qt::darkCyan);
       return fs::exists(p);
     },
     "png", 800},
};

// A folder of n hard links to the case's picture, "k00.EXT" on; the first one's full path, or
// empty when the picture was not written.
std::string LinkedFolder(const KeyFloodCase& c, int n) {
  const std::string picture = tavtest::MakeTempDir("keys-picture") + "/one." + c.ext;
  if (!c.write(picture)) return {};
  const std::string dir = tavtest::MakeTempDir("keys") + "/";
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%02d.", i);
    fs::create_hard_link(picture, dir + name + c.ext);
  }
  return dir + "k00." + c.ext;
}

}  // namespace

// Left and Right held: each repeat moves the selection at once showing the preview only, the
// frame where the key is released gets its full picture, and the next press is served at once.
// A repeat's release handled before its press is read does not end the hold.
TEST_F(MainStripFixture, HeldKeysPassFramesWithTheirPreviewAndLandWithTheFullPicture) {
  host.Options.Size = 15;
  host.Options.UseCache = false;
  for (const KeyFloodCase& c : kKeyFloodCases) {
    SCOPED_TRACE(c.what);
    const std::string start = LinkedFolder(c, 20);
    ASSERT_FALSE(start.empty());
    Open(start);
    strip->StopWatcher();
    StripImages& m = *strip->Model();
    ASSERT_EQ(m.Items.size(), 20u);
    auto selected = [&] { return SelectedIndex(m); };
    auto fullPictures = [&] {
      return std::count_if(host.Bitmaps.begin(), host.Bitmaps.end(),
                           [&](const FakeHost::Shown& s) { return s.w == c.fullWidth && s.sx == 1.0f; });
    };

    // A single press: the preview, then the full picture, before the call returns.
    host.Bitmaps.clear();
    EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Right, false, KeyTime(20)));
    strip->FormKeyUp(Qt::Key_Right, false, KeyTime(10));
    EXPECT_EQ(selected(), 1);
    ASSERT_EQ(host.Bitmaps.size(), 2u);
    EXPECT_LT(host.Bitmaps[0].w, c.fullWidth) << "the preview first";
    EXPECT_EQ(fullPictures(), 1);

    // Held: repeats step at once with the preview only.
    host.Bitmaps.clear();
    EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Right, false, KeyTime()));
    for (int i = 3; i <= 12; ++i) {
      const uint64_t t = KeyTime();
      strip->FormKeyUp(Qt::Key_Right, true, t);
      EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Right, true, t));
      EXPECT_EQ(selected(), i);
    }
    // A repeat whose press was not read yet when its release was handled.
    const uint64_t t = KeyTime();
    strip->FormKeyUp(Qt::Key_Right, false, t);
    strip->FormKeyDown(Qt::Key_Right, false, t);
    EXPECT_EQ(selected(), 13);
    QElapsedTimer served;
    served.start();
    striptest::ServeUntil([&] { return served.elapsed() > 3 * StripKeySteps::kReleaseSettleMs; });
    EXPECT_EQ(fullPictures(), 1) << "only the first press's frame is loaded in full";
    EXPECT_GE(host.Bitmaps.size(), 12u) << "a preview for every frame passed";
    for (int i = 3; i <= 13; ++i) EXPECT_FALSE(m.Items[i]->FullLoaded) << "frame " << i << " passed over";

    // Released: the frame where the key stopped, in full.
    strip->FormKeyUp(Qt::Key_Right, false, KeyTime());
    ASSERT_TRUE(striptest::ServeUntil([&] { return !strip->KeysPending(); }));
    EXPECT_EQ(selected(), 13);
    EXPECT_TRUE(m.Items[13]->FullLoaded);
    EXPECT_EQ(fullPictures(), 2);
    EXPECT_EQ(host.Bitmaps.back().w, c.fullWidth);

    // The next press is served at once.
    EXPECT_TRUE(strip->FormKeyDown(Qt::Key_Left, false, KeyTime()));
    EXPECT_EQ(selected(), 12);
    EXPECT_EQ(host.Bitmaps.back().w, c.fullWidth);
    EXPECT_FALSE(strip->KeysPending());
  }
}

// Presses that waited are made before what follows them, and never inside a modal box: a box
// opened behind them (as a command's confirmation does after settling them) finds the selection
// where the keys led; one that opens before they are taken holds them until it is answered.
TEST_F(MainStripFixture, KeyStepsThatWaitedSettleBeforeWhatFollowsAndNeverInsideABox) {
  host.Options.Size = 15;
  host.Options.UseCache = false;
  const KeyFloodCase& c = kKeyFloodCases[1];
  const std::string start = LinkedFolder(c, 6);
  ASSERT_FALSE(start.empty());
  Open(start);
  strip->StopWatcher();
  StripImages& m = *strip->Model();
  for (const int ago : {900, 800}) strip->FormKeyDown(Qt::Key_Right, false, KeyTime(ago));
  EXPECT_EQ(SelectedIndex(m), 0);
  EXPECT_TRUE(strip->SettleKeys());
  EXPECT_EQ(SelectedIndex(m), 2);
  EXPECT_TRUE(m.Items[2]->FullLoaded) << "settled with its full picture";
  EXPECT_FALSE(strip->KeysPending());

  // A box that opens while a press waits: the step comes once it is answered.
  strip->FormKeyDown(Qt::Key_Right, false, KeyTime(900));
  QDialog box;
  box.setModal(true);
  int inside = -1;
  QTimer::singleShot(4 * StripKeySteps::kBusyRetryMs, &box, [&] {
    inside = SelectedIndex(m);
    box.accept();
  });
  QElapsedTimer open;
  open.start();
  const int answer = box.exec();
  ASSERT_EQ(answer, QDialog::Accepted) << "the box ended by itself after " << open.elapsed() << " ms";
  EXPECT_EQ(inside, 2) << "the step landed inside the box";
  ASSERT_TRUE(striptest::ServeUntil([&] { return !strip->KeysPending(); }));
  EXPECT_EQ(SelectedIndex(m), 3);
}

// Presses that waited behind a load (keys pressed during a render) are taken together: the
// selection moves by all of them and only the frame where they stop is loaded in full. A held
// key whose release never comes (the focus went elsewhere) lands all the same.
TEST_F(MainStripFixture, KeyPressesThatWaitedAreTakenTogether) {
  host.Options.Size = 15;
  host.Options.UseCache = false;
  for (const KeyFloodCase& c : kKeyFloodCases) {
    SCOPED_TRACE(c.what);
    const std::string start = LinkedFolder(c, 12);
    ASSERT_FALSE(start.empty());
    Open(start);
    strip->StopWatcher();
    StripImages& m = *strip->Model();
    auto selected = [&] { return SelectedIndex(m); };

    // Eight presses and a Left, stamped over the second a render held the main thread up.
    host.Bitmaps.clear();
    host.Indicator.clear();
    for (int i = 0; i < 8; ++i) {
      strip->FormKeyDown(Qt::Key_Right, false, KeyTime(1000 - 100 * i));
      strip->FormKeyUp(Qt::Key_Right, false, KeyTime(990 - 100 * i));
    }
    strip->FormKeyDown(Qt::Key_Left, false, KeyTime(150));
    EXPECT_EQ(selected(), 0) << "not served one by one";
    ASSERT_TRUE(striptest::ServeUntil([&] { return !strip->KeysPending(); }));
    EXPECT_EQ(selected(), 7);
    ASSERT_EQ(host.Bitmaps.size(), 2u) << "one step: the preview of the frame where the keys stop, then its full picture";
    EXPECT_LT(host.Bitmaps[0].w, c.fullWidth);
    EXPECT_EQ(host.Bitmaps[1].w, c.fullWidth);
    for (int i = 1; i < 7; ++i) EXPECT_FALSE(m.Items[i]->FullLoaded) << i;
    if (std::string(c.ext) == "dng") {
      EXPECT_EQ(std::count(host.Indicator.begin(), host.Indicator.end(), kColorRendering), 1) << "one render";
    }

    // Held, and the release lost: the full picture comes after a while.
    strip->FormKeyDown(Qt::Key_Right, true, KeyTime());
    strip->FormKeyDown(Qt::Key_Right, true, KeyTime());
    EXPECT_EQ(selected(), 9);
    EXPECT_FALSE(m.Items[9]->FullLoaded);
    ASSERT_TRUE(striptest::ServeUntil([&] { return !strip->KeysPending(); }));
    EXPECT_TRUE(m.Items[9]->FullLoaded);
    EXPECT_EQ(host.Bitmaps.back().w, c.fullWidth);
  }
}
