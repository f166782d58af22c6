// The eight EXIF orientations against one table: what each code turns a stored "abc/def" into.
// The platform's turn, the DNG render's turn, ImageMagick's -auto-orient, and the strip's
// thumbnails and full pictures of JPEG, TIFF and DNG files all answer to it.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/class_scrollboxscroll.h"
#include "app/class_stripimages.h"
#include "dng/class_sblm_negative.h"
#include "platform/core/tbitmap_transform.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/image_orientation.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/xvfb.h"

namespace {

using Rows = std::vector<std::string>;

// A stored picture of three columns and two rows, "abc" over "def", turned upright by each
// code (5 is the transpose, 7 the transverse; turns clockwise).
const struct {
  int code;
  Rows upright;
} kOrientations[] = {
    {1, {"abc", "def"}},     {2, {"cba", "fed"}},     {3, {"fed", "cba"}},     {4, {"def", "abc"}},
    {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}}, {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}},
};

// Each letter's colour in the pictures written to files: far apart, so JPEG keeps them apart.
const std::array<QRgb, 6> kLetterColours = {qRgb(220, 30, 30),  qRgb(30, 200, 30),  qRgb(30, 40, 220),
                                            qRgb(230, 220, 40), qRgb(30, 210, 220), qRgb(210, 40, 210)};

char LetterOf(QRgb c) {
  for (size_t i = 0; i < kLetterColours.size(); ++i) {
    const QRgb l = kLetterColours[i];
    if (std::abs(qRed(c) - qRed(l)) < 40 && std::abs(qGreen(c) - qGreen(l)) < 40 && std::abs(qBlue(c) - qBlue(l)) < 40)
      return static_cast<char>('a' + i);
  }
  return '?';
}

// The letters of a picture of blocks: each block read at its centre, a grid of columns x rows.
Rows BlockRows(const QImage& img, int columns, int rows) {
  Rows out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) line += LetterOf(img.pixel((2 * c + 1) * img.width() / (2 * columns), (2 * r + 1) * img.height() / (2 * rows)));
    out.push_back(line);
  }
  return out;
}

Rows UprightBlockRows(const QImage& img, int code) { return code >= 5 ? BlockRows(img, 2, 3) : BlockRows(img, 3, 2); }

// "abc/def" with one letter per pixel, in the red channel.
QImage Letters() {
  QImage img(3, 2, QImage::Format_RGB32);
  for (int i = 0; i < 6; ++i) img.setPixel(i % 3, i / 3, qRgb('a' + i, 0, 0));
  return img;
}

Rows PixelRows(const QImage& img) {
  Rows rows;
  for (int y = 0; y < img.height(); ++y) {
    std::string r;
    for (int x = 0; x < img.width(); ++x) r += static_cast<char>(qRed(img.pixel(x, y)));
    rows.push_back(r);
  }
  return rows;
}

// "<prefix><code>.<ext>"
std::string FileName(const char* prefix, int code, const char* ext) {
  std::string name(prefix);
  name += std::to_string(code);
  name += '.';
  name += ext;
  return name;
}

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The tools that write and turn the fixtures; a skip without them (a failure under CI).
#define TAV_REQUIRE_IMAGE_TOOLS()                                                          \
  do {                                                                                     \
    if (!tavtest::OnPath("mogrify") || !tavtest::OnPath("exiftool")) {                     \
      if (tavtest::RunningInCI()) FAIL() << "ImageMagick's mogrify or exiftool missing";   \
      GTEST_SKIP() << "ImageMagick's mogrify or exiftool missing";                         \
    }                                                                                      \
  } while (0)

class OrientationStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    tav::InstallSynchronizeDispatcher();
    strip.resize(1200, 108);
    strip.show();
    dir = tavtest::MakeTempDir("orientation") + "/";
  }
  void Add(const std::string& name) { model->Add(name, dir, 0, 0, strip.FrameHeight(), GetExtension(name), false); }
  // The full picture the viewer is handed when frame n (from 1) is selected.
  QImage Full(int n) {
    host.LastBitmap = TBitmap();
    EXPECT_TRUE(model->SelectOnIndex(n));
    return BitmapToQImage(host.LastBitmap);
  }

  striptest::FakeHost host;
  TScrollBoxScroll strip;
  std::unique_ptr<StripImages> model = std::make_unique<StripImages>(&host, &strip);
  std::string dir;
};

}  // namespace

TEST(Orientation, PlatformTurnAndDngRenderTurnFollowTheTable) {
  for (const auto& o : kOrientations) {
    EXPECT_EQ(PixelRows(tav::ApplyOrientation(Letters(), o.code)), o.upright) << "code " << o.code;
    // The DNG render turns its bitmap by the same code in the DNG layer's numbering.
    TBitmap b;
    QImageToBitmap(Letters(), b);
    OrientBitmap(b, SBLMNegative::TranslateOrientationToAdobe(o.code));
    EXPECT_EQ(PixelRows(BitmapToQImage(b)), o.upright) << "code " << o.code << " in the DNG render";
  }
  // Codes outside 1-8 leave the picture as it is.
  for (int code : {0, 9, -1}) EXPECT_EQ(PixelRows(tav::ApplyOrientation(Letters(), code)), (Rows{"abc", "def"})) << code;
  EXPECT_TRUE(tav::ApplyOrientation(QImage(), 6).isNull());
}

