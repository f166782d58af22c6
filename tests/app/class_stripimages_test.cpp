#include "app/class_stripimagepanel.h"
#include "app/class_stripimages.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QMovie>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/class_scrollboxscroll.h"
#include "app/main_imagereadthread.h"
#include "app/strip_handover.h"
#include "platform/core/message_box.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/app/gif_fixture.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/jpeg_fixture.h"
#include "tests/sdk/oversized_dng.h"

namespace fs = std::filesystem;
using striptest::FakeHost;

namespace {

// "<prefix><n>.png"
std::string PngName(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  s += ".png";
  return s;
}

// A PNG of one colour, byte by byte: Qt's writer makes no 2- or 4-bit palettes, no grey below
// 8 bits and no grey with alpha. channels are the one pixel's samples (a palette index for
// colour type 3), each bitDepth bits; palette is written as PLTE when not empty.
void WritePlainPng(const std::string& path, int w, int h, int colourType, int bitDepth,
                   const std::vector<int>& channels, const std::vector<QRgb>& palette = {}) {
  std::string file("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&](const char* type, const std::string& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) file += static_cast<char>(n >> (8 * i));
    const std::string body = std::string(type, 4) + data;
    file += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    for (int i = 3; i >= 0; --i) file += static_cast<char>(crc >> (8 * i));
  };
  auto be32 = [](uint32_t v) {
    std::string b;
    for (int i = 3; i >= 0; --i) b += static_cast<char>(v >> (8 * i));
    return b;
  };
  std::string ihdr = be32(static_cast<uint32_t>(w)) + be32(static_cast<uint32_t>(h));
  ihdr += static_cast<char>(bitDepth);
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(3, '\0');
  chunk("IHDR", ihdr);
  if (!palette.empty()) {
    std::string plte;
    for (QRgb c : palette) plte += {static_cast<char>(qRed(c)), static_cast<char>(qGreen(c)), static_cast<char>(qBlue(c))};
    chunk("PLTE", plte);
  }
  // One row: filter None, then the samples packed high bit first, the last byte padded.
  std::string row(1, '\0');
  int bits = 0, acc = 0;
  for (int x = 0; x < w; ++x)
    for (int v : channels)
      for (int b = bitDepth - 1; b >= 0; --b) {
        acc = (acc << 1) | ((v >> b) & 1);
        if (++bits == 8) row += static_cast<char>(acc), bits = 0, acc = 0;
      }
  if (bits) row += static_cast<char>(acc << (8 - bits));
  std::string raw;
  for (int y = 0; y < h; ++y) raw += row;
  std::vector<Bytef> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zn = static_cast<uLongf>(z.size());
  compress(z.data(), &zn, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  chunk("IDAT", std::string(reinterpret_cast<const char*>(z.data()), zn));
  chunk("IEND", "");
  std::ofstream(path, std::ios::binary) << file;
}

// How many times the file is opened while act runs (inotify).
int OpensDuring(const std::string& path, const std::function<void()>& act) {
  const int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0) return -1;
  // Closes watched too: identical events in a row would be reported as one.
  if (inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(watch);
    return -1;
  }
  act();
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
      opens += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) != 0;
  close(watch);
  return opens;
}

// A strip of n PNG frames (file i is "f<i>.png", 300 x 200, colour by index).
class StripFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tav::InstallSynchronizeDispatcher();
    strip.resize(800, 108);
    strip.show();
  }
  void MakePngs(int n, int w = 300, int h = 200) {
    dir = tavtest::MakeTempDir("strip") + "/";
    for (int i = 0; i < n; ++i) {
      const std::string name = PngName("f", i);
      striptest::WritePng(dir + name, w, h, QColor(i % 256, 100, 200));
      model->Add(name, dir, i, i, strip.FrameHeight(), GetExtension(name), false);
    }
    strip.SetRange(model->RedoHeight(strip.FrameHeight()));
  }
  int Selected() const {
    for (size_t i = 0; i < model->Items.size(); ++i)
      if (model->Items[i]->Selected) return static_cast<int>(i);
    return -1;
  }
  int InMemory() const {
    int n = 0;
    for (auto& f : model->Items) n += f->FullLoaded;
    return n;
  }
  // Selects frame index (counted from 1); it shows one box, the program's, that says text.
  void ExpectSelectingShowsOnly(int index, const std::string& text) {
    tav::RecordingMessageBoxes boxes;
    host.ProblemCalls.clear();
    model->SelectOnIndex(index);
    const auto shown = boxes.Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Tavrolin");
    EXPECT_EQ(shown[0].text, text);
  }

  FakeHost host;
  TScrollBoxScroll strip;
  std::unique_ptr<StripImages> model = std::make_unique<StripImages>(&host, &strip);
  std::string dir;
};

}  // namespace

TEST_F(StripFixture, EmptyStrip) {
  EXPECT_EQ(model->RedoHeight(78), 0);
  EXPECT_FALSE(model->Next());
  EXPECT_FALSE(model->Previous());
  EXPECT_FALSE(model->SelectOnIndex(1));
  EXPECT_EQ(model->RemoveImageOnFilename("/x/y.png"), 0);
  model->ImageSelect(nullptr);
  EXPECT_EQ(host.ZoomStyles.size(), 1u);
  EXPECT_TRUE(host.Bitmaps.empty());
  EXPECT_TRUE(model->LoadFiles(StripPass::First, nullptr));
  EXPECT_EQ(host.ProgressMax, 0);
}

TEST_F(StripFixture, SteppingAndSelectOnIndex) {
  MakePngs(5);
  EXPECT_FALSE(model->Next()) << "nothing selected";
  EXPECT_FALSE(model->Previous());
  struct Step {
    std::function<bool()> op;
    bool result;
    int selected;
    const char* what;
  } steps[] = {
      {[&] { return model->SelectOnIndex(0); }, false, -1, "index 0"},
      {[&] { return model->SelectOnIndex(6); }, false, -1, "past the end"},
      {[&] { return model->SelectOnIndex(1); }, true, 0, "first"},
      {[&] { return model->Previous(); }, false, 0, "before the first"},
      {[&] { return model->Next(); }, true, 1, "next"},
      {[&] { return model->Next(); }, true, 2, "next again"},
      {[&] { return model->Previous(); }, true, 1, "back"},
      {[&] { return model->SelectOnIndex(5); }, true, 4, "last"},
      {[&] { return model->Next(); }, false, 4, "after the last"},
  };
  for (auto& s : steps) {
    EXPECT_EQ(s.op(), s.result) << s.what;
    EXPECT_EQ(Selected(), s.selected) << s.what;
  }
  // Exactly one frame selected, and the viewer got the full image at scale 1.
  ASSERT_FALSE(host.Bitmaps.empty());
  EXPECT_EQ(host.Bitmaps.back().w, 300);
  EXPECT_EQ(host.Bitmaps.back().sx, 1.0f);
  EXPECT_EQ(host.RenderDivisor, 1);
}

