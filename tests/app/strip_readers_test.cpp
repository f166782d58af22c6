#include "app/strip_readers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "app/class_stripimagepanel.h"
#include "app/main_filelist.h"
#include "app/strip_geometry.h"
#include "dng/class_dngconvert.h"
#include "platform/gui/image_decode.h"
#include "platform/gui/image_decode_jpeg.h"
#include "platform/gui/image_orientation.h"
#include "tests/app/strip_fake_host.h"
#include "tests/common/plain_user.h"
#include "tests/common/testdata.h"

// One frame's read as a pass's thread does it, with a converter and no model: the picture is
// fitted to the frame's box in device pixels only when the frame is near the view and the
// picture larger than the box; a DNG's scales stay the whole preview's, a thumbnail's follow the
// fitted picture. A kept picture comes with its step picture, the thumbnail's size at least.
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
    double ratio;  // device pixels per logical one
    bool near;
    int32_t problem;  // DNG reads
    bool ok;          // thumbnail reads
    Picture picture;
    QSize whole;
    QSize step;  // empty: none
  } cases[] = {
      {"DNG near the view", "a.dng", fkDNG, 78, 1, true, kProblemNone, false, Fitted, {320, 240}, {320, 240}},
      {"DNG near the view at scale 2", "a.dng", fkDNG, 78, 2, true, kProblemNone, false, Fitted, {320, 240}, {320, 240}},
      {"DNG far from the view", "a.dng", fkDNG, 78, 1, false, kProblemNone, false, None, {}, {}},
      {"DNG in tall frames", "a.dng", fkDNG, 300, 1, true, kProblemNone, false, Whole, {320, 240}, {320, 240}},
      {"DNG of a camera not in the table", "other.dng", fkDNG, 78, 1, true, kProblemUnsupported, false, None, {}, {}},
      {"a TIFF that is not a DNG", "tiff.dng", fkDNG, 78, 1, true, kProblemDamaged, false, None, {}, {}},
      {"not even a TIFF", "text.dng", fkDNG, 78, 1, true, kProblemPreview, false, None, {}, {}},
      {"PNG near the view", "c.png", fkPNG, 78, 1, true, kProblemNone, true, Fitted, {210, 100}, {210, 100}},
      {"PNG near the view at scale 1.5", "c.png", fkPNG, 78, 1.5, true, kProblemNone, true, Fitted, {210, 100}, {210, 100}},
      {"PNG near the view at scale 2", "c.png", fkPNG, 78, 2, true, kProblemNone, true, Fitted, {210, 100}, {210, 100}},
      {"PNG far from the view", "c.png", fkPNG, 78, 1, false, kProblemNone, true, None, {210, 100}, {}},
      // Read at the frame's size, which is wider than the thumbnail: the step picture is the frame's.
      {"PNG in tall frames", "c.png", fkPNG, 300, 1, true, kProblemNone, true, Fitted, {210, 100}, {385, 184}},
      {"PNG that does not decode", "text.png", fkPNG, 78, 1, true, kProblemNone, false, None, {}, {}},
      {"a kind that is not read", "c.png", fkOther, 78, 1, true, kProblemNone, false, None, {}, {}},
  };
  DNGConvert conv;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StripReadJob job;
    job.Id = 7;
    job.Path = dir + c.file;
    job.Kind = c.kind;
    job.FrameHeight = c.frameHeight;
    job.PixelRatio = c.ratio;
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
    const QSize source = dng ? r.Dng.Source : r.Thumbnail.Source;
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
        // The size the frame paints it at, in device pixels.
        EXPECT_EQ(picture.size(), StripImagePanel::DevicePictureSize(c.frameHeight, source, c.ratio));
        // Placed by the proportions of what was read.
        EXPECT_NEAR(source.width() / double(source.height()), c.whole.width() / double(c.whole.height()), 0.01);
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
    // The step picture stands for the full picture as the whole preview or thumbnail does.
    const StepPicture& step = dng ? r.Dng.Step : r.Thumbnail.Step;
    EXPECT_EQ(step.Picture.isNull(), c.step.isEmpty());
    if (!c.step.isEmpty()) {
      EXPECT_EQ(step.Picture.size(), c.step);
      const float sx = dng ? r.Dng.ScaleX : r.Thumbnail.ScaleX * picture.width() / c.whole.width();
      const float sy = dng ? r.Dng.ScaleY : r.Thumbnail.ScaleY * picture.height() / c.whole.height();
      EXPECT_NEAR(step.ScaleX * c.step.width(), sx * c.whole.width(), 1);
      EXPECT_NEAR(step.ScaleY * c.step.height(), sy * c.whole.height(), 1);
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

// A DNG without read permission is read as unreadable, not as one with a damaged preview (the
// reads run on the strip's threads, which show no message).
TEST(StripReaders, AnUnreadableDngClaimsNoDamage) {
  const std::string dir = tavtest::MakeTempDir("strip-readers-locked");
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string path = dir + "/locked.dng";
  std::ofstream(path) << "II*";
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  DNGConvert conv;
  DngPreviewRead r;
  ASSERT_TRUE(tavtest::RunAsPlainUser([&] { r = ReadDngPreview(conv, path, 5, dir); }));
  EXPECT_TRUE(r.Unreadable);
  EXPECT_EQ(r.Problem, kProblemNone);
  EXPECT_TRUE(r.CacheFile.empty());
  EXPECT_TRUE(r.Preview.Empty());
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

namespace {

// A smooth picture with some detail in every channel, so that a reduced decode and a whole one
// can be told apart only by small differences.
QImage Gradient(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) row[x] = qRgb(255 * x / std::max(1, w - 1), 255 * y / std::max(1, h - 1), (x / 40 + y / 40) % 2 ? 150 : 110);
  }
  return img;
}

// A JPEG of the picture with an EXIF orientation (none for 1): an APP1 segment after the start.
void WriteJpeg(const std::string& path, const QImage& img, int orientation) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buffer, "JPEG", 92));
  if (orientation != 1) {
    // "Exif\0\0", a little-endian TIFF header, one IFD with Orientation (0x0112, SHORT, 1).
    const char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                         static_cast<char>(orientation), 0, 0, 0, 0, 0, 0, 0};
    const int len = static_cast<int>(sizeof exif) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += static_cast<char>(len >> 8);
    app1 += static_cast<char>(len & 0xFF);
    app1 += QByteArray(exif, sizeof exif);
    bytes.insert(2, app1);
  }
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// The thumbnail as a whole decode gives it: every pixel decoded, then the same rule.
ThumbnailRead WholeDecodeThumbnail(const std::string& path, int orientation) {
  ThumbnailRead r;
  QImage image;
  if (!tav::DecodeImageFile(path, fkJPEG, image)) return r;
  const int w = image.width(), h = image.height();
  QImage thumb = w <= 200 ? image : tav::ScaleThumbnail(image, w / (w / 200), std::max(1, h / (w / 200)));
  thumb = tav::ApplyOrientation(thumb, orientation);
  const bool quarter = orientation >= 5;
  const int across = quarter ? thumb.height() : thumb.width(), down = quarter ? thumb.width() : thumb.height();
  r.ScaleX = static_cast<float>(w / across);
  r.ScaleY = static_cast<float>(h / down);
  r.Orientation = orientation;
  r.Thumbnail = thumb;
  r.Ok = true;
  return r;
}

