#include "app/strip_readers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "app/strip_geometry.h"
#include "dng/class_dngconvert.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/testdata.h"

// One frame's read as a pass's thread does it, with a converter and no model: the picture is
// fitted to the frame only when the frame is near the view and the picture larger than its box;
// a DNG's scales stay the whole preview's, a thumbnail's follow the fitted picture.
TEST(StripRead, ReadsADngAndAPngWithoutAModel) {
  const std::string dir = tavtest::MakeTempDir("stripread") + "/";
  const std::string cache = tavtest::MakeTempDir("stripread-cache") + "/";
  // The synthetic DNG: crop 1008 x 752, a 320 x 240 JPEG preview.
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "a.dng"));
  ASSERT_TRUE(striptest::WriteSynthDng(dir + "other.dng", "--model 'No Such Camera'"));
  striptest::WritePng(dir + "c.png", 840, 400, Qt::blue);  // thumbnail 210 x 100
  { std::ofstream(dir + "text.dng") << "not a DNG"; }
  ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(dir + "tiff.dng"), "TIFF"));
  { std::ofstream(dir + "text.png") << "not a PNG"; }
  enum Picture { None, Whole, Fitted };
  struct Case {
    const char* what;
    std::string file;
    int32_t kind;
    int frameHeight;
    bool near;
    int32_t problem;  // DNG reads
    bool ok;          // thumbnail reads
    Picture picture;
    QSize whole;
  } cases[] = {
      {"DNG near the view", "a.dng", fkDNG, 78, true, kProblemNone, false, Fitted, {320, 240}},
      {"DNG far from the view", "a.dng", fkDNG, 78, false, kProblemNone, false, None, {}},
      {"DNG in tall frames", "a.dng", fkDNG, 300, true, kProblemNone, false, Whole, {320, 240}},
      {"DNG of a camera not in the table", "other.dng", fkDNG, 78, true, kProblemUnsupported, false, None, {}},
      {"a TIFF that is not a DNG", "tiff.dng", fkDNG, 78, true, kProblemDamaged, false, None, {}},
      {"not even a TIFF", "text.dng", fkDNG, 78, true, kProblemPreview, false, None, {}},
      {"PNG near the view", "c.png", fkPNG, 78, true, kProblemNone, true, Fitted, {210, 100}},
      {"PNG far from the view", "c.png", fkPNG, 78, false, kProblemNone, true, None, {210, 100}},
      {"PNG in tall frames", "c.png", fkPNG, 300, true, kProblemNone, true, Whole, {210, 100}},
      {"PNG that does not decode", "text.png", fkPNG, 78, true, kProblemNone, false, None, {}},
      {"a kind that is not read", "c.png", fkOther, 78, true, kProblemNone, false, None, {}},
  };
  DNGConvert conv;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StripReadJob job;
    job.Id = 7;
    job.Path = dir + c.file;
    job.Kind = c.kind;
    job.FrameHeight = c.frameHeight;
    job.WantPicture = c.near;
    job.ChangeCount = 3;
    const StripReadResult r = ReadStripFrame(job, conv, 2, cache);
    EXPECT_EQ(r.Job.Id, 7u);
    EXPECT_EQ(r.Job.ChangeCount, 3u);
    EXPECT_EQ(r.Stamp, StampOf(job.Path));
    EXPECT_TRUE(r.Stamp.Valid());
    EXPECT_EQ(r.Dng.Problem, c.problem);
    EXPECT_EQ(r.Thumbnail.Ok, c.ok);
    const bool dng = c.kind == fkDNG;
    const QImage picture = dng ? r.Dng.Preview.Image() : r.Thumbnail.Thumbnail;
    const int fittedTo = dng ? r.Dng.FittedTo : r.Thumbnail.FittedTo;
    const QSize box = StripGeometry::PictureBox(c.frameHeight);
    switch (c.picture) {
      case None:
        EXPECT_TRUE(picture.isNull());
        EXPECT_EQ(fittedTo, 0);
        break;
      case Whole:
        EXPECT_EQ(picture.size(), c.whole);
        EXPECT_EQ(fittedTo, 0);
        break;
      case Fitted:
        EXPECT_TRUE(picture.width() <= box.width() && picture.height() <= box.height()) << picture.width() << "x"
                                                                                         << picture.height();
        EXPECT_TRUE(picture.width() == box.width() || picture.height() == box.height());
        // The aspect ratio kept to a pixel.
        EXPECT_NEAR(picture.width() * c.whole.height() / double(c.whole.width()), picture.height(), 1.0);
        EXPECT_EQ(fittedTo, c.frameHeight);
        break;
    }
    if (dng && c.problem == kProblemNone) {
      // Size code 2: the render is the crop over 8 to the nearest pixel, down to a multiple of 4,
      // over the whole preview.
      EXPECT_FLOAT_EQ(r.Dng.ScaleX, 124.0f / 320.0f);
      EXPECT_FLOAT_EQ(r.Dng.ScaleY, 92.0f / 240.0f);
      EXPECT_EQ(r.Dng.CropSizeH, 1008);
      EXPECT_EQ(r.Dng.CropSizeV, 752);
      EXPECT_EQ(r.Dng.CacheFile.rfind(cache, 0), 0u) << r.Dng.CacheFile;
      EXPECT_FALSE(r.Dng.CacheFound);
      EXPECT_EQ(r.Dng.KeyStamp, r.Stamp);
    }
    if (c.ok) {
      // The scales keep the file's size for the picture the frame keeps, or the thumbnail's.
      const QSize shown = picture.isNull() ? c.whole : picture.size();
      EXPECT_NEAR(shown.width() * r.Thumbnail.ScaleX, 840, 1);
      EXPECT_NEAR(shown.height() * r.Thumbnail.ScaleY, 400, 1);
    }
  }
  // The cache file named by the key is found when it is there.
  StripReadJob job;
  job.Path = dir + "a.dng";
  job.Kind = fkDNG;
  job.FrameHeight = 78;
  const std::string cacheFile = ReadStripFrame(job, conv, 2, cache).Dng.CacheFile;
  { std::ofstream(cacheFile) << "x"; }
  EXPECT_TRUE(ReadStripFrame(job, conv, 2, cache).Dng.CacheFound);
}