// A preview pass on the main thread, one frame at a time, that records the reads in the order they
// are taken and lets the test act once a given read has ended and before it is applied: after the
// read of frame id actOn, or after the actAt-th read.
class RecordingPass : public StripHandOver {
 public:
  RecordingPass(StripHost& host, bool offMain = false) : fHost(host), fOffMain(offMain) {}
  bool RunOnMain(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  bool Stopped() const override { return false; }
  DNGConvert& Converter() override { return fHost.MainConverter(); }
  int SizeCode() const override { return fHost.Settings().Size; }
  const std::string& CacheFolder() const override { return fCache; }
  size_t Batch() const override { return 1; }
  bool OffMain() const override { return fOffMain; }
  std::vector<StripReadResult> TakeReads() override {
    std::vector<StripReadResult> results = StripHandOver::TakeReads();
    for (const StripReadResult& r : results) {
      Ids.push_back(r.Job.Id);
      Heights.push_back(r.Job.FrameHeight);
      if (Act && (r.Job.Id == ActOn || static_cast<int>(Ids.size()) == ActAt)) std::exchange(Act, nullptr)();
    }
    return results;
  }

  std::vector<uint64_t> Ids;  // the frames read, in order
  std::vector<int> Heights;   // the frame height each was read for
  std::function<void()> Act;
  uint64_t ActOn = 0;
  int ActAt = 0;

 private:
  StripHost& fHost;
  bool fOffMain;
  std::string fCache;
};

// Frames passed over by held keys show their preview only, also when their read lands while they
// are selected; the frame where the keys stop then gets its full picture.
TEST_F(StripFixture, StepsWithThePreviewOnlyAndLandingWithTheFullPicture) {
  MakePngs(8, 800, 600);
  auto fullPictures = [&] {
    return std::count_if(host.Bitmaps.begin(), host.Bitmaps.end(), [](const FakeHost::Shown& b) { return b.w == 800; });
  };
  EXPECT_FALSE(model->StepPreview(1)) << "nothing selected";
  model->ImageSelect(model->Items[0].get());
  EXPECT_FALSE(model->StepPreview(-1)) << "at the first frame";

  // Frame 1's read is claimed while frame 0 is selected and applied after a step selected it.
  host.Bitmaps.clear();
  RecordingPass stepOnto(host);
  stepOnto.ActOn = model->Items[1]->Id();
  stepOnto.Act = [&] { EXPECT_TRUE(model->StepPreview(1)); };
  model->LoadFiles(StripPass::First, &stepOnto);
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(model->Items[1]->PreviewLoaded);
  EXPECT_FALSE(model->Items[1]->FullLoaded) << "loaded in full while passed over";
  EXPECT_TRUE(model->FullPictureWaits());

  struct Step {
    int delta;
    bool moved;
    int selected;
  } steps[] = {{3, true, 4}, {100, true, 7}, {1, false, 7}, {-2, true, 5}};
  for (const Step& st : steps) {
    EXPECT_EQ(model->StepPreview(st.delta), st.moved) << st.delta;
    EXPECT_EQ(Selected(), st.selected) << st.delta;
  }
  EXPECT_EQ(fullPictures(), 0);
  EXPECT_FALSE(host.Bitmaps.empty()) << "the previews were shown";
  EXPECT_EQ(InMemory(), 1) << "only frame 0's";

  // The landing: frame 5 in full; a second landing has nothing to do.
  EXPECT_TRUE(model->LandSelection());
  EXPECT_TRUE(model->Items[5]->FullLoaded);
  EXPECT_EQ(fullPictures(), 1);
  EXPECT_EQ(host.Bitmaps.back().sx, 1.0f);
  EXPECT_FALSE(model->FullPictureWaits());
  EXPECT_FALSE(model->LandSelection());

  // A frame in memory passed over shows its preview, not its full picture, until it lands.
  EXPECT_TRUE(model->StepPreview(-5));
  host.Bitmaps.clear();
  EXPECT_TRUE(model->StepPreview(5));
  ASSERT_EQ(host.Bitmaps.size(), 1u);
  EXPECT_LT(host.Bitmaps[0].w, 800);
  EXPECT_TRUE(model->LandSelection());
  EXPECT_EQ(host.Bitmaps.back().w, 800);
  // A click in between does the whole selection: nothing is left to land.
  EXPECT_TRUE(model->StepPreview(1));
  model->pnHolderMouseUp(model->Items[2].get());
  EXPECT_FALSE(model->FullPictureWaits());
  EXPECT_FALSE(model->LandSelection());
}

// A step shows a preview at least as sharp as the thumbnail, whatever the strip keeps for the frame
// (at the default height it keeps much smaller copies), and opens no file while the file is as the
// strip read it; a DNG changed since is read again for its key and its preview. A press (the
// whole selection) shows a DNG's whole embedded preview until its full picture is in.
TEST_F(StripFixture, AStepShowsTheThumbnailsSizeWithoutOpeningTheFile) {
  dir = tavtest::MakeTempDir("step-preview") + "/";
  strip.resize(800, SettingsControls{}.StripHeight);  // the default: 51 x 34 copies of 3:2 pictures
  striptest::WritePng(dir + "a.png", 60, 40, Qt::red);
  QImage jpeg(1200, 800, QImage::Format_RGB32);
  jpeg.fill(QColor(30, 160, 90));
  ASSERT_TRUE(jpeg.save(QString::fromStdString(dir + "b.jpg"), "JPEG"));
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "c.dng"));  // a 320 x 240 preview of a 1008 x 752 crop
  striptest::WriteDngWithPreview(dir + "d.dng", 1024);  // 1024 x 768
  for (const char* name : {"a.png", "b.jpg", "c.dng", "d.dng"}) model->Add(name, dir, 0, 0, strip.FrameHeight(), GetExtension(name), false);
  strip.SetRange(model->RedoHeight(strip.FrameHeight()));
  model->ImageSelect(model->Items[0].get());
  ASSERT_TRUE(model->LoadFiles(StripPass::First, nullptr));
  // full: the render at size code 2 (the crop over 8, down to a multiple of 4) or the JPEG.
  const struct {
    const char* file;
    int delta;
    bool press;    // the whole selection (Next or Previous), not a step of held keys
    bool changed;  // the file was written after the strip read it: opened for its key
    QSize shown, full;
  } steps[] = {
      {"b.jpg", 1, false, false, {200, 133}, {1200, 800}},
      {"c.dng", 1, false, false, {320, 240}, {124, 92}},
      {"b.jpg", -1, false, false, {200, 133}, {1200, 800}},
      {"c.dng", 1, false, true, {320, 240}, {124, 92}},
      {"b.jpg", -1, true, false, {200, 133}, {1200, 800}},
      {"c.dng", 1, true, false, {320, 240}, {124, 92}},
      // A preview larger than a thumbnail: a step shows it at the thumbnail's size.
      {"d.dng", 1, false, false, {204, 153}, {124, 92}},
      {"c.dng", -1, false, false, {320, 240}, {124, 92}},
      {"d.dng", 1, true, false, {1024, 768}, {124, 92}},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(std::string(st.file) + (st.press ? " pressed" : " stepped") + (st.changed ? ", changed" : ""));
    const std::string path = dir + st.file;
    StripImage* frame = model->FindByPath(path);
    const QImage kept = frame->Picture();
    ASSERT_FALSE(kept.isNull());
    EXPECT_LT(kept.width(), st.shown.width()) << "the strip keeps a smaller copy";
    if (st.changed) fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    host.Bitmaps.clear();
    const int opens = OpensDuring(path, [&] {
      if (!st.press) EXPECT_TRUE(model->StepPreview(st.delta));
      else EXPECT_TRUE(st.delta < 0 ? model->Previous() : model->Next());
    });
    ASSERT_EQ(model->GetSelectedStripImage(), frame);
    if ((st.changed || st.press) && frame->Kind == fkDNG) {
      EXPECT_GT(opens, 0);
    } else if (!st.press) {
      EXPECT_EQ(opens, 0);
    }
    // The preview first; a press follows it with the full picture.
    ASSERT_EQ(host.Bitmaps.size(), st.press ? 2u : 1u);
    const FakeHost::Shown& b = host.Bitmaps[0];
    EXPECT_EQ(QSize(b.w, b.h), st.shown);
    // Beside it the divisor of what it stands for (size code 2 renders at 1:8), not the one of
    // the frame before.
    EXPECT_EQ(b.divisor, frame->Kind == fkDNG ? 8 : 1);
    // To a pixel of the preview: a thumbnail's scales are integer quotients.
    EXPECT_NEAR(b.w * b.sx, st.full.width(), b.sx);
    EXPECT_NEAR(b.h * b.sy, st.full.height(), b.sy);
  }
}

// At display scale 2 the strip keeps its pictures at device resolution: read for the frames and
// made smaller for a lower strip, each fills its frame's box in device pixels. (The scale is set
// as the application starts: the test runs itself once more at scale 2.)
TEST_F(StripFixture, PicturesAreKeptAtTheDisplaysResolution) {
  if (strip.devicePixelRatioF() == 1.0) {
    ASSERT_EQ(std::getenv("TAV_SCALE_TWO"), nullptr) << "QT_SCALE_FACTOR=2 left the ratio at 1";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string cmd = "QT_SCALE_FACTOR=2 TAV_SCALE_TWO=1 '" + self + "' --gtest_filter=" +
                            test->test_suite_name() + "." + test->name() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "at scale 2: " << cmd;
    return;
  }
  ASSERT_EQ(strip.devicePixelRatioF(), 2.0);
  MakePngs(3, 800, 600);  // thumbnails 200 x 150
  strip.Relayout();
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  for (const int stripHeight : {108, 78}) {
    SCOPED_TRACE(stripHeight);
    if (stripHeight != strip.StripHeight()) {
      strip.resize(800, stripHeight);
      strip.Relayout();
    }
    for (auto& f : model->Items) {
      EXPECT_EQ(f->PictureSource, QSize(200, 150));
      EXPECT_EQ(f->Picture().size(), StripImagePanel::DevicePictureSize(strip.FrameHeight(), f->PictureSource, 2));
    }
  }
}

// X11 asks for the menu at the press; the strip opens it at a right click's release, after
// selecting the frame, so a right drag's release never picks an item; a drag opens nothing.
TEST_F(StripFixture, RightClickOpensTheMenuOnReleaseAfterSelecting) {
  MakePngs(3);
  std::vector<QPoint> opened;
  strip.OnContextMenu = [&](QPoint global) { opened.push_back(global); };
  QWidget* view = strip.viewport();
  const StripImage& second = *model->Items[1];
  const QPoint at(second.StripLeft - strip.Position() + 10, second.Panel.Top + 10);
  auto mouse = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), QPointF(view->mapToGlobal(pos)), Qt::RightButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  };
  const struct Case {
    const char* what;
    QPoint to;
    size_t opens;
  } cases[] = {
      {"right click", at, 1},
      {"right click within the dead zone", at + QPoint(2, -2), 1},
      {"right drag within the strip", at + QPoint(30, 5), 0},
      {"right drag off the strip", at + QPoint(0, -300), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &request);
    EXPECT_TRUE(opened.empty()) << "opened at the press";
    mouse(QEvent::MouseMove, c.to, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, c.to, Qt::NoButton);
    ASSERT_EQ(opened.size(), c.opens);
    if (c.opens) {
      EXPECT_EQ(opened[0], view->mapToGlobal(c.to));
    }
  }
  EXPECT_EQ(Selected(), 1);
  opened.clear();
  QContextMenuEvent key(QContextMenuEvent::Keyboard, at, view->mapToGlobal(at));
  QApplication::sendEvent(view, &key);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(StripFixture, DeletionPicksTheNextSelection) {
  struct Case {
    int n, k, returned, selectedAfter;
    const char* what;
  } cases[] = {
      {2, 0, 0, -1, "first of two: SelectOnIndex(0) selects nothing"},
      {6, 2, 3, 2, "middle: the frame that followed"},
      {6, 4, 4, 3, "second to last: the one before"},
      {6, 5, 5, 4, "last: the one before"},
      {1, 0, 0, -1, "the only frame"},
  };
  for (const auto& c : cases) {
    model = std::make_unique<StripImages>(&host, &strip);
    MakePngs(c.n);
    const std::string followingName = c.k + 1 < c.n ? PngName("f", c.k + 1) : "";
    model->SelectOnIndex(c.k + 1);
    const int r = model->RemoveImageOnFilename(dir + PngName("f", c.k));
    EXPECT_EQ(r, c.returned) << c.what;
    EXPECT_EQ(static_cast<int>(model->Items.size()), c.n - 1) << c.what;
    EXPECT_EQ(model->GetSelectedStripImage(), nullptr) << c.what;
    model->SelectOnIndex(r);
    EXPECT_EQ(Selected(), c.selectedAfter) << c.what;
    if (c.selectedAfter == c.k) {
      EXPECT_EQ(model->Items[c.k]->FileName, followingName) << c.what;
    }
  }
  EXPECT_EQ(model->RemoveImageOnFilename("/no/such.png"), static_cast<int>(model->Items.size()));
}