// Mean and largest difference of two pictures of one size, over all channels.
void Difference(const QImage& a, const QImage& b, double& mean, int& worst) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  worst = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        sum += std::abs(d);
        worst = std::max(worst, std::abs(d));
      }
    }
  mean = sum / (3.0 * x.width() * x.height());
}

}  // namespace

TEST(StripReadersTest, ReducedJpegThumbnailsHaveTheWholeDecodesSizeTurnAndScales) {
  const std::string dir = tavtest::MakeTempDir("reduced") + "/";
  // mean: the largest mean difference of a pixel's channel; a picture a few rows high has a last
  // row of blocks that stands for fewer rows than the others.
  struct Case {
    int w, h, orientation, reduction;
    double mean;
  } cases[] = {
      {1, 1, 1, 1, 0},          {120, 90, 6, 1, 0},       {199, 150, 1, 1, 0},
      {200, 150, 1, 1, 0},      {399, 300, 6, 1, 0},      {400, 300, 1, 2, 3},     {401, 301, 3, 2, 3},
      {799, 533, 8, 2, 3},      {800, 600, 5, 4, 3},      {1601, 1067, 6, 8, 3},   {1600, 17, 1, 8, 15},
      {3001, 2001, 7, 8, 3},    {2000, 3000, 2, 8, 3},    {6000, 4000, 3, 8, 3},   {1203, 1805, 4, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " orientation " + std::to_string(c.orientation));
    const std::string path = dir + "j" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg";
    WriteJpeg(path, Gradient(c.w, c.h), c.orientation);
    // The JPEG decoder's reduction: the largest of 8, 4, 2 not above the thumbnail's divisor.
    EXPECT_EQ(tav::JpegReduction([](QSize size) { return ThumbnailReduction(size.width()); }, QSize(c.w, c.h)), c.reduction);
    const ThumbnailRead whole = WholeDecodeThumbnail(path, c.orientation);
    const ThumbnailRead r = ReadThumbnail(path, fkJPEG);
    ASSERT_TRUE(whole.Ok);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Orientation, c.orientation == 1 ? 0 : c.orientation);  // none written for 1
    ASSERT_EQ(r.Thumbnail.size(), whole.Thumbnail.size());
    EXPECT_EQ(r.ScaleX, whole.ScaleX);
    EXPECT_EQ(r.ScaleY, whole.ScaleY);
    double mean = 0;
    int worst = 0;
    Difference(r.Thumbnail, whole.Thumbnail, mean, worst);
    EXPECT_LE(mean, c.mean);
    if (c.mean <= 3) {
      EXPECT_LT(worst, 40);
    }
  }
}

