#include "platform/gui/image_decode.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QMovie>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <lcms2.h>

#include "platform/core/tbitmap.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/image_decode_jpeg.h"
#include "platform/gui/image_orientation.h"
#include "platform/gui/jxr_decoder.h"
#include "tests/common/decode_fixture.h"
#include "tests/common/jpeg_fixture.h"
#include "tests/common/testdata.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A 6x4 picture with a distinct colour in every quadrant, so decoders that mix up rows,
// columns or channels show it.
QImage Quadrants() {
  QImage img(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      img.setPixel(x, y, x < 3 ? (y < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) : (y < 2 ? qRgb(0, 255, 0) : qRgb(255, 255, 255)));
  return img;
}

QByteArray QuadrantsPng() {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(Quadrants())) return QByteArray();
  return png;
}

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}
}  // namespace

TEST(ImageDecode, TinyFixturesOfEveryWritableKind) {
  const std::string dir = tavtest::MakeTempDir("decode");
  struct Case {
    const char* name;
    const char* format;
    int kind;
    int tolerance;  // lossy formats shift colours a little
  } cases[] = {{"q.png", "png", 4, 0}, {"q.bmp", "bmp", 5, 0}, {"q.tif", "tiff", 1, 0}, {"q.jpg", "jpeg", 0, 120},
               {"q.ico", "ico", 6, 0}};
  const QImage src = Quadrants();
  for (const auto& c : cases) {
    const QString path = Q(dir + "/" + c.name);
    QImageWriter w(path, c.format);
    ASSERT_TRUE(w.write(src)) << c.name << ": " << w.errorString().toStdString();
    QImage out;
    QString error;
    ASSERT_TRUE(tav::DecodeImageFile(path, c.kind, out, &error)) << c.name << ": " << error.toStdString();
    ASSERT_EQ(out.size(), src.size()) << c.name;
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 3), QPoint(5, 3)})
      EXPECT_LE(Distance(out.pixel(p), src.pixel(p)), c.tolerance) << c.name << " at " << p.x() << "," << p.y();
  }
}

TEST(ImageDecode, RealSamplesOfEveryKind) {
  struct Case {
    const char* sample;
    int kind;
    int width, height;
  } cases[] = {{"images/exiftool-ricoh-exif.jpg", 0, 8, 8}, {"images/sample-le.tif", 1, 200, 133},
               {"images/sample-be.tif", 1, 200, 133},      {"images/sample-ft.gif", 3, 200, 133},
               {"images/sample.png", 4, 100, 67},          {"images/sample.bmp", 5, 200, 133},
               {"images/sample.ico", 6, 32, 32},           {"images/sample.jxr", 7, 200, 133}};
  for (const auto& c : cases) {
    TAV_REQUIRE_SAMPLE(c.sample);
    QImage out;
    QString error;
    ASSERT_TRUE(tav::DecodeImageFile(Q(tavtest::TestDataPath(c.sample)), c.kind, out, &error))
        << c.sample << ": " << error.toStdString();
    EXPECT_EQ(out.width(), c.width) << c.sample;
    EXPECT_EQ(out.height(), c.height) << c.sample;
  }
  // The stored orientation is left for the caller: the 90° sample decodes as stored.
  TAV_REQUIRE_SAMPLE("images/orientation-6-landscape.jpg");
  QImage stored;
  ASSERT_TRUE(tav::DecodeImageFile(Q(tavtest::TestDataPath("images/orientation-6-landscape.jpg")), 0, stored));
  EXPECT_EQ(stored.size(), QSize(1200, 1800));
}