TEST_F(StripFixture, AtMostFourFullImagesInMemory) {
  MakePngs(7);
  for (int i = 1; i <= 7; ++i) {
    model->SelectOnIndex(i);
    EXPECT_LE(InMemory(), 4) << "after selecting " << i;
    EXPECT_TRUE(model->Items[i - 1]->FullLoaded) << "the selected frame keeps its image";
  }
  // The oldest went first.
  EXPECT_FALSE(model->Items[0]->FullLoaded);
  EXPECT_FALSE(model->Items[2]->FullLoaded);
  EXPECT_TRUE(model->Items[3]->FullLoaded);
  EXPECT_EQ(model->Items[0]->DisplayState, 2) << "a dropped frame keeps its display state";
  // Reselecting a dropped frame loads it again.
  model->SelectOnIndex(1);
  EXPECT_TRUE(model->Items[0]->FullLoaded);
  EXPECT_LE(InMemory(), 4);
  // The timer's check never drops the selected frame even when everything else is gone.
  model->MaxFullImages = 0;
  model->CheckMaximumImagesLoaded();
  EXPECT_EQ(InMemory(), 1);
  EXPECT_TRUE(model->Items[0]->FullLoaded);
}

TEST_F(StripFixture, FrameColours) {
  MakePngs(3);
  model->Add("x.dng", dir, 9, 9, 78, fkDNG, false);  // a DNG with nothing cached
  for (auto& f : model->Items) EXPECT_EQ(f->Panel.StateColor, kColorNew);
  model->PaintSelected();
  EXPECT_EQ(model->Items[0]->Panel.StateColor, kColorCached) << "non-DNG frames";
  EXPECT_EQ(model->Items[3]->Panel.StateColor, kColorNoCache);
  model->SelectOnIndex(1);
  EXPECT_EQ(model->Items[0]->Panel.StateColor, kColorSelected);
  EXPECT_EQ(host.Indicator.back(), kColorInMemory);
  model->SelectOnIndex(2);
  EXPECT_EQ(model->Items[0]->Panel.StateColor, kColorInMemory);
  // Hover colours, and back on leave.
  model->pnHolderMouseEnter(model->Items[0].get());
  EXPECT_EQ(model->Items[0]->Panel.StateColor, kColorHoverInMemory);
  model->pnHolderMouseLeave(model->Items[0].get());
  EXPECT_EQ(model->Items[0]->Panel.StateColor, kColorInMemory);
  model->pnHolderMouseEnter(model->Items[2].get());
  EXPECT_EQ(model->Items[2]->Panel.StateColor, kColorHover);
  model->pnHolderMouseEnter(model->Items[1].get());
  EXPECT_EQ(model->Items[1]->Panel.StateColor, kColorHoverInMemory);
  model->pnHolderMouseLeave(model->Items[1].get());
  EXPECT_EQ(model->Items[1]->Panel.StateColor, kColorSelected);
}

TEST_F(StripFixture, ProblemFramesShowOnlyTheirSentence) {
  MakePngs(2);
  struct Case {
    int code;
    const char* overlay;
  } cases[] = {{kProblemUnsupported, "Not supported"}, {kProblemUnknown, "Unknown error"}, {kProblemDamaged, "Damaged"}};
  for (const auto& c : cases) {
    model->SelectOnIndex(1);
    host.Bitmaps.clear();
    model->Items[1]->SetProblem(c.code);
    EXPECT_EQ(model->Items[1]->Panel.OverlayText.toStdString(), c.overlay);
    EXPECT_TRUE(model->Items[1]->Picture().isNull()) << "the picture is hidden";
    model->SelectOnIndex(2);
    EXPECT_EQ(host.ProblemText, ProblemSentence(c.code));
    EXPECT_TRUE(host.Bitmaps.empty());
    EXPECT_FALSE(model->Items[1]->FullLoaded);
  }
}

// A DNG that is there but cannot be read (a pipe in its place, which root cannot read either)
// claims no damaged preview and is not read again; selected, it says why, as a picture of any
// other kind does, instead of the damaged-preview sentence and the bug box.
TEST_F(StripFixture, AnUnreadableDngSaysWhyAndClaimsNoDamage) {
  MakePngs(1);
  const std::string path = dir + "locked.dng";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  model->Add("locked.dng", dir, 1, 1, strip.FrameHeight(), fkDNG, false);
  strip.SetRange(model->RedoHeight(strip.FrameHeight()));
  StripImage* locked = model->Items[1].get();
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  EXPECT_EQ(locked->Problem, kProblemNone);
  EXPECT_TRUE(locked->Panel.OverlayText.isEmpty()) << locked->Panel.OverlayText.toStdString();
  EXPECT_TRUE(locked->ReadState.ReadFailed);
  ExpectSelectingShowsOnly(2, "Cannot read " + path + ": Not a regular file");
  for (const std::string& call : host.ProblemCalls)
    EXPECT_EQ(call.find("preview image of this DNG is damaged"), std::string::npos) << call;
}

// A small DNG whose raw claims gigabytes shows its preview in the strip; selected, its render is
// refused before the raw is read, with the reason in the box, and the viewer says the picture
// cannot be shown; nothing of it is kept.
TEST_F(StripFixture, AHostileDngIsRefusedWithTheReasonWhenSelected) {
  MakePngs(1);
  // At the default 1:4 a render that went past the gate would hold stages 1 and 2, 2 GB.
  const tavtest::oversized_raw raw = tavtest::HostileRaws()[0].raw;
  const std::string path = tavtest::WriteOversizedDNG(raw, "LEICA M10", dir + "huge.dng");
  model->Add("huge.dng", dir, 1, 1, strip.FrameHeight(), fkDNG, false);
  strip.SetRange(model->RedoHeight(strip.FrameHeight()));
  StripImage* huge = model->Items[1].get();
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  EXPECT_EQ(huge->Problem, kProblemNone);
  EXPECT_FALSE(huge->Picture().isNull()) << "its preview is not shown";
  ExpectSelectingShowsOnly(2, "Cannot read " + path + ": The picture is too large to show: 20000 x 26000");
  EXPECT_FALSE(huge->FullLoaded);
  EXPECT_FALSE(huge->HoldsFullPicture());
  EXPECT_EQ(host.ProblemText, ProblemSentence(kProblemUnknown));
}

// A picture that cannot be decoded, selected after one that was shown: the viewer is left with
// nothing of the other picture (which a copy or a conversion would take for this frame's), and
// the failure goes to the caller, which says why.
TEST_F(StripFixture, AFrameThatCannotBeDecodedLeavesNoOtherPictureShown) {
  MakePngs(2);
  std::ofstream(dir + "f1.png", std::ios::trunc) << "not a PNG";
  model->SelectOnIndex(1);
  ASSERT_NE(model->CurrentBitmap, nullptr);
  const int clears = host.Clears;
  std::string why;
  try {
    model->SelectOnIndex(2);
  } catch (const std::exception& e) {
    why = e.what();
  }
  EXPECT_EQ(why.rfind("Cannot read " + dir + "f1.png", 0), 0u) << why;
  EXPECT_TRUE(model->Items[1]->Selected);
  EXPECT_EQ(model->CurrentBitmap, nullptr);
  EXPECT_EQ(host.Clears, clears + 1);
  // Back on the good one, it is shown again.
  model->SelectOnIndex(1);
  EXPECT_NE(model->CurrentBitmap, nullptr);
}

// Equal keys (links to one file, copies of one time) come by name in the sort's direction, a
// frame added later among them too, as the listing orders them.
TEST_F(StripFixture, EqualSortKeysGoByName) {
  dir = tavtest::MakeTempDir("sortties") + "/";
  for (const char* n : {"c.png", "a.png", "old.png", "b.png"})
    model->Add(n, dir, std::string(n) == "old.png" ? 0 : 50000, 70000, 78, fkPNG, false);
  auto order = [&] {
    std::string s;
    for (auto& f : model->Items) s += f->FileName.substr(0, 1);
    return s;
  };
  for (int key : {1, 2}) {
    Ascending = true;
    model->Sort(key);
    EXPECT_EQ(order(), key == 1 ? "oabc" : "abco") << key;
    Ascending = false;
    model->Sort(key);
    EXPECT_EQ(order(), key == 1 ? "cbao" : "ocba") << key;
  }
  Ascending = true;
}

TEST_F(StripFixture, SortByNameIsCaseSensitive) {
  dir = tavtest::MakeTempDir("sort") + "/";
  for (const char* n : {"B.png", "a.png", "D.png"}) model->Add(n, dir, 0, 0, 78, fkPNG, false);
  auto order = [&] {
    std::string s;
    for (auto& f : model->Items) s += f->FileName.substr(0, 1);
    return s;
  };
  Ascending = true;
  model->Sort(3);
  EXPECT_EQ(order(), "BDa");
  Ascending = false;
  model->Sort(3);
  EXPECT_EQ(order(), "aDB");
  model->Sort(7);
  EXPECT_EQ(order(), "aDB") << "other keys do nothing";
  Ascending = true;
}