TEST(StripReadersTest, ASampleJpegTurnedByItsExifReadsReduced) {
  for (const char* name : {"images/orientation-6-landscape.jpg", "images/orientation-8-portrait.jpg"}) {
    TAV_REQUIRE_SAMPLE(name);
    const std::string path = tavtest::TestDataPath(name);
    const ThumbnailRead r = ReadThumbnail(path, fkJPEG);
    ASSERT_TRUE(r.Ok) << name;
    const ThumbnailRead whole = WholeDecodeThumbnail(path, r.Orientation);
    EXPECT_GE(r.Orientation, 5) << name;
    EXPECT_EQ(r.Thumbnail.size(), whole.Thumbnail.size()) << name;
    EXPECT_EQ(r.ScaleX, whole.ScaleX) << name;
    EXPECT_EQ(r.ScaleY, whole.ScaleY) << name;
  }
}

TEST(StripReadersTest, LargePicturesOfOtherFormatsShrinkBandByBandAsWhole) {
  // Palette, grey and 24-bit pictures large enough to be shrunk in bands: the same size as the
  // whole conversion gives, and nearly the same pixels.
  const QImage colour = Gradient(2600, 1900);
  for (QImage::Format f : {QImage::Format_Indexed8, QImage::Format_Grayscale8, QImage::Format_RGB888,
                           QImage::Format_ARGB32}) {
    SCOPED_TRACE(static_cast<int>(f));
    const QImage source = colour.convertToFormat(f);
    const QImage banded = tav::ScaleThumbnail(source, 200, 146);
    const QImage whole = tav::SmoothScalable(source)
                             .convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32)
                             .scaled(200, 146, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(banded.size(), QSize(200, 146));
    EXPECT_EQ(banded.hasAlphaChannel(), source.hasAlphaChannel());
    double mean = 0;
    int worst = 0;
    Difference(banded, whole, mean, worst);
    EXPECT_LT(mean, 1.5);
    EXPECT_LT(worst, 40);
  }
}

