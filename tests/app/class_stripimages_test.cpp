#include "app/class_stripimages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/class_scrollboxscroll.h"
#include "app/main_imagereadthread.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/app/strip_fake_host.h"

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
      model->Add(name, dir, i, i, strip.StripHeight() - 30, GetExtension(name), false);
    }
    strip.SetRange(model->RedoHeight(strip.StripHeight() - 30));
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
  EXPECT_TRUE(model->LoadFiles(true, nullptr, false));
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
  EXPECT_TRUE(model->LoadFiles(true, nullptr, false));
  EXPECT_EQ(host.ProgressMax, 300);
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(loaded(i), nearOf(i, 0)) << i;
  EXPECT_EQ(model->Items[0]->Thumbnail.width(), 40);

  // The user scrolls during a later pass: that pass reads only near the new view and says so.
  strip.SetPosition(20000);
  model->ReloadRequested = true;
  EXPECT_FALSE(model->LoadFiles(false, nullptr, false));
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(loaded(i), nearOf(i, 0) || nearOf(i, 20000)) << i;
  // The next pass without a scroll reads everything else.
  EXPECT_TRUE(model->LoadFiles(false, nullptr, false));
  for (size_t i = 0; i < 300; ++i) EXPECT_TRUE(loaded(i)) << i;
}

TEST_F(StripFixture, ThumbnailScalingAndUnreadableFiles) {
  dir = tavtest::MakeTempDir("thumbs") + "/";
  struct Case {
    int w, h, tw, th;
  } cases[] = {{200, 100, 200, 100}, {201, 100, 201, 100}, {399, 150, 399, 150}, {400, 100, 200, 50}, {1000, 600, 200, 120}};
  for (const auto& c : cases) {
    const std::string p = dir + PngName("t", c.w);
    striptest::WritePng(p, c.w, c.h, Qt::red);
    const ThumbnailRead r = ReadThumbnail(p, fkPNG, false);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Thumbnail.width(), c.tw) << c.w;
    EXPECT_EQ(r.Thumbnail.height(), c.th) << c.w;
    EXPECT_EQ(r.ScaleX, static_cast<float>(c.w / c.tw));
  }
  // A file that does not decode stays unread (no problem code) and is tried again later.
  { std::ofstream(dir + "bad.png") << "not a png"; }
  model->Add("bad.png", dir, 0, 0, 78, fkPNG, false);
  EXPECT_TRUE(model->LoadFiles(false, nullptr, true));
  EXPECT_FALSE(model->Items[0]->PreviewLoaded);
  EXPECT_EQ(model->Items[0]->Problem, kProblemNone);
  EXPECT_FALSE(model->Items[0]->Claimed);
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
  const QRect pic = StripImagePanel::PictureRect(fw, strip.StripHeight() - 30, 60, 40);
  for (int i = 0; i < 3; ++i) {
    const QColor c = shot.pixelColor(i * fw + pic.center().x(), 5 + pic.center().y());
    EXPECT_EQ(c, QColor(i, 100, 200)) << "frame " << i;
    EXPECT_EQ(shot.pixelColor(i * fw, 30), QColor(0x80, 0x80, 0x80)) << "left line of frame " << i;
  }
  EXPECT_EQ(strip.FrameAt(QPoint(fw + 3, 20)), model->Items[1].get());
}

TEST_F(StripFixture, StoppingTheLoadingThreadNeverHangs) {
  MakePngs(300, 60, 40);
  for (int round = 0; round < 3; ++round) {
    for (auto& f : model->Items) f->PreviewLoaded = false;
    ImageReadThread thread(dir, &strip, model.get(), nullptr, 2, "");
    if (round > 0) striptest::ServeUntil([&] { return thread.Passes() > 0; }, 5000);
    thread.TerminateAndWait();
    model->ReleaseClaims();
    for (auto& f : model->Items) EXPECT_FALSE(f->Claimed);
  }
  // A pass on the main thread still reads whatever is left.
  EXPECT_TRUE(model->LoadFiles(false, nullptr, true));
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