// The scales a DNG preview read gives make the preview the size of the render that replaces it.
TEST(StripReaders, PreviewScalesGiveTheRendersSize) {
  const std::string cache = tavtest::MakeTempDir("strip-readers-cache");
  const struct {
    const char* sample;
    int sizeCode;
  } cases[] = {{"dng/canon-eos550d-cfa-ljpeg1-strips-14bit.dng", 5},   // 1726 x 1148 over 4
               {"dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", 2}, // 3514 x 2340 over 8
               {"dng/leica-q2-mono-linearraw-ljpeg-tiled.dng", 5},       // 1757 x 1170 over 4
               {"dng/sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng", 2}};   // turned a quarter
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    TAV_REQUIRE_SAMPLE(c.sample);
    const std::string path = tavtest::TestDataPath(c.sample);
    DNGConvert reader;
    const DngPreviewRead r = ReadDngPreview(reader, path, c.sizeCode, cache);
    ASSERT_EQ(r.Problem, kProblemNone);
    DNGConvert renderer;
    int32_t divisor = 0;
    const int32_t rendered = renderer.Open(path, c.sizeCode, 0, false, divisor);
    ASSERT_TRUE(rendered == 1 || rendered == -3) << rendered;  // colour, or one channel
    const TBitmap& render = renderer.OutputBitmap;
    EXPECT_FLOAT_EQ(r.ScaleX * r.Preview.Width(), static_cast<float>(render.Width()));
    EXPECT_FLOAT_EQ(r.ScaleY * r.Preview.Height(), static_cast<float>(render.Height()));
  }
}