// A fitted preview and its step picture against the whole preview made smaller afterwards: the
// same sizes and nearly the same pixels, at any display scale; the step picture is the
// thumbnail's size, or the fitted preview where tall frames at scale 2 make that larger.
TEST(StripReadersTest, AFittedDngPreviewHasTheWholePreviewsSizeAndScales) {
  const std::string dir = tavtest::MakeTempDir("fitted") + "/";
  std::vector<std::string> files;
  for (int orientation : {1, 6, 3}) {
    files.push_back(dir + "o" + std::to_string(orientation) + ".dng");
    ASSERT_TRUE(striptest::WriteSynthDng(files.back(), "--orientation " + std::to_string(orientation)));
  }
  // A preview larger than a thumbnail: its step picture is made smaller too.
  files.push_back(dir + "large.dng");
  striptest::WriteDngWithPreview(files.back(), 1024);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    DNGConvert conv;
    // The whole preview, fitted afterwards as before.
    DngPreviewRead whole = ReadDngPreview(conv, path, 30, dir);
    ASSERT_EQ(whole.Problem, kProblemNone);
    EXPECT_TRUE(whole.Step.Picture.isNull()) << "a whole preview needs none";
    const QSize wholeSize = whole.Preview.Image().size();
    const bool quarter = whole.Orientation > 4;
    const QSize thumb = quarter ? ThumbnailSize(wholeSize.transposed()).transposed() : ThumbnailSize(wholeSize);
    for (const auto& [height, ratio] : {std::pair{78, 1.0}, {78, 2.0}, {230, 1.0}, {230, 2.0}}) {
      SCOPED_TRACE(std::to_string(height) + " at " + std::to_string(ratio));
      QImage expected = whole.Preview.Image();
      const bool fits = FitStripPicture(expected, expected.size(), height, ratio);
      StripReadJob job;
      job.Path = path;
      job.Kind = fkDNG;
      job.FrameHeight = height;
      job.PixelRatio = ratio;
      const StripReadResult r = ReadStripFrame(job, conv, 30, dir);
      ASSERT_EQ(r.Dng.Problem, kProblemNone);
      EXPECT_EQ(r.Dng.Preview.Image().size(), expected.size());
      EXPECT_EQ(r.Dng.FittedTo, fits ? height : 0);
      EXPECT_EQ(r.Dng.ScaleX, whole.ScaleX);
      EXPECT_EQ(r.Dng.ScaleY, whole.ScaleY);
      EXPECT_EQ(r.Dng.Orientation, whole.Orientation);
      EXPECT_EQ(r.Dng.CacheFile, whole.CacheFile);
      // One look at the file: the read's stamp is the key's.
      EXPECT_TRUE(r.Stamp.Valid());
      EXPECT_EQ(r.Stamp, r.Dng.KeyStamp);
      double mean = 0;
      int worst = 0;
      Difference(r.Dng.Preview.Image(), expected, mean, worst);
      EXPECT_LT(mean, 4.0);
      const StepPicture& step = r.Dng.Step;
      const QSize stepSize = fits && expected.width() > thumb.width() ? expected.size() : thumb;
      ASSERT_EQ(step.Picture.size(), stepSize);
      EXPECT_FLOAT_EQ(step.ScaleX * stepSize.width(), whole.ScaleX * wholeSize.width());
      EXPECT_FLOAT_EQ(step.ScaleY * stepSize.height(), whole.ScaleY * wholeSize.height());
      QImage wholeStep = whole.Preview.Image();
      ScaleStripPicture(wholeStep, stepSize);
      Difference(step.Picture, wholeStep, mean, worst);
      EXPECT_LT(mean, 4.0);
      // Far from the view: the same scales, no picture.
      job.WantPicture = false;
      const StripReadResult far = ReadStripFrame(job, conv, 30, dir);
      EXPECT_TRUE(far.Dng.Preview.Empty());
      EXPECT_TRUE(far.Dng.Step.Picture.isNull());
      EXPECT_EQ(far.Dng.ScaleX, whole.ScaleX);
    }
  }
}

TEST(StripReadersTest, DamagedJpegsFailReducedAsWhole) {
  const std::string dir = tavtest::MakeTempDir("damaged") + "/";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(Gradient(1600, 1200).save(&buffer, "JPEG", 90));
  // Cut soon after the start of the scan: the size is known, most of the picture is not.
  const qsizetype scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
  ASSERT_GT(scan, 0);
  std::ofstream(dir + "cut.jpg", std::ios::binary).write(bytes.constData(), scan + 300);
  EXPECT_EQ(tav::ImageFileSize(dir + "cut.jpg", fkJPEG), QSize(1600, 1200));
  QImage whole;
  const bool wholeOk = tav::DecodeImageFile(dir + "cut.jpg", fkJPEG, whole);
  const ThumbnailRead r = ReadThumbnail(dir + "cut.jpg", fkJPEG);
  EXPECT_EQ(r.Ok, wholeOk);
  { std::ofstream(dir + "none.jpg") << "no picture"; }
  EXPECT_FALSE(ReadThumbnail(dir + "none.jpg", fkJPEG).Ok);
  EXPECT_FALSE(tav::ImageFileSize(dir + "none.jpg", fkJPEG).isValid());
  EXPECT_FALSE(tav::ImageFileSize(dir + "missing.jpg", fkJPEG).isValid());
}