TEST(ImageDecode, JpegXrPixelsAgreeWithTheTiffOfTheSamePicture) {
  // Both samples hold the same 200x133 picture; JPEG XR is lossy, so compare coarse means.
  TAV_REQUIRE_SAMPLE("images/sample.jxr");
  TAV_REQUIRE_SAMPLE("images/sample-le.tif");
  QImage jxr, tif;
  ASSERT_TRUE(tav::DecodeJxrFile(tavtest::TestDataPath("images/sample.jxr"), jxr));
  ASSERT_TRUE(tav::DecodeImageFile(Q(tavtest::TestDataPath("images/sample-le.tif")), 1, tif));
  const QImage a = jxr.convertToFormat(QImage::Format_RGB32).scaled(10, 7, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage b = tif.convertToFormat(QImage::Format_RGB32).scaled(10, 7, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  int worst = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) worst = std::max(worst, Distance(a.pixel(x, y), b.pixel(x, y)));
  EXPECT_LT(worst, 60);
}

TEST(ImageDecode, UnsupportedSampleFormatFailsCleanly) {
  // 64-bit floating-point samples: no reader takes them; the decode reports it and returns.
  TAV_REQUIRE_SAMPLE("images/multipage-rgb.tif");
  QImage out;
  QString error;
  EXPECT_FALSE(tav::DecodeImageFile(Q(tavtest::TestDataPath("images/multipage-rgb.tif")), 1, out, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(ImageDecode, DamagedAndMissingFilesFailCleanly) {
  const std::string dir = tavtest::MakeTempDir("decode");
  // A JPEG cut after its header, garbage with an image name, an empty file, a folder.
  QByteArray jpeg;
  {
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.write(Quadrants().scaled(64, 64));
  }
  std::ofstream(dir + "/cut.jpg", std::ios::binary).write(jpeg.constData(), 40);
  std::ofstream(dir + "/noise.png", std::ios::binary) << std::string(300, '\x5a');
  std::ofstream(dir + "/empty.bmp");
  std::ofstream(dir + "/noise.jxr", std::ios::binary) << "II\xbc\x01" << std::string(200, '\x33');
  std::ofstream(dir + "/empty.jxr");
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"cut.jpg", 0}, {"noise.png", 4}, {"empty.bmp", 5}, {"missing.tif", 1},
               {"noise.jxr", 7}, {"empty.jxr", 7}, {"missing.jxr", 7}, {"", 4}};
  for (const auto& c : cases) {
    QImage out(1, 1, QImage::Format_RGB32);
    QString error;
    EXPECT_FALSE(tav::DecodeImageFile(Q(dir + "/" + c.name), c.kind, out, &error)) << c.name;
    EXPECT_EQ(out.size(), QSize(1, 1)) << c.name;  // untouched
    EXPECT_FALSE(error.isEmpty()) << c.name;
  }
}

TEST(ImageDecode, AnimatedGifBecomesAMovie) {
  TAV_REQUIRE_SAMPLE("images/animated-pythagoras.gif");
  TAV_REQUIRE_SAMPLE("images/sample-ft.gif");
  const QString animated = Q(tavtest::TestDataPath("images/animated-pythagoras.gif"));
  EXPECT_EQ(tav::ImageFrameCount(animated), 201);
  auto movie = tav::OpenAnimation(animated);
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->jumpToNextFrame());
  ASSERT_TRUE(movie->jumpToNextFrame());
  EXPECT_EQ(movie->currentFrameNumber(), 1);
  EXPECT_EQ(movie->currentImage().size(), QSize(591, 639));
  EXPECT_FALSE(tav::OpenAnimation(Q(tavtest::TestDataPath("images/sample-ft.gif"))));  // one frame
  EXPECT_EQ(tav::ImageFrameCount(Q(tavtest::TestDataPath("images/missing.gif"))), 0);
}

// A path given as bytes decodes whatever the name: one that is not UTF-8 included.
TEST(ImageDecode, PathsAsBytesReachFilesWhoseNamesAreNotUtf8) {
  const std::string dir = tavtest::MakeTempDir("decode-bytes") + "/";
  const QByteArray png = QuadrantsPng();
  ASSERT_FALSE(png.isEmpty());
  for (const std::string name : {"caf\xE9.png", "Café 写真.png", "\xFF\xFE.png"}) {
    std::ofstream(dir + name, std::ios::binary).write(png.constData(), png.size());
    QImage out;
    QString error;
    ASSERT_TRUE(tav::DecodeImageFile(dir + name, 4, out, &error)) << name << ": " << error.toStdString();
    EXPECT_EQ(out.pixel(5, 3), qRgb(255, 255, 255)) << name;
  }
  QImage out;
  QString error;
  EXPECT_FALSE(tav::DecodeImageFile(dir + "gone\xE9.png", 4, out, &error));
  EXPECT_FALSE(error.isEmpty());

  TAV_REQUIRE_SAMPLE("images/animated-pythagoras.gif");
  TAV_REQUIRE_SAMPLE("images/sample-ft.gif");
  std::filesystem::copy_file(tavtest::TestDataPath("images/animated-pythagoras.gif"), dir + "anim\xE9.gif");
  std::filesystem::copy_file(tavtest::TestDataPath("images/sample-ft.gif"), dir + "one\xE9.gif");
  auto movie = tav::OpenAnimation(dir + "anim\xE9.gif");
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->jumpToNextFrame());
  ASSERT_TRUE(movie->jumpToNextFrame());
  EXPECT_EQ(movie->currentFrameNumber(), 1);
  EXPECT_EQ(movie->currentImage().size(), QSize(591, 639));
  EXPECT_FALSE(tav::OpenAnimation(dir + "one\xE9.gif"));
  EXPECT_FALSE(tav::OpenAnimation(dir + "gone\xE9.gif"));
}