// The strip's name sort is the listing's order (UTF-16 code units): 😀 before Ａ, a byte
// that is not UTF-8 between them, and both orders agree in either direction.
TEST_F(StripFixture, SortByNameIsTheListingOrder) {
  dir = tavtest::MakeTempDir("sort-units") + "/";
  const std::vector<std::string> ascending = {"B.png", "a.png", "\xC3\xA9.png", "\xF0\x9F\x98\x80.png", "\xFF.png",
                                              "\xEF\xBC\xA1.png"};
  FileAndPathList list;
  for (size_t i : {5, 3, 0, 4, 2, 1}) {
    model->Add(ascending[i], dir, 0, 0, 78, fkPNG, false);
    list.push_back(FileAndPath{dir, ascending[i], 0, 0});
  }
  auto strip = [&] {
    std::vector<std::string> names;
    for (auto& f : model->Items) names.push_back(f->FileName);
    return names;
  };
  auto listing = [&] {
    std::vector<std::string> names;
    for (auto& f : list) names.push_back(f.Name);
    return names;
  };
  for (bool up : {true, false}) {
    Ascending = up;
    model->Sort(3);
    SortFileList(list, 3);
    EXPECT_EQ(strip(), listing()) << up;
    EXPECT_EQ(strip(), up ? ascending : std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  }
  Ascending = true;
}

TEST_F(StripFixture, LayoutBeyondSixteenBits) {
  MakePngs(1);
  for (int i = 0; i < 600; ++i) model->Add(PngName("n", i), dir, 0, 0, 78, fkPNG, false);
  const int total = model->RedoHeight(78);
  EXPECT_EQ(total, 601 * 104);
  for (size_t i = 0; i < model->Items.size(); ++i) {
    EXPECT_EQ(model->Items[i]->StripLeft, static_cast<int>(i) * 104);
    EXPECT_EQ(model->Items[i]->Panel.Width, 104);
  }
  strip.SetRange(total);
  strip.SetPosition(50000);
  EXPECT_EQ(strip.FrameAt(QPoint(10, 20)), model->Items[50010 / 104].get());
  EXPECT_EQ(strip.FrameAt(QPoint(10, 2)), nullptr) << "above the frames";
}

TEST_F(StripFixture, NearVisibleFirstAndRestartOnScroll) {
  MakePngs(300, 40, 30);
  const int fw = model->Items[0]->Panel.Width;
  const int w = strip.ClientWidth();
  auto loaded = [&](size_t i) { return model->Items[i]->PreviewLoaded; };
  auto nearOf = [&](size_t i, int pos) {
    const int left = model->Items[i]->StripLeft;
    return left >= pos - w / 2 && left <= pos + 2 * w + 1.5 * fw + 20;
  };
  // First pass: only the frames near the view.
  EXPECT_TRUE(model->LoadFiles(StripPass::First, nullptr));
  EXPECT_EQ(host.ProgressMax, 300);
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(loaded(i), nearOf(i, 0)) << i;
  EXPECT_EQ(model->Items[0]->Thumbnail.width(), 40);

  // The user scrolls before a later pass: it reads every frame left from the new view outward,
  // and says that the strip was scrolled.
  strip.SetPosition(20000);
  model->ReloadRequested = true;
  RecordingPass later(host);
  EXPECT_FALSE(model->LoadFiles(StripPass::Later, &later));
  for (size_t i = 0; i < 300; ++i) EXPECT_TRUE(loaded(i)) << i;
  ASSERT_FALSE(later.Ids.empty());
  EXPECT_EQ(model->FindById(later.Ids[0]), model->Items[20000 / fw].get()) << "the first frame in view first";
  // The next pass without a scroll has nothing left and says so.
  EXPECT_TRUE(model->LoadFiles(StripPass::Later, nullptr));
}

// While a loading thread reads, a step's pass on the main thread reads nothing (a slow picture
// would hold every key press); without one it reads near the view.
TEST_F(StripFixture, AStepLeavesTheReadsToARunningLoadingThread) {
  MakePngs(10);
  model->ImageSelect(model->Items[0].get());
  model->ThreadReads = true;
  ASSERT_TRUE(model->Next());
  for (auto& f : model->Items) EXPECT_FALSE(f->PreviewLoaded) << f->FileName;
  EXPECT_TRUE(model->Items[1]->FullLoaded) << "the selection itself loads";
  model->ThreadReads = false;
  ASSERT_TRUE(model->Next());
  for (auto& f : model->Items) EXPECT_TRUE(f->PreviewLoaded) << f->FileName;
}

// The reads follow the view: whatever moves it (a scroll, a sort, a taller strip, a relayout)
// during a pass, the next reads are the frames then in view; a selected frame is read like any
// other, also one selected when the pass comes to it.
TEST_F(StripFixture, TheReadOrderFollowsTheView) {
  const int frames = 60;
  auto inView = [&] {
    std::vector<uint64_t> ids;
    const int pos = strip.Position(), w = strip.ClientWidth();
    for (auto& f : model->Items)
      if (f->StripLeft < pos + w && f->StripLeft + f->Panel.Width > pos) ids.push_back(f->Id());
    return ids;
  };
  const struct Row {
    const char* what;
    int actAt;  // the act comes after this many reads (0: before the pass)
    std::function<void(StripImages&, TScrollBoxScroll&)> act;
    bool again;  // frames already read are read again (at the new height)
  } rows[] = {
      {"from the start", 0, nullptr, false},
      {"a scroll", 3, [](StripImages& m, TScrollBoxScroll& s) { s.SetPosition(30 * m.Items[0]->Panel.Width); }, false},
      {"a sort, descending", 3,
       [](StripImages& m, TScrollBoxScroll& s) {
         Ascending = false;
         m.Sort(3);
         s.Relayout();
       },
       false},
      {"a taller strip", 12,
       [](StripImages&, TScrollBoxScroll& s) {
         s.resize(800, 200);
         s.Relayout();
       },
       true},
      {"a relayout elsewhere", 3, [](StripImages& m, TScrollBoxScroll& s) { s.Relayout(40 * m.Items[0]->Panel.Width); },
       false},
      {"a frame selected before the pass", 0, [](StripImages& m, TScrollBoxScroll&) { m.ImageSelect(m.Items[3].get()); },
       false},
      {"a frame selected when the pass comes to it", 2,
       [](StripImages& m, TScrollBoxScroll&) { m.ImageSelect(m.Items[4].get()); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Ascending = true;
    model = std::make_unique<StripImages>(&host, &strip);
    strip.resize(800, 108);
    MakePngs(frames, 400, 300);  // thumbnails made smaller for the frames
    strip.Relayout();
    RecordingPass pass(host, true);
    std::vector<uint64_t> expected;
    int heightAfter = strip.FrameHeight();
    auto act = [&] {
      if (row.act) row.act(*model, strip);
      heightAfter = strip.FrameHeight();
      for (uint64_t id : inView())
        if (row.again || std::find(pass.Ids.begin(), pass.Ids.end(), id) == pass.Ids.end()) expected.push_back(id);
    };
    if (row.actAt == 0) act();
    else {
      pass.ActAt = row.actAt;
      pass.Act = act;
    }
    model->LoadFiles(StripPass::Later, &pass);
    if (row.again) model->LoadFiles(StripPass::Later, &pass);  // the reads in flight at the move
    ASSERT_FALSE(expected.empty());
    // The reads begun before the act end first (one at a time here).
    const size_t from = row.actAt;
    ASSERT_GE(pass.Ids.size(), from + expected.size());
    std::vector<uint64_t> next(pass.Ids.begin() + from, pass.Ids.begin() + from + expected.size());
    std::sort(next.begin(), next.end());
    std::vector<uint64_t> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(next, want) << "the frames in view right after the move";
    for (size_t i = from; i < from + expected.size(); ++i) EXPECT_EQ(pass.Heights[i], heightAfter) << i;
    // None stays empty: every frame read, those in view with their picture.
    for (auto& f : model->Items) EXPECT_TRUE(f->PreviewLoaded) << f->FileName;
    for (uint64_t id : inView()) EXPECT_FALSE(model->FindById(id)->Picture().isNull()) << model->FindById(id)->FileName;
    if (StripImage* selected = model->GetSelectedStripImage()) {
      EXPECT_FALSE(selected->Picture().isNull()) << "the selected frame's thumbnail";
      EXPECT_TRUE(selected->FullLoaded);
    }
  }
  Ascending = true;
  strip.resize(800, 108);
}

// The frames in view are read outward from the selection when it is in view (where held keys
// landed, at the view's edge), the nearer side's frames first at the same gap; without one in
// view, in strip order. A selection whose full picture is being loaded as the pass orders the
// frames (a start file's decode waiting for its helper) is read after the others in view.
TEST_F(StripFixture, TheFramesInViewAreReadOutwardFromTheSelection) {
  const struct Row {
    const char* what;
    int selected;  // -1: none, -2: the last frame wholly in view
    bool whileItLoads;
  } rows[] = {
      {"none selected", -1, false},
      {"at the view's right edge", -2, false},
      {"in the view's middle", 3, false},
      {"far from the view", 50, false},
      {"at the view's left edge, its full picture loading", 0, true},
      {"at the view's right edge, its full picture loading", -2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    model = std::make_unique<StripImages>(&host, &strip);
    MakePngs(60, 40, 30);
    strip.Relayout();
    const int fw = model->Items[0]->Panel.Width;
    const int inView = (strip.ClientWidth() + fw - 1) / fw;
    ASSERT_GE(inView, 5);
    const int sel = row.selected == -2 ? strip.ClientWidth() / fw - 1 : row.selected;
    RecordingPass pass(host, true);
    if (row.whileItLoads) {
      // The pass runs inside the selection's load, whose wait serves the events queued.
      bool ran = false;
      QMetaObject::invokeMethod(
          model.get(),
          [&] {
            ran = true;
            model->LoadFiles(StripPass::Later, &pass);
          },
          Qt::QueuedConnection);
      model->ImageSelect(model->Items[sel].get());
      ASSERT_TRUE(ran) << "the load served no events";
      ASSERT_TRUE(model->Items[sel]->FullLoaded);
    } else {
      if (sel >= 0) model->Items[sel]->Selected = true;
      model->LoadFiles(StripPass::Later, &pass);
    }
    ASSERT_GE(pass.Ids.size(), static_cast<size_t>(inView));
    std::vector<int> order(inView);
    for (int i = 0; i < inView; ++i) order[i] = i;
    if (sel >= 0 && sel < inView)
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto place = [&](int i) { return row.whileItLoads && i == sel ? inView : std::abs(i - sel); };
        return place(a) < place(b);
      });
    for (int i = 0; i < inView; ++i)
      EXPECT_EQ(pass.Ids[i], model->Items[order[i]]->Id()) << "read " << i << " is frame " << order[i];
  }
}

TEST_F(StripFixture, ThumbnailScalingAndUnreadableFiles) {
  dir = tavtest::MakeTempDir("thumbs") + "/";
  struct Case {
    int w, h, tw, th;
  } cases[] = {{200, 100, 200, 100}, {201, 100, 201, 100}, {399, 150, 399, 150}, {400, 100, 200, 50}, {1000, 600, 200, 120}};
  for (const auto& c : cases) {
    const std::string p = dir + PngName("t", c.w);
    striptest::WritePng(p, c.w, c.h, Qt::red);
    const ThumbnailRead r = ReadThumbnail(p, fkPNG);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Thumbnail.width(), c.tw) << c.w;
    EXPECT_EQ(r.Thumbnail.height(), c.th) << c.w;
    EXPECT_EQ(r.ScaleX, static_cast<float>(c.w / c.tw));
  }
  // A file that does not decode stays unread (no problem code) and is tried again later.
  { std::ofstream(dir + "bad.png") << "not a png"; }
  model->Add("bad.png", dir, 0, 0, 78, fkPNG, false);
  EXPECT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  EXPECT_FALSE(model->Items[0]->PreviewLoaded);
  EXPECT_EQ(model->Items[0]->Problem, kProblemNone);
  EXPECT_FALSE(model->Items[0]->ReadState.Claimed);
}

// Damaged JPEG XR files crash libjxr, which runs in its helper process only: on the loading
// thread their frames stay unread like any file that does not decode, and selecting one says
// why it cannot be read; the good file beside them shows, thumbnail and full picture.
TEST_F(StripFixture, DamagedJpegXrFramesStayUnreadAndSayWhyWhenSelected) {
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  dir = tavtest::MakeTempDir("strip-jxr") + "/";
  const std::string jxr = tavtest::FileText(tavtest::TestDataPath("images/sample.jxr"));
  std::string crashing = jxr;
  crashing[20492] = '\xFF';
  const std::pair<const char*, std::string> files[] = {
      {"b-cut.jxr", jxr.substr(0, 30000)}, {"c-tiny.jxr", jxr.substr(0, 26)}, {"d-crash.jxr", crashing}, {"e-good.jxr", jxr}};
  striptest::WritePng(dir + "a.png", 300, 200, Qt::blue);
  model->Add("a.png", dir, 0, 0, strip.FrameHeight(), fkPNG, false);
  for (const auto& [name, bytes] : files) {
    std::ofstream(dir + name, std::ios::binary) << bytes;
    model->Add(name, dir, 0, 0, strip.FrameHeight(), fkJXR, false);
  }
  strip.SetRange(model->RedoHeight(strip.FrameHeight()));
  struct : ImageReadHost {
    void LoadingShown() override {}
    void FirstPassDone() override {}
    void ReplaceWatcher(const std::string&) override {}
  } readHost;
  ImageReadThread thread(dir, &strip, model.get(), &readHost, 2, "");
  ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
  thread.WaitFor();
  for (const auto& f : model->Items) {
    const bool good = f->FileName == "a.png" || f->FileName == "e-good.jxr";
    EXPECT_EQ(f->PreviewLoaded, good) << f->FileName;
    EXPECT_EQ(f->Problem, kProblemNone) << f->FileName;
  }
  for (const auto& f : model->Items) {
    if (f->FileName == "a.png") continue;
    if (f->FileName == "e-good.jxr") {
      model->ImageSelect(f.get());
      EXPECT_TRUE(f->FullLoaded);
      EXPECT_EQ(QSize(f->FullImageWIC.Width(), f->FullImageWIC.Height()), QSize(200, 133));
      continue;
    }
    try {
      model->ImageSelect(f.get());
      ADD_FAILURE() << f->FileName << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot read " + dir + f->FileName + ": ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(f->FullLoaded) << f->FileName;
  }
}

TEST_F(StripFixture, PlainColourThumbnailsOfEveryPictureKind) {
  // Plain colours as image editors write them: palettes and grey of 1 to 16 bits, with and
  // without alpha; widths whose rows end inside a byte; sizes the loading thread shrinks once
  // or twice (to the thumbnail width, then to the frame) and one it leaves alone.
  dir = tavtest::MakeTempDir("plainkinds") + "/";
  const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
  std::vector<QRgb> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(qRgb(i * 16, 255 - i * 16, 90));
  std::vector<QRgb> all;
  for (int i = 0; i < 256; ++i) all.push_back(qRgb(i, 60, 255 - i));
  struct Case {
    const char* name;
    int w, h, colourType, bitDepth;
    std::vector<int> channels;
    std::vector<QRgb> palette;
    QRgb expected;
  } cases[] = {
      {"pal1.png", 800, 600, 3, 1, {1}, {white, red}, red},
      {"pal1odd.png", 333, 97, 3, 1, {0}, {qRgb(0, 0, 255), white}, qRgb(0, 0, 255)},
      {"pal1small.png", 37, 21, 3, 1, {1}, {white, red}, red},
      {"pal2.png", 801, 601, 3, 2, {3}, {0, white, red, qRgb(0, 128, 0)}, qRgb(0, 128, 0)},
      {"pal4.png", 333, 97, 3, 4, {9}, sixteen, sixteen[9]},
      {"pal8.png", 801, 601, 3, 8, {200}, all, all[200]},
      {"grey1.png", 800, 600, 0, 1, {1}, {}, white},
      {"grey1odd.png", 201, 151, 0, 1, {0}, {}, qRgb(0, 0, 0)},
      {"grey2.png", 333, 97, 0, 2, {2}, {}, qRgb(170, 170, 170)},
      {"grey4.png", 801, 601, 0, 4, {7}, {}, qRgb(119, 119, 119)},
      {"grey8.png", 800, 600, 0, 8, {127}, {}, qRgb(127, 127, 127)},
      {"grey16.png", 333, 97, 0, 16, {0x8080}, {}, qRgb(128, 128, 128)},
      {"greyalpha.png", 801, 601, 4, 8, {90, 255}, {}, qRgb(90, 90, 90)},
      {"rgb.png", 333, 97, 2, 8, {10, 200, 30}, {}, qRgb(10, 200, 30)},
      {"rgba.png", 801, 601, 6, 8, {200, 30, 40, 255}, {}, qRgb(200, 30, 40)},
  };
  std::vector<std::pair<std::string, QRgb>> files;
  for (const auto& c : cases) {
    WritePlainPng(dir + c.name, c.w, c.h, c.colourType, c.bitDepth, c.channels, c.palette);
    files.emplace_back(c.name, c.expected);
  }
  // The other kinds Qt's readers decode share the path. Qt writes 1-bit BMPs with their
  // palette and 1-bit TIFFs as black and white: a one-pixel checkerboard must average to grey.
  QImage mono(801, 601, QImage::Format_Mono);
  mono.setColorTable({white, red});
  mono.fill(1);
  ASSERT_TRUE(mono.save(QString::fromStdString(dir + "mono.bmp")));
  files.emplace_back("mono.bmp", red);
  QImage board(800, 600, QImage::Format_Mono);
  board.setColorTable({qRgb(0, 0, 0), white});
  for (int y = 0; y < board.height(); ++y)
    for (int x = 0; x < board.width(); ++x) board.setPixel(x, y, (x + y) & 1);
  ASSERT_TRUE(board.save(QString::fromStdString(dir + "board.tif")));
  files.emplace_back("board.tif", qRgb(128, 128, 128));
  for (const auto& [name, colour] : files) model->Add(name, dir, 0, 0, strip.FrameHeight(), GetExtension(name), false);
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  for (const auto& f : model->Items) {
    const QRgb expected = std::find_if(files.begin(), files.end(), [&](auto& e) { return e.first == f->FileName; })->second;
    const QImage picture = f->Picture();
    ASSERT_FALSE(picture.isNull()) << f->FileName;
    // Every pixel, so that dither noise or a wrong row stride shows.
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y);
        wrong += std::abs(qRed(p) - qRed(expected)) > 3 || std::abs(qGreen(p) - qGreen(expected)) > 3 ||
                 std::abs(qBlue(p) - qBlue(expected)) > 3;
      }
    EXPECT_EQ(wrong, 0) << f->FileName << ": " << picture.width() << "x" << picture.height() << ", first pixel "
                        << std::hex << picture.pixel(0, 0) << " for " << expected;
  }
}