namespace {

// Detail at every scale a frame shows: random blocks of 3, 12 and 48 pixels over each other.
QImage Detailed(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  uint32_t seed = 12345;
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  const int sides[] = {3, 12, 48};
  std::vector<std::vector<uint8_t>> layers;
  for (int side : sides) {
    std::vector<uint8_t> v(static_cast<size_t>((w / side + 1) * (h / side + 1)));
    for (auto& x : v) x = static_cast<uint8_t>(next());
    layers.push_back(std::move(v));
  }
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int v = 0;
      for (size_t l = 0; l < layers.size(); ++l) {
        const int s = sides[l];
        v += layers[l][static_cast<size_t>((y / s) * (w / s + 1) + x / s)];
      }
      v /= 3;
      row[x] = qRgb(v, 255 - v, (v * 3) & 255);
    }
  }
  return img;
}

// How much of the reference's fine detail a picture of the same size keeps: the energy of its
// Laplacian (of luma) over the reference's, about 1 for the same detail, near 0 for a blurred
// copy. Energy, not correlation: a shift by part of a pixel changes nothing.
double Sharpness(const QImage& picture, const QImage& reference) {
  const auto energy = [](const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const auto at = [&g](int x, int y) { return static_cast<double>(g.constScanLine(y)[x]); };
    double sum = 0;
    for (int y = 1; y + 1 < g.height(); ++y)
      for (int x = 1; x + 1 < g.width(); ++x) {
        const double l = 4 * at(x, y) - at(x - 1, y) - at(x + 1, y) - at(x, y - 1) - at(x, y + 1);
        sum += l * l;
      }
    return sum;
  };
  const double ref = energy(reference);
  return ref > 0 ? std::sqrt(energy(picture) / ref) : 0;
}

}  // namespace

// A non-DNG frame in tall frames or on a dense display is painted from a picture read at the
// frame's size in device pixels, never from the small thumbnail enlarged: against the whole file
// made smaller to the same size it keeps the fine detail. A picture read larger than a thumbnail
// is marked for the frames it was read for, so that taller ones read it again.
TEST(StripReadersTest, ThumbnailsAreReadAtTheFramesDeviceSize) {
  const std::string dir = tavtest::MakeTempDir("sharp") + "/";
  const QImage source = Detailed(2400, 1600);
  const QString base = QString::fromStdString(dir);
  ASSERT_TRUE(source.save(base + "d.png", "PNG"));
  ASSERT_TRUE(source.save(base + "d.jpg", "JPEG", 97));
  ASSERT_TRUE(source.save(base + "d.tif", "TIFF"));
  struct Case {
    const char* file;
    int32_t kind;
    int frameHeight;
    double ratio;
  } cases[] = {
      {"d.png", fkPNG, 78, 1},    {"d.png", fkPNG, 78, 2},     {"d.png", fkPNG, 150, 1},   {"d.png", fkPNG, 150, 1.25},
      {"d.png", fkPNG, 150, 1.5}, {"d.png", fkPNG, 150, 2},    {"d.png", fkPNG, 300, 1},   {"d.png", fkPNG, 300, 1.5},
      {"d.png", fkPNG, 300, 2},   {"d.jpg", fkJPEG, 150, 2},   {"d.jpg", fkJPEG, 270, 1},  {"d.jpg", fkJPEG, 270, 1.25},
      {"d.jpg", fkJPEG, 78, 1.5}, {"d.tif", fkTIFF, 150, 2},   {"d.tif", fkTIFF, 270, 1.5},
  };
  DNGConvert conv;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " frames " + std::to_string(c.frameHeight) + " at " + std::to_string(c.ratio));
    StripReadJob job;
    job.Path = dir + c.file;
    job.Kind = c.kind;
    job.FrameHeight = c.frameHeight;
    job.PixelRatio = c.ratio;
    const StripReadResult r = ReadStripFrame(job, conv, 2, dir);
    ASSERT_TRUE(r.Thumbnail.Ok);
    const QImage& kept = r.Thumbnail.Thumbnail;
    EXPECT_EQ(kept.size(), StripImagePanel::DevicePictureSize(c.frameHeight, r.Thumbnail.Source, c.ratio));
    EXPECT_EQ(r.Thumbnail.FittedTo, c.frameHeight);
    // To a pixel of the kept picture.
    EXPECT_NEAR(kept.width() * r.Thumbnail.ScaleX, 2400, r.Thumbnail.ScaleX);
    EXPECT_NEAR(kept.height() * r.Thumbnail.ScaleY, 1600, r.Thumbnail.ScaleY);
    // The step picture is never smaller than the strip's own.
    EXPECT_GE(r.Thumbnail.Step.Picture.width(), std::min(kept.width(), 200));

    // As the frame paints it, in device pixels.
    StripImagePanel panel(nullptr);
    panel.Height = c.frameHeight;
    panel.Width = StripGeometry::FrameWidth(c.frameHeight);
    QImage painted(static_cast<int>(std::ceil(panel.Width * c.ratio)), static_cast<int>(std::ceil(panel.Height * c.ratio)),
                   QImage::Format_RGB32);
    painted.setDevicePixelRatio(c.ratio);
    {
      QPainter p(&painted);
      panel.Paint(p, kept, false, {}, r.Thumbnail.Source);
    }
    const QSize from = r.Thumbnail.Source;
    const QRect shown = StripImagePanel::PictureRect(panel.Width, panel.Height, from.width(), from.height());
    const QRect device(static_cast<int>(std::ceil(shown.left() * c.ratio)) + 1,
                       static_cast<int>(std::ceil(shown.top() * c.ratio)) + 1,
                       static_cast<int>(shown.width() * c.ratio) - 3, static_cast<int>(shown.height() * c.ratio) - 3);
    // The whole file made smaller to the painted size, the same part of it.
    const QSize full(static_cast<int>(std::lround(shown.width() * c.ratio)), static_cast<int>(std::lround(shown.height() * c.ratio)));
    const QImage reference = source.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .copy(device.translated(-static_cast<int>(std::ceil(shown.left() * c.ratio)),
                                                         -static_cast<int>(std::ceil(shown.top() * c.ratio))));
    const double sharpness = Sharpness(painted.copy(device), reference);
    // About 0.6 to 0.67 as read now; a thumbnail enlarged twice or more gave 0.13 to 0.41.
    EXPECT_GT(sharpness, 0.5);
  }
}