// JPEG and TIFF files of six coloured blocks tagged with each code: ImageMagick's -auto-orient
// gives the table's picture, and so do the strip's thumbnail and the full picture it shows.
TEST_F(OrientationStrip, JpegAndTiffThumbnailsAndFullPicturesFollowTheTable) {
  TAV_REQUIRE_IMAGE_TOOLS();
  QImage blocks(240, 160, QImage::Format_RGB32);
  for (int y = 0; y < blocks.height(); ++y)
    for (int x = 0; x < blocks.width(); ++x) blocks.setPixel(x, y, kLetterColours[(y / 80) * 3 + x / 80]);
  // One file of each kind per code, tagged by one exiftool run and turned by one ImageMagick run.
  std::vector<std::pair<std::string, int>> files;
  std::string tag = "exiftool";
  for (const auto& o : kOrientations)
    for (const char* kind : {"j", "t"}) {
      const std::string name = FileName(kind, o.code, *kind == 'j' ? "jpg" : "tif");
      ASSERT_TRUE(blocks.save(QString::fromStdString(dir + name), nullptr, 95)) << name;
      if (!files.empty()) tag += " -execute";
      tag += " -IFD0:Orientation=" + std::to_string(o.code) + " '" + dir + name + "'";
      files.emplace_back(name, o.code);
    }
  ASSERT_TRUE(RunTool(tag + " -common_args -n -overwrite_original"));
  const std::string up = dir + "upright/";
  ASSERT_TRUE(RunTool("mkdir '" + up + "' && mogrify -auto-orient -format png -path '" + up + "' '" + dir + "'*.jpg '" +
                      dir + "'*.tif"));
  for (const auto& [name, code] : files) {
    const QImage upright(QString::fromStdString(up + name.substr(0, name.size() - 3) + "png"));
    EXPECT_EQ(UprightBlockRows(upright, code), kOrientations[code - 1].upright) << name << " by ImageMagick";
    Add(name);
  }
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [name, code] = files[i];
    StripImage& f = *model->Items[i];
    ASSERT_EQ(f.FileName, name);
    const Rows& upright = kOrientations[code - 1].upright;
    const TBitmap* thumbnail = f.GetBitmapPreview(false);
    ASSERT_NE(thumbnail, nullptr) << name;
    EXPECT_EQ(UprightBlockRows(BitmapToQImage(*thumbnail), code), upright) << name << " thumbnail";
    EXPECT_EQ(UprightBlockRows(Full(static_cast<int>(i) + 1), code), upright) << name << " full picture";
  }
}

// A DNG with each code: the thumbnail the strip makes of its preview (also the first picture
// the viewer shows) is turned as its render is. The preview holds the same scene, so the turned
// preview matches the render better than its mirror images and its half turn do.
TEST_F(OrientationStrip, DngPreviewIsTurnedAsItsRender) {
  host.Options.Size = 10;  // a render of half the size, big enough to compare
  for (const auto& o : kOrientations) {
    const std::string name = FileName("d", o.code, "dng");
    ASSERT_TRUE(striptest::WriteSynthDng(dir + name, "--width 480 --height 320 --orientation " + std::to_string(o.code)))
        << name;
    Add(name);
  }
  ASSERT_TRUE(model->LoadFiles(StripPass::LoadAll, nullptr));
  // Mean difference over an 8 x 8 grid of cell averages.
  const auto distance = [](const QImage& a, const QImage& b) {
    const QImage sa = a.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage sb = b.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const QRgb p = sa.pixel(x, y), q = sb.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    return sum / 64;
  };
  for (size_t i = 0; i < model->Items.size(); ++i) {
    const int code = kOrientations[i].code;
    StripImage& f = *model->Items[i];
    ASSERT_EQ(f.Problem, kProblemNone) << f.FileName;
    const TBitmap* previewBitmap = f.GetBitmapPreview(false);
    ASSERT_NE(previewBitmap, nullptr) << f.FileName;
    const QImage preview = BitmapToQImage(*previewBitmap);
    const QImage render = Full(static_cast<int>(i) + 1);
    ASSERT_FALSE(render.isNull()) << f.FileName;
    EXPECT_EQ(preview.width() > preview.height(), code < 5) << f.FileName;
    EXPECT_EQ(render.width() > render.height(), code < 5) << f.FileName;
    const double same = distance(preview, render);
    for (const auto& [h, v] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
      EXPECT_LT(same, distance(preview.mirrored(h, v), render)) << f.FileName << " against its mirror " << h << v;
  }
}