TEST_F(StripFixture, LoadingThreadOverThreeHundredFilesPaintsTheStrip) {
  MakePngs(300, 60, 40);
  struct Host : ImageReadHost {
    int shown = 0, firstDone = 0;
    std::string watcherFolder;
    void LoadingShown() override { ++shown; }
    void FirstPassDone() override { ++firstDone; }
    void ReplaceWatcher(const std::string& f) override { watcherFolder = f; }
  } readHost;
  ImageReadThread thread(dir, &strip, model.get(), &readHost, 2, "");
  ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
  thread.WaitFor();
  EXPECT_EQ(readHost.shown, 1);
  EXPECT_EQ(readHost.firstDone, 1);
  EXPECT_EQ(readHost.watcherFolder, dir);
  for (auto& f : model->Items) EXPECT_TRUE(f->PreviewLoaded);
  model->PaintSelected();

  // What the strip shows: frames with their state colour and picture, the grey gap after them.
  strip.SetPosition(0);
  const QImage shot = strip.viewport()->grab().toImage();
  const int fw = model->Items[0]->Panel.Width;
  const QRect pic = StripImagePanel::PictureRect(fw, strip.FrameHeight(), 60, 40);
  for (int i = 0; i < 3; ++i) {
    const QColor c = shot.pixelColor(i * fw + pic.center().x(), StripGeometry::kFrameTop + pic.center().y());
    EXPECT_EQ(c, QColor(i, 100, 200)) << "frame " << i;
    EXPECT_EQ(shot.pixelColor(i * fw, 30), QColor(0x80, 0x80, 0x80)) << "left line of frame " << i;
  }
  EXPECT_EQ(strip.FrameAt(QPoint(fw + 3, 20)), model->Items[1].get());
}