// A picture fitted to its frame is kept at the size the frame paints it, in device pixels, and
// painted as it is: every device pixel of its place is one of its pixels, at the same offset
// (a one-pixel checkerboard shows any resampling). Frames of several heights, pictures of
// several proportions (each margin rule of the paint), at the display scales in use.
TEST(StripReadersTest, KeptPicturesArePaintedOneToOne) {
  const QSize sources[] = {{3000, 2000}, {2000, 3000}, {2000, 2000}, {4000, 1000}, {600, 2400}, {4000, 2990}};
  for (const int frameHeight : {48, 78, 111, 150, 230, 301}) {
    for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
      for (const QSize& source : sources) {
        SCOPED_TRACE(std::to_string(source.width()) + "x" + std::to_string(source.height()) + " in frames " +
                     std::to_string(frameHeight) + " at " + std::to_string(ratio));
        QImage kept(source / 2, QImage::Format_RGB32);
        kept.fill(Qt::gray);
        const QSize thumb = kept.size();
        ASSERT_TRUE(FitStripPicture(kept, thumb, frameHeight, ratio));
        StripImagePanel panel(nullptr);
        panel.Height = frameHeight;
        panel.Width = StripGeometry::FrameWidth(frameHeight);
        const QRect place = StripImagePanel::PictureRect(panel.Width, panel.Height, thumb.width(), thumb.height());
        const QRectF device(place.left() * ratio, place.top() * ratio, place.width() * ratio, place.height() * ratio);
        EXPECT_EQ(kept.size(), StripImagePanel::DevicePictureSize(frameHeight, thumb, ratio));
        EXPECT_LE(std::abs(kept.width() - device.width()), 0.5);
        EXPECT_LE(std::abs(kept.height() - device.height()), 0.5);

        for (int y = 0; y < kept.height(); ++y)
          for (int x = 0; x < kept.width(); ++x) kept.setPixel(x, y, (x + y) % 2 ? 0xFF000000u : 0xFFFFFFFFu);
        QImage painted(static_cast<int>(std::ceil(panel.Width * ratio)), static_cast<int>(std::ceil(panel.Height * ratio)),
                       QImage::Format_RGB32);
        painted.setDevicePixelRatio(ratio);
        {
          QPainter p(&painted);
          panel.Paint(p, kept, false, {}, thumb);
        }
        // Where the picture's first pixel landed, then the whole picture there, pixel for pixel.
        const int left = static_cast<int>(std::lround(device.left())), top = static_cast<int>(std::lround(device.top()));
        int wrong = 0;
        for (int y = 1; y + 1 < kept.height(); ++y)
          for (int x = 1; x + 1 < kept.width(); ++x) wrong += painted.pixel(left + x, top + y) != kept.pixel(x, y);
        EXPECT_EQ(wrong, 0) << "of " << kept.width() << "x" << kept.height() << " at " << left << "," << top;
      }
    }
  }
}