// JPEGs go to libjpeg directly: every layout decodes as Qt's reader decodes it, at every
// reduction the strip asks for.
TEST(ImageDecode, JpegsOfEveryLayoutDecodeAsQtsReaderDoes) {
  const std::string dir = tavtest::MakeTempDir("decode-jpeg") + "/";
  struct Case {
    const char* name;
    tavtest::JpegShape shape;
    QImage::Format format;
  } cases[] = {
      {"baseline 4:2:0", {333, 201}, QImage::Format_RGB32},
      {"progressive 4:2:0", {333, 201, true}, QImage::Format_RGB32},
      {"progressive 4:2:2", {333, 201, true, 2, 1}, QImage::Format_RGB32},
      {"a scan a component", {333, 201, false, 1, 1, false, false, true}, QImage::Format_RGB32},
      {"grey", {333, 201, true, 1, 1, true}, QImage::Format_Grayscale8},
      {"CMYK", {333, 201, false, 1, 1, false, true}, QImage::Format_RGB32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = tavtest::MakeJpeg(c.shape);
    ASSERT_TRUE(tavtest::WriteBytes(dir + "a.jpg", bytes));
    QImage qt;
    ASSERT_TRUE(qt.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPEG"));
    for (int d : {1, 2, 4}) {
      QImage out;
      QSize full;
      QString error;
      ASSERT_TRUE(tav::DecodeImageFileReduced(dir + "a.jpg", 0, [d](QSize) { return d; }, out, full, &error))
          << error.toStdString();
      EXPECT_EQ(full, QSize(333, 201));
      EXPECT_EQ(out.size(), QSize((333 + d - 1) / d, (201 + d - 1) / d)) << d;
      EXPECT_EQ(out.format(), c.format);
      const QImage want = qt.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      long total = 0;
      for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) total += Distance(out.pixel(x, y), want.pixel(x, y));
      EXPECT_LT(total / (out.width() * out.height()), 12) << d;
    }
  }
}

// A header may claim a picture far larger than the file's bytes can code (each block of the
// first scan takes at least a bit): such a file is damaged, refused before anything is held.
TEST(ImageDecode, JpegsWhoseBytesCannotFillTheirClaimedSizeAreRefused) {
  const std::string dir = tavtest::MakeTempDir("decode-claim") + "/";
  struct Case {
    const char* name;
    bool progressive;
    int claimW, claimH;
    bool refused;
  } cases[] = {
      {"progressive, as written", true, 0, 0, false},
      {"progressive claiming 20000x20000", true, 20000, 20000, true},
      {"baseline claiming 65500x65500", false, 65500, 65500, true},
      {"baseline claiming a few rows more", false, 64, 64, false},  // cut short: decoded as far as it goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = tavtest::MakeJpeg({64, 48, c.progressive});
    if (c.claimW) {
      ASSERT_TRUE(tavtest::ClaimJpegSize(bytes, c.claimW, c.claimH));
    }
    ASSERT_TRUE(tavtest::WriteBytes(dir + "a.jpg", bytes));
    for (int d : {1, 8}) {  // whole, and as a thumbnail reads it
      QImage out(1, 1, QImage::Format_RGB32);
      QSize full;
      QString error;
      EXPECT_EQ(tav::DecodeImageFileReduced(dir + "a.jpg", 0, [d](QSize) { return d; }, out, full, &error), !c.refused);
      EXPECT_EQ(error.isEmpty(), !c.refused);
      if (c.refused) {
        EXPECT_EQ(out.size(), QSize(1, 1));
      }
    }
    if (c.refused) {
      EXPECT_EQ(tav::ImageDecodeBytes(dir + "a.jpg", 0, nullptr), 0u);  // nothing held
    }
  }
}

// libjpeg's own memory is bounded (JPEGMEM lowers the bound): a progressive file whose
// coefficients pass it fails with a reason, where a sequential one of the same size needs little.
TEST(ImageDecode, AJpegOverLibjpegsMemoryBoundFailsWithAReason) {
  const std::string dir = tavtest::MakeTempDir("decode-bound") + "/";
  ASSERT_TRUE(tavtest::WriteBytes(dir + "p.jpg", tavtest::MakeJpeg({1600, 1200, true, 1, 1})));  // 11.5 MB of coefficients
  ASSERT_TRUE(tavtest::WriteBytes(dir + "s.jpg", tavtest::MakeJpeg({1600, 1200, false, 1, 1})));
  ::setenv("JPEGMEM", "4000", 1);  // thousands of bytes
  QImage p, s;
  QString error;
  const bool progressiveOk = tav::DecodeImageFile(dir + "p.jpg", 0, p, &error);
  const bool sequentialOk = tav::DecodeImageFile(dir + "s.jpg", 0, s);
  ::unsetenv("JPEGMEM");
  EXPECT_FALSE(progressiveOk);
  EXPECT_EQ(error, QStringLiteral("The picture is too large to decode"));
  EXPECT_TRUE(sequentialOk);
  EXPECT_TRUE(tav::DecodeImageFile(dir + "p.jpg", 0, p));
}

// A PNG whose chunk claims more bytes than the file holds (here 1.6 GB in a few hundred bytes):
// refused before libpng takes the claim, as a file cut short is.
TEST(ImageDecode, APngChunkClaimingMoreThanTheFileHoldsIsRefusedWithoutTakingTheClaim) {
  const std::string dir = tavtest::MakeTempDir("decode-png-claim") + "/";
  const QByteArray png = QuadrantsPng();
  ASSERT_FALSE(png.isEmpty());
  // After the header chunk (8 + 25 bytes): a text chunk claiming 0x64E4201A bytes, then the picture.
  const QByteArray claim = png.left(33) + QByteArray("\x64\xE4\x20\x1AiTXtXML:com.adobe.xmp", 25) + png.mid(33);
  std::ofstream(dir + "claim.png", std::ios::binary).write(claim.constData(), claim.size());
  std::ofstream(dir + "cut.png", std::ios::binary).write(png.constData(), png.size() - 20);
  std::ofstream(dir + "whole.png", std::ios::binary).write(png.constData(), png.size());
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = tavtest::StatusKb("VmHWM:");
  for (const char* name : {"claim.png", "cut.png"}) {
    QImage out;
    QString error;
    EXPECT_FALSE(tav::DecodeImageFile(dir + name, 4, out, &error)) << name;
    EXPECT_FALSE(error.isEmpty()) << name;
  }
  EXPECT_LT(tavtest::StatusKb("VmHWM:") - before, 256 * 1024);  // the claim was never allocated
  QImage out;
  EXPECT_TRUE(tav::DecodeImageFile(dir + "whole.png", 4, out));
}

namespace {
// A picture whose every pixel differs from its neighbours, with a soft alpha where asked.
QImage Noisy(int w, int h, QImage::Format format) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned v = static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u;
      img.setPixel(x, y, qRgba(v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, (x + y) % 256));
    }
  return img.convertToFormat(format);
}