// A pass cut short on the loading thread itself (memory short outside any hand-over, before or
// after the first reads were shown) still ends as a pass: the loading panel goes, the reason is
// shown, the watcher is replaced, no frame stays claimed. A watcher that cannot start leaves the
// end handed over as well.
TEST_F(StripFixture, LoadingThreadFailingMidPassStillHandsOverItsEnd) {
  MakePngs(40, 60, 40);
  struct Host : ImageReadHost {
    int firstDone = 0, ended = 0;
    bool watcherFails = false;
    std::string watcherFolder;
    void LoadingShown() override {}
    void FirstPassDone() override { ++firstDone; }
    void ReplaceWatcher(const std::string& f) override {
      watcherFolder = f;
      if (watcherFails) throw std::runtime_error("no watch");
    }
    void ReadsEnded() override { ++ended; }
  };
  struct FailingThread : ImageReadThread {
    FailingThread(const std::string& dir, TScrollBoxScroll* strip, StripImages* model, ImageReadHost* host, int failAt)
        : ImageReadThread(dir, strip, model, host, 2, "", false), fFailAt(failAt) {
      Start();
    }
    ~FailingThread() override { TerminateAndWait(); }
    void StartReads(std::vector<StripReadJob> jobs) override {
      if (++fCalls == fFailAt) throw std::bad_alloc();
      ImageReadThread::StartReads(std::move(jobs));
    }
    int fFailAt, fCalls = 0;
  };
  const struct {
    int failAt;  // the hand-over of reads that fails, 0 none
    bool watcherFails;
  } cases[] = {{1, false}, {2, false}, {0, true}};
  for (const auto& [failAt, watcherFails] : cases) {
    for (auto& f : model->Items) f->PreviewLoaded = false;
    tav::RecordingMessageBoxes boxes;
    Host readHost;
    readHost.watcherFails = watcherFails;
    FailingThread thread(dir, &strip, model.get(), &readHost, failAt);
    ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); })) << "failing at " << failAt;
    thread.WaitFor();
    EXPECT_FALSE(thread.FatalException()) << "failing at " << failAt;
    EXPECT_EQ(readHost.firstDone, 1) << "failing at " << failAt;
    EXPECT_EQ(readHost.ended, 1) << "failing at " << failAt;
    EXPECT_EQ(readHost.watcherFolder, dir) << "failing at " << failAt;
    ASSERT_EQ(boxes.Entries().size(), 1u) << "failing at " << failAt;
    EXPECT_EQ(boxes.Entries()[0].text, watcherFails ? "no watch" : std::bad_alloc().what());
    for (auto& f : model->Items) EXPECT_FALSE(f->ReadState.Claimed) << f->FileName << ", failing at " << failAt;
  }
}

TEST_F(StripFixture, StoppingTheLoadingThreadNeverHangs) {
  MakePngs(300, 60, 40);
  for (int round = 0; round < 3; ++round) {
    for (auto& f : model->Items) f->PreviewLoaded = false;
    ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "");
    if (round > 0) striptest::ServeUntil([&] { return thread.Passes() > 0; }, 5000);
    thread.TerminateAndWait();
    model->ReleaseClaims();
    for (auto& f : model->Items) EXPECT_FALSE(f->ReadState.Claimed);
  }
  // A pass on the main thread still reads whatever is left.
  EXPECT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  for (auto& f : model->Items) EXPECT_TRUE(f->PreviewLoaded);
}

TEST_F(StripFixture, AnimatedGifPlaysInTheViewer) {
  TAV_REQUIRE_SAMPLE("images/animated-pythagoras.gif");
  dir = tavtest::MakeTempDir("gif") + "/";
  fs::copy_file(tavtest::TestDataPath("images/animated-pythagoras.gif"), dir + "anim.gif");
  fs::copy_file(tavtest::TestDataPath("images/sample-ft.gif"), dir + "still.gif");
  model->Add("anim.gif", dir, 0, 0, 78, fkGIF, false);
  model->Add("still.gif", dir, 1, 1, 78, fkGIF, false);
  model->SelectOnIndex(1);
  EXPECT_TRUE(model->Items[0]->Animated);
  const size_t before = host.Bitmaps.size();
  // Its first frame stays about 5 s, the following ones are short.
  striptest::ServeUntil([&] { return host.Bitmaps.size() > before + 3; }, 9000);
  EXPECT_GT(host.Bitmaps.size(), before + 3) << "animation frames reach the viewer";
  // Selecting another frame stops the animation; a one-frame GIF is a still image.
  model->SelectOnIndex(2);
  EXPECT_FALSE(model->Items[1]->Animated);
  const size_t after = host.Bitmaps.size();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(host.Bitmaps.size(), after);
}

// The viewer copies what it is handed: besides the full pictures the limit allows, no frame
// keeps a copy of a picture it showed (the converted full picture, a DNG's preview).
TEST_F(StripFixture, EveryCopyOfAFullPictureCountsTowardTheLimit) {
  MakePngs(8, 600, 400);
  for (const char* n : {"d0.dng", "d1.dng"}) {
    ASSERT_TRUE(striptest::WriteSynthDng(dir + n));
    model->Add(n, dir, 9, 9, strip.FrameHeight(), fkDNG, false);
  }
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  auto holding = [&] {
    int n = 0;
    for (auto& f : model->Items) n += f->HoldsFullPicture();
    return n;
  };
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 10; ++i) {
      model->SelectOnIndex(i);
      EXPECT_LE(holding(), model->MaxFullImages) << "after selecting " << i;
      for (auto& f : model->Items) {
        // No frame keeps a second copy for the viewer: the selected one hands over its own
        // decoded picture when no monitor transform applies.
        EXPECT_TRUE(f->ScratchBitmap.Empty()) << f->FileName << " after selecting " << i;
        if (f->Selected && f->Kind != fkDNG) {
          EXPECT_EQ(model->CurrentBitmap, &f->FullImageWIC) << f->FileName;
        }
      }
    }
  }
  // Dropped frames hold nothing at all.
  model->MaxFullImages = 0;
  model->CheckMaximumImagesLoaded();
  EXPECT_EQ(holding(), 1);
}

// Frames far from the view keep no picture; a pass on the main thread leaves them so, a loading
// thread reads them again once they come near. A lower strip makes the kept pictures smaller,
// a taller one has them read again.
TEST_F(StripFixture, FramesFarFromTheViewKeepNoPicture) {
  MakePngs(300, 400, 300);  // thumbnails 200 x 150, made smaller for the frames
  strip.Relayout();
  int asked = 0;
  model->OnReadsWanted = [&] { ++asked; };
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  auto kept = [&](size_t i) { return !model->Items[i]->Picture().isNull(); };
  const int fw = model->Items[0]->Panel.Width, w = strip.ClientWidth();
  const size_t nearCount = static_cast<size_t>((2 * w + 1.5 * fw + 20) / fw) + 1;
  for (size_t i = 0; i < 300; ++i) {
    EXPECT_TRUE(model->Items[i]->PreviewLoaded) << i;
    EXPECT_EQ(kept(i), i < nearCount) << i;
    EXPECT_EQ(model->Items[i]->ReadState.PictureWanted, i >= nearCount) << i;
  }
  // Scrolled far: the frames there want their pictures, which no main-thread pass reads.
  strip.SetPosition(200 * fw);
  EXPECT_GT(asked, 0);
  ASSERT_TRUE(model->LoadFiles(StripPass::First, nullptr));
  EXPECT_FALSE(kept(200));
  ImageReadThread refresh(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
  ASSERT_TRUE(striptest::ServeUntil([&] { return refresh.Finished(); }));
  refresh.WaitFor();
  for (size_t i = 197; i < 200 + nearCount; ++i) EXPECT_TRUE(kept(i)) << i;
  EXPECT_FALSE(kept(150)) << "read while far away";
  EXPECT_TRUE(kept(0)) << "within the bound, the pictures of frames seen before stay";
  const QImage tall = model->Items[200]->Picture();

  // Lower: made smaller at once, no read; far pictures go.
  auto at200 = [&] { return 200 * StripGeometry::FrameWidth(strip.FrameHeight()); };
  strip.resize(800, 78);
  strip.Relayout(at200());
  const QImage low = model->Items[200]->Picture();
  EXPECT_EQ(low.size(), StripImagePanel::DevicePictureSize(strip.FrameHeight(), model->Items[200]->PictureSource, 1));
  EXPECT_LT(low.width(), tall.width());
  EXPECT_EQ(model->Items[200]->ReadState.PictureFittedTo, strip.FrameHeight());
  EXPECT_FALSE(kept(0));
  // Taller again: the small pictures are read again (shown enlarged meanwhile).
  asked = 0;
  strip.resize(800, 108);
  strip.Relayout(at200());
  EXPECT_GT(asked, 0);
  EXPECT_TRUE(model->Items[200]->ReadState.PictureWanted);
  EXPECT_TRUE(kept(200)) << "shown enlarged until it is read again";
  EXPECT_FALSE(kept(150));
}

// An unreadable file is never tried again by the passes on the main thread (each added file runs
// one) nor by a loading thread; once its file changes a loading thread reads it, and only then.
TEST_F(StripFixture, AnUnreadableFileIsTriedAgainOnlyWhenItChanges) {
  MakePngs(2, 60, 40);
  { std::ofstream(dir + "bad.png") << "not a png yet"; }
  model->Add("bad.png", dir, 5, 5, strip.FrameHeight(), fkPNG, false);
  StripImage* bad = model->Items[2].get();
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  ASSERT_TRUE(bad->ReadState.ReadFailed);
  // Now readable, but nothing told the strip: the passes leave it alone.
  striptest::WritePng(dir + "bad.png", 60, 40, Qt::red);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  {
    ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
    ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
  }
  EXPECT_FALSE(bad->PreviewLoaded);
  EXPECT_TRUE(bad->Picture().isNull());

  // Changed: read again, off the main thread only.
  EXPECT_TRUE(model->MarkChanged(bad));
  EXPECT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  EXPECT_FALSE(bad->PreviewLoaded) << "decoded on the main thread";
  ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
  ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
  EXPECT_TRUE(bad->PreviewLoaded);
  EXPECT_FALSE(bad->ReadState.ReadFailed);
  EXPECT_EQ(bad->Picture().pixelColor(30, 20), QColor(Qt::red));

  // Failed again, then reported unchanged: no read is due.
  { std::ofstream(dir + "bad.png", std::ios::trunc) << "broken again"; }
  EXPECT_TRUE(model->MarkChanged(bad));
  ImageReadThread again(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
  ASSERT_TRUE(striptest::ServeUntil([&] { return again.Finished(); }));
  ASSERT_TRUE(bad->ReadState.ReadFailed);
  EXPECT_FALSE(model->MarkChanged(bad));
  EXPECT_FALSE(bad->ReadState.RereadDue);
}

// Back to an animation after another picture, again and again: each return starts at its first
// frame and plays on (a movie that was stopped part-way through its file used to stand still on
// every second return).
TEST_F(StripFixture, EveryReturnToAnAnimatedGifPlaysFromItsFirstFrame) {
  dir = tavtest::MakeTempDir("gif-return") + "/";
  // 8 frames of 60 ms, about 12 KB each: a stop falls inside the file.
  giftest::WriteSolidFramesGif(dir + "a.gif", 160, 120, 8, 6);
  striptest::WritePng(dir + "b.png", 160, 120, QColor(0, 0, 0));
  model->Add("a.gif", dir, 0, 0, 78, fkGIF, false);
  model->Add("b.png", dir, 1, 1, 78, fkPNG, false);
  const auto shownFrame = [&] {
    const TBitmap& b = host.LastBitmap;
    if (b.Width() != 160 || b.Height() != 120) return -1;
    const uint8_t* p = b.ScanLine(60) + 3 * 80;
    return giftest::FrameOf(qRgb(p[2], p[1], p[0]));
  };
  for (int visit = 0; visit < 6; ++visit) {
    ASSERT_TRUE(model->SelectOnIndex(1));
    ASSERT_TRUE(model->Items[0]->Animated);
    EXPECT_EQ(model->Items[0]->Animation->currentFrameNumber(), 0) << "visit " << visit;
    EXPECT_EQ(shownFrame(), 0) << "visit " << visit;
    // Frames follow one another from the first; stop part-way (a different frame each time).
    std::vector<int> seen{shownFrame()};
    const int until = 3 + visit % 4;
    striptest::ServeUntil([&] {
      const int k = shownFrame();
      if (k != seen.back()) seen.push_back(k);
      return k == until;
    }, 5000);
    EXPECT_EQ(seen.back(), until) << "visit " << visit << ": the animation stands still";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "visit " << visit;
    ASSERT_TRUE(model->SelectOnIndex(2));
    EXPECT_EQ(shownFrame(), -1);
  }
  // Dropped from memory with its full image (it holds its file open), and opened again on the
  // next return.
  for (int i = 0; i < 5; ++i) {
    const std::string name = PngName("p", i);
    striptest::WritePng(dir + name, 40, 30, QColor(0, 0, 0));
    model->Add(name, dir, 2 + i, 2 + i, 78, fkPNG, false);
    ASSERT_TRUE(model->SelectOnIndex(3 + i));
  }
  EXPECT_FALSE(model->Items[0]->FullLoaded);
  EXPECT_EQ(model->Items[0]->Animation, nullptr);
  ASSERT_TRUE(model->SelectOnIndex(1));
  ASSERT_TRUE(model->Items[0]->Animated);
  EXPECT_EQ(shownFrame(), 0);
  EXPECT_TRUE(striptest::ServeUntil([&] { return shownFrame() == 2; }, 5000));
}

// With a monitor profile, every animation frame reaches the viewer converted, as its first
// picture does.
TEST_F(StripFixture, AnimationFramesAreShownInTheMonitorsColours) {
  TAV_REQUIRE_SAMPLE(striptest::MonitorColour::kSample);
  striptest::MonitorColour colour(host);
  Proofing& proofing = colour.Colour;
  dir = tavtest::MakeTempDir("gif-icc") + "/";
  giftest::WriteSolidFramesGif(dir + "a.gif", 16, 12, 3, 5);
  model->Add("a.gif", dir, 0, 0, 78, fkGIF, false);
  // Each frame's colour as the monitor transform gives it.
  std::vector<QRgb> expected;
  for (int k = 0; k < 3; ++k) {
    TBitmap one(1, 1), converted(1, 1);
    const QRgb c = giftest::FrameColour(k);
    one.ScanLine(0)[0] = static_cast<uint8_t>(qBlue(c));
    one.ScanLine(0)[1] = static_cast<uint8_t>(qGreen(c));
    one.ScanLine(0)[2] = static_cast<uint8_t>(qRed(c));
    proofing.CreateSingleColorTransform(&colour.Monitor);
    proofing.Go(0, true, &converted, &one);
    const uint8_t* p = converted.ScanLine(0);
    expected.push_back(qRgb(p[2], p[1], p[0]));
    EXPECT_NE(expected.back(), c) << "the profile changes frame " << k;
  }
  const auto shown = [&] {
    const uint8_t* p = host.LastBitmap.ScanLine(6) + 3 * 8;
    return qRgb(p[2], p[1], p[0]);
  };
  ASSERT_TRUE(model->SelectOnIndex(1));
  EXPECT_EQ(shown(), expected[0]);
  for (int k : {1, 2, 0})
    EXPECT_TRUE(striptest::ServeUntil([&] { return shown() == expected[k]; }, 5000)) << "frame " << k;
}

// A file selected while it is still being copied in says nothing yet; the watcher's report once
// it is whole shows it. One left as it is, or long unchanged, is reported as unreadable.
TEST_F(StripFixture, AFileStillBeingCopiedInIsNoFailureYet) {
  MakePngs(1);
  const std::string path = dir + "coming.png";
  striptest::WritePng(path, 300, 200, Qt::green);
  const std::string whole = tavtest::FileText(path);
  model->Add("coming.png", dir, 1, 1, strip.StripHeight() - 30, fkPNG, false);
  strip.SetRange(model->RedoHeight(strip.StripHeight() - 30));
  StripImage* coming = model->Items[1].get();
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  ASSERT_TRUE(coming->PreviewLoaded);
  tav::RecordingMessageBoxes boxes;
  strip.OnError = [](const std::string& text) { tav::ShowMessageBox("Tavrolin", text, tav::MsgIcon::Error); };
  auto click = [&] {
    QWidget* view = strip.viewport();
    const QPoint at(coming->StripLeft - strip.Position() + 10, coming->Panel.Top + 10);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view, &e);
    }
  };
  auto setAge = [&](int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };

  // Half of it has arrived: selected, not loaded, not reported.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  click();
  EXPECT_EQ(Selected(), 1);
  EXPECT_FALSE(coming->FullLoaded);
  EXPECT_TRUE(boxes.Entries().empty()) << boxes.Entries()[0].text;

  // The rest arrives and the watcher reports the change: the whole picture shows.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
  ASSERT_TRUE(model->MarkChanged(coming));
  {
    ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
    ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
  }
  EXPECT_TRUE(coming->FullLoaded);
  ASSERT_FALSE(host.Bitmaps.empty());
  EXPECT_EQ(host.Bitmaps.back().w, 300);
  EXPECT_TRUE(boxes.Entries().empty());

  // Cut short and then left alone long enough, or cut short and never changed since the strip
  // read it: plainly unreadable, and said so.
  for (const bool aged : {true, false}) {
    SCOPED_TRACE(aged ? "changed long ago" : "unchanged since read");
    boxes.Clear();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    if (aged) {
      setAge(60);
    } else {
      ASSERT_TRUE(model->MarkChanged(coming));
      ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "", true, ImageReadThread::Role::Refresh);
      ASSERT_TRUE(striptest::ServeUntil([&] { return thread.Finished(); }));
    }
    model->Items[0]->Selected = true;
    model->ImageSelect(model->Items[0].get());
    coming->DeleteFullImage();
    // A picture the cache plays no part in is decoded once: a second try could only fail the
    // same way (a JPEG XR's time-out would cost its deadline twice).
    EXPECT_EQ(OpensDuring(path, click), 1);
    ASSERT_EQ(boxes.Entries().size(), 1u);
    EXPECT_EQ(boxes.Entries()[0].text.rfind("Cannot read " + path + ": ", 0), 0u) << boxes.Entries()[0].text;
  }
}