// The full picture as it was made before: Qt's picture turned, then converted to 24 bits.
TBitmap TurnedReference(const std::string& path, int kind, int orientation) {
  QImage image;
  EXPECT_TRUE(tav::DecodeImageFile(path, kind, image));
  TBitmap b;
  QImageToBitmap(tav::ApplyOrientation(image, orientation), b);
  return b;
}

// A monitor profile of the test's own (wide primaries, gamma 1.8), as the transform from sRGB
// the viewer would use: every colour moves.
tav::colour::TransformHandle TestMonitor() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1}, {0.20, 0.72, 1}, {0.15, 0.05, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (made && cmsSaveProfileToMem(made, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(made, bytes.data(), &size)) bytes.clear();
  }
  if (made) cmsCloseProfile(made);
  cmsFreeToneCurve(gamma);
  const tav::colour::ProfileHandle profile = tav::colour::OpenProfileFromMemory(bytes.data(), bytes.size());
  return tav::colour::CreateColorTransform(tav::colour::Intent::Perceptual, profile, nullptr);
}

// The monitor's copy as the viewer's copy was made before: the whole bitmap converted.
TBitmap Converted(const tav::colour::TransformHandle& monitor, const TBitmap& picture) {
  TBitmap out;
  EXPECT_TRUE(tav::colour::TranslateBitmapBits(monitor, picture, out));
  return out;
}