// The vertical wheel scrolls the strip by whole frames, both ways, and asks for the frames near
// the new view; a touchpad's pixels add up to frames; the tilt wheel still scrolls by pixels.
TEST_F(StripFixture, TheVerticalWheelScrollsByFrames) {
  MakePngs(20);
  const int frame = model->Items[0]->Panel.Width;
  ASSERT_GT(strip.Range(), 5 * frame + strip.ClientWidth());
  int userScrolls = 0;
  strip.OnUserScroll = [&] { ++userScrolls; };
  QWidget* view = strip.viewport();
  auto wheel = [&](QPoint pixels, QPoint angle) {
    const QPointF at(20, 20);
    QWheelEvent e(at, view->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
  };
  const struct Case {
    const char* what;
    QPoint pixels, angle;
    int times, position;
  } cases[] = {
      {"two notches down", {}, {0, -120}, 2, 2 * frame},
      {"one notch up", {}, {0, 120}, 1, frame},
      {"half notches add up", {}, {0, -60}, 3, 2 * frame},
      {"touchpad pixels add up to a frame", {0, -frame / 4}, {0, -30}, 4, 3 * frame},
      {"up past the start", {}, {0, 120}, 5, 0},
      {"tilt wheel by pixels", {}, {-120, 0}, 1, -1},
  };
  model->ReloadRequested = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = strip.Position(), scrollsBefore = userScrolls;
    for (int i = 0; i < c.times; ++i) wheel(c.pixels, c.angle);
    if (c.position >= 0) {
      EXPECT_EQ(strip.Position(), c.position);
    } else {
      EXPECT_GT(strip.Position(), before);
      EXPECT_NE((strip.Position() - before) % frame, 0);
    }
    if (strip.Position() != before) {
      EXPECT_GT(userScrolls, scrollsBefore);
      EXPECT_TRUE(model->ReloadRequested);
    }
    model->ReloadRequested = false;
  }
}

// The selected picture is decoded once: the frame keeps one bitmap in the file's colours, handed
// to the viewer as it is, or a copy in the monitor's colours when a transform applies (the kept
// one stays as the file has it, so a later selection under no transform shows the file's
// colours). The window is served while the picture loads.
TEST_F(StripFixture, TheFullPictureIsKeptOnceInTheFilesColoursAndItsWindowServedWhileItLoads) {
  TAV_REQUIRE_SAMPLE(striptest::MonitorColour::kSample);
  dir = tavtest::MakeTempDir("strip-full") + "/";
  ASSERT_TRUE(tavtest::WriteBytes(dir + "a.jpg", tavtest::MakeJpeg({1201, 801})));
  striptest::WritePng(dir + "b.png", 640, 480, QColor(30, 160, 90));
  for (const char* name : {"a.jpg", "b.png"}) model->Add(name, dir, 0, 0, strip.FrameHeight(), GetExtension(name), false);
  const auto reference = [&](const char* name) {
    TBitmap b;
    EXPECT_TRUE(tav::DecodeImageFileUpright(dir + name, GetExtension(name), 1, b));
    return b;
  };
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    bool served = false;
    QMetaObject::invokeMethod(model.get(), [&] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(model->SelectOnIndex(n));
    EXPECT_TRUE(served) << "the window waited for the load";
    StripImage& f = *model->Items[n - 1];
    EXPECT_EQ(model->CurrentBitmap, &f.FullImageWIC);
    EXPECT_TRUE(f.ScratchBitmap.Empty());
    EXPECT_TRUE(host.LastBitmap == f.FullImageWIC);
    EXPECT_TRUE(f.FullImageWIC == reference(f.FileName.c_str()));
  }
  {
    striptest::MonitorColour colour(host);
    ASSERT_TRUE(model->SelectOnIndex(1));
    const StripImage& f = *model->Items[0];
    EXPECT_EQ(model->CurrentBitmap, &f.ScratchBitmap);
    EXPECT_FALSE(host.LastBitmap == f.FullImageWIC);
    EXPECT_TRUE(f.FullImageWIC == reference("a.jpg"));
    // The copy in the monitor's colours goes with the selection.
    ASSERT_TRUE(model->SelectOnIndex(2));
    EXPECT_TRUE(f.ScratchBitmap.Empty());
    host.ViewerColour = nullptr;
  }
  ASSERT_TRUE(model->SelectOnIndex(1));
  EXPECT_TRUE(host.LastBitmap == reference("a.jpg"));
}

// Under a monitor transform the decode makes the viewer's copy too: the picture kept in the
// file's colours converted whole, pixel for pixel, taken by the viewer without a second
// conversion. Where another transform applies by the time it is shown (another profile, no
// management), that copy goes and the kept picture is converted afresh or shown as it is.
TEST_F(StripFixture, TheDecodesMonitorCopyIsShownOnlyUnderTheTransformItWasMadeWith) {
  constexpr const char* kWide = "icc/prophotorgb-colord.icc";
  TAV_REQUIRE_SAMPLE(striptest::MonitorColour::kSample);
  TAV_REQUIRE_SAMPLE(kWide);
  dir = tavtest::MakeTempDir("strip-monitor") + "/";
  ASSERT_TRUE(tavtest::WriteBytes(dir + "a.jpg", tavtest::MakeJpeg({1201, 801})));
  striptest::WritePng(dir + "b.png", 64, 48, QColor(30, 160, 90));
  for (const char* name : {"a.jpg", "b.png"}) model->Add(name, dir, 0, 0, strip.FrameHeight(), GetExtension(name), false);
  TBitmap file;
  ASSERT_TRUE(tav::DecodeImageFileUpright(dir + "a.jpg", fkJPEG, 1, file));
  ICCProfile wide;
  wide.LoadFromFile(tavtest::TestDataPath(kWide));
  striptest::MonitorColour colour(host);
  const auto inColoursOf = [&](const ICCProfile& monitor) {
    Proofing own;
    own.CreateSingleColorTransform(&monitor);
    TBitmap out;
    EXPECT_TRUE(tav::colour::TranslateBitmapBits(own.GetColorTransformHandle(0, true), file, out));
    return out;
  };
  const TBitmap inAdobe = inColoursOf(colour.Monitor), inWide = inColoursOf(wide);
  ASSERT_FALSE(inAdobe == file);
  ASSERT_FALSE(inAdobe == inWide);
  StripImage& a = *model->Items[0];

  ASSERT_TRUE(model->SelectOnIndex(1));
  EXPECT_TRUE(a.FullImageWIC == file);
  EXPECT_EQ(model->CurrentBitmap, &a.ScratchBitmap);
  EXPECT_TRUE(host.LastBitmap == inAdobe);
  EXPECT_TRUE(a.FullImageMonitor.Empty()) << "the viewer's copy took it";
  // Another profile chosen later: the picture in memory is shown in its colours.
  ASSERT_TRUE(model->SelectOnIndex(2));
  colour.Colour.DestinationProfile = &wide;
  ASSERT_TRUE(model->SelectOnIndex(1));
  EXPECT_TRUE(host.LastBitmap == inWide);
  ASSERT_TRUE(model->SelectOnIndex(2));

  const struct {
    const char* what;
    const ICCProfile* shownUnder;
    bool management;
    const TBitmap& want;
  } changes[] = {
      {"the same profile", &colour.Monitor, true, inAdobe},
      {"another profile", &wide, true, inWide},
      {"management off", &colour.Monitor, false, file},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    colour.Colour.DestinationProfile = &colour.Monitor;
    host.Options.Management = true;
    a.FullLoaded = false;
    a.LoadActualFullImage();
    ASSERT_FALSE(a.FullImageMonitor.Empty());
    const uint8_t* made = a.FullImageMonitor.Bits();
    colour.Colour.DestinationProfile = c.shownUnder;
    host.Options.Management = c.management;
    const TBitmap* shown = a.GetBitmapFull();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(*shown == c.want);
    EXPECT_EQ(shown == &a.FullImageWIC, !c.management);
    // The copy is handed on as it was made, not converted again (a new one may take its freed pages).
    if (&c.want == &inAdobe) {
      EXPECT_EQ(shown->Bits(), made);
    }
    EXPECT_TRUE(a.FullImageMonitor.Empty());
    EXPECT_TRUE(a.FullImageWIC == file);
  }
  host.ViewerColour = nullptr;
}