// Peak resident growth in a child while it decodes the file upright (with a monitor transform,
// its converted copy too), in bytes, and the bitmap's.
struct UprightPeak {
  long long peak = -1;
  long long bitmap = 0;
};
UprightPeak MeasureUpright(const std::string& path, int kind, int orientation,
                           const tav::colour::TransformHandle& monitor = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long base = tavtest::StatusKb("VmRSS:");
    TBitmap b, shown;
    UprightPeak r;
    if (tav::DecodeImageFileUpright(path, kind, orientation, b, nullptr, monitor, &shown)) {
      r.peak = (tavtest::StatusKb("VmHWM:") - base) * 1024;
      r.bitmap = static_cast<long long>(b.BitsSize());
    }
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  UprightPeak r;
  if (::read(fds[0], &r, sizeof r) != sizeof r) r = {};
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return r;
}
}  // namespace

// The full load's upright bitmap holds exactly the pixels of the decode turned and converted as
// before, for every kind, pixel layout and orientation (several row bands, odd widths); with a
// monitor transform, the copy made beside it is the bitmap converted whole, pixel for pixel,
// whether a JPEG's bands converted it beside the decode or its coefficients sent it after.
TEST(ImageDecode, UprightBitmapsAreTheTurnedDecodeOfEveryKindAndOrientation) {
  const tav::colour::TransformHandle monitor = TestMonitor();
  ASSERT_TRUE(monitor);
  const std::string dir = tavtest::MakeTempDir("decode-upright") + "/";
  struct Case {
    std::string name;
    int kind;
  };
  std::vector<Case> cases;
  const struct {
    const char* name;
    tavtest::JpegShape shape;
  } jpegs[] = {
      {"baseline.jpg", {333, 201}},
      {"progressive.jpg", {333, 201, true}},
      {"progressive444.jpg", {333, 201, true, 1, 1}},
      {"h2v1.jpg", {333, 201, false, 2, 1}},
      {"scans.jpg", {333, 201, false, 1, 1, false, false, true}},
      {"grey.jpg", {333, 201, true, 1, 1, true}},
      {"cmyk.jpg", {333, 201, false, 1, 1, false, true}},
      // More bands than the decode keeps buffers for, so that each buffer is used again.
      {"tall.jpg", {97, 1100}},
      {"tallcmyk.jpg", {97, 1100, false, 1, 1, false, true}},
  };
  for (const auto& j : jpegs) {
    ASSERT_TRUE(tavtest::WriteBytes(dir + j.name, tavtest::MakeJpeg(j.shape)));
    cases.push_back({j.name, 0});
  }
  const struct {
    const char* name;
    const char* format;
    QImage::Format pixels;
    int kind;
  } written[] = {
      {"rgb.png", "png", QImage::Format_RGB32, 4},          {"alpha.png", "png", QImage::Format_ARGB32, 4},
      {"deep.png", "png", QImage::Format_RGBA64, 4},        {"palette.png", "png", QImage::Format_Indexed8, 4},
      {"grey.png", "png", QImage::Format_Grayscale8, 4},    {"mono.png", "png", QImage::Format_Mono, 4},
      {"rgb.bmp", "bmp", QImage::Format_RGB32, 5},          {"rgb.tif", "tiff", QImage::Format_RGB32, 1},
      {"alpha.tif", "tiff", QImage::Format_ARGB32, 1},      {"alpha.ico", "ico", QImage::Format_ARGB32, 6},
  };
  for (const auto& w : written) {
    const QImage img = Noisy(w.kind == 6 ? 64 : 333, w.kind == 6 ? 48 : 201, w.pixels);
    QImageWriter writer(Q(dir + w.name), w.format);
    ASSERT_TRUE(writer.write(img)) << w.name << ": " << writer.errorString().toStdString();
    cases.push_back({w.name, w.kind});
  }
  for (const auto& [sample, kind] : std::vector<std::pair<const char*, int>>{{"images/sample-ft.gif", 3},
                                                                             {"images/sample-be.tif", 1},
                                                                             {"images/sample.jxr", 7}}) {
    TAV_REQUIRE_SAMPLE(sample);
    cases.push_back({tavtest::TestDataPath(sample), kind});
  }
  for (const Case& c : cases) {
    const std::string path = c.name[0] == '/' ? c.name : dir + c.name;
    for (int o = 0; o <= 9; ++o) {
      SCOPED_TRACE(c.name + " orientation " + std::to_string(o));
      const TBitmap want = TurnedReference(path, c.kind, o);
      TBitmap got;
      QString error;
      ASSERT_TRUE(tav::DecodeImageFileUpright(path, c.kind, o, got, &error)) << error.toStdString();
      EXPECT_EQ(got.Width(), want.Width());
      EXPECT_EQ(got.Height(), want.Height());
      EXPECT_TRUE(got == want);
      TBitmap withCopy, shown;
      ASSERT_TRUE(tav::DecodeImageFileUpright(path, c.kind, o, withCopy, &error, monitor, &shown))
          << error.toStdString();
      EXPECT_TRUE(withCopy == want) << "the kept bitmap keeps the file's colours";
      EXPECT_TRUE(shown == Converted(monitor, want)) << "the monitor's copy";
      if (c.kind == 7) break;  // one helper run is enough to show the path
    }
  }
  // A file cut inside its header or missing fails with a reason and leaves the bitmap as it was.
  std::vector<uint8_t> cut = tavtest::MakeJpeg({333, 201});
  cut.resize(200);
  ASSERT_TRUE(tavtest::WriteBytes(dir + "cut.jpg", cut));
  for (const char* name : {"cut.jpg", "missing.png"}) {
    TBitmap kept(2, 2), keptCopy(3, 3);
    QString error;
    EXPECT_FALSE(tav::DecodeImageFileUpright(dir + name, 0, 6, kept, &error)) << name;
    EXPECT_FALSE(error.isEmpty()) << name;
    EXPECT_EQ(kept.Width(), 2) << name;
    EXPECT_FALSE(tav::DecodeImageFileUpright(dir + name, 0, 6, kept, &error, monitor, &keptCopy)) << name;
    EXPECT_EQ(kept.Width(), 2) << name;
    EXPECT_EQ(keptCopy.Width(), 3) << name;
  }
}

// A large picture's full load peaks at about its one bitmap: a JPEG's decode adds only libjpeg's
// own memory (the coefficients of a progressive file), any other kind Qt's picture, released
// once the bitmap exists; the turn and the conversion keep no second whole copy. The monitor's
// copy adds one bitmap beside that, and where a progressive file's coefficients outweigh the
// viewer's copy to come it is made only after them, so the load never peaks above the decode
// followed by the whole conversion.
TEST(ImageDecode, UprightBitmapOfALargePicturePeaksNearOneCopy) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte the decode touches";
#endif
  const std::string dir = tavtest::MakeTempDir("decode-upright-peak") + "/";
  constexpr int kW = 3001, kH = 2000;
  ASSERT_TRUE(tavtest::WriteBytes(dir + "big.jpg", tavtest::MakeJpeg({kW, kH})));
  ASSERT_TRUE(tavtest::WriteBytes(dir + "prog.jpg", tavtest::MakeJpeg({kW, kH, true})));
  ASSERT_TRUE(tavtest::WriteBytes(dir + "prog444.jpg", tavtest::MakeJpeg({kW, kH, true, 1, 1})));
  QImage rgb(kW, kH, QImage::Format_RGB32);
  rgb.fill(qRgb(10, 120, 200));
  ASSERT_TRUE(QImageWriter(Q(dir + "big.png"), "png").write(rgb));
  const long long bitmap = static_cast<long long>(TBitmap::StrideFor(kW)) * kH;
  const long long turned = static_cast<long long>(TBitmap::StrideFor(kH)) * kW;
  const long long qtPicture = 4LL * kW * kH;
  const auto coefficients = [&](const char* name) {
    tav::JpegFacts facts;
    const int fd = ::open((dir + name).c_str(), O_RDONLY);
    EXPECT_TRUE(tav::ReadJpegFacts(fd, facts, nullptr));
    ::close(fd);
    return static_cast<long long>(facts.coefficientBytes);
  };
  const long long prog = coefficients("prog.jpg"), prog444 = coefficients("prog444.jpg");
  ASSERT_LT(prog, qtPicture);  // converted beside the decode
  ASSERT_GT(prog444, qtPicture);  // converted after it
  const tav::colour::TransformHandle monitor = TestMonitor();
  ASSERT_TRUE(monitor);
  const struct {
    const char* name;
    int orientation;
    long long decoderOwn;  // what the decoder holds besides the bitmap
    bool beside;           // the monitor's copy is made while the decoder holds it
  } cases[] = {{"big.jpg", 1, 0, true},
               {"big.jpg", 6, 0, true},
               {"big.jpg", 3, 0, true},
               {"prog.jpg", 8, prog, true},
               {"prog444.jpg", 1, prog444, false},
               {"big.png", 1, qtPicture, false},
               {"big.png", 5, qtPicture, false}};
  for (const auto& c : cases) {
    for (const bool converting : {false, true}) {
      // AddressSanitizer's quarantine keeps the conversion's freed bands and buffers.
      if (converting && tavtest::kSanitized) continue;
      SCOPED_TRACE(std::string(c.name) + " orientation " + std::to_string(c.orientation) +
                   (converting ? " with the monitor's copy" : ""));
      const UprightPeak r =
          MeasureUpright(dir + c.name, c.name[4] == 'p' ? 4 : 0, c.orientation, converting ? monitor : nullptr);
      ASSERT_GE(r.peak, 0) << "the child did not decode";
      EXPECT_EQ(r.bitmap, c.orientation >= 5 ? turned : bitmap);
      const long long held = !converting ? c.decoderOwn
                             : c.beside  ? c.decoderOwn + bitmap
                                         : std::max(c.decoderOwn, bitmap);
      // Slack for libjpeg's and libpng's buffers, a band and the allocator's rounding.
      EXPECT_LE(r.peak, bitmap + held + bitmap / 5 + (8LL << 20));
    }
  }
}
