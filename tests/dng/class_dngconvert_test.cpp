/*
 * Runs DNGConvert's three entry points on sample files: Open renders a bitmap, OpenDNGForPreview
 * loads the embedded preview and OpenDNGForExif fills MetadataText. Tests check results, recorded
 * message boxes and the divisor the render writes back. They also check bitmap sizes in multiples
 * of four, closeness to a reference render, orientation, the warp switch, the lens coefficients,
 * the gray output spaces and the text blocks. Samples come from installed test data, and each test
 * that needs one checks for it first.
 */
#include "dng/class_dngconvert.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

#include "dng/class_sblm_negative.h"
#include "platform/core/message_box.h"
#include "platform/gui/bitmap_qimage.h"
#include "tests/common/plain_user.h"
#include "tests/common/testdata.h"

namespace {

struct RenderCase {
  const char* file;
  // Any value in the list is accepted, so one case can allow more than one outcome.
  std::vector<int32_t> results;  // accepted results
  const char* messageTitle;      // nullptr: no message box
};

class RenderSamples : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderSamples, ResultAndMessages) {
  const RenderCase& c = GetParam();
  const std::string rel = std::string("dng/") + c.file;
  TAV_REQUIRE_SAMPLE(rel);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  // Starts at -1 so a rendered result must show the divisor was written, at least 1.
  int32_t divisor = -1;
  const int32_t result = convert.Open(tavtest::TestDataPath(rel), 30, 0, false, divisor);
  EXPECT_NE(std::find(c.results.begin(), c.results.end(), result), c.results.end()) << c.file << " gave " << result;
  const auto entries = rec.Entries();
  if (c.messageTitle) {
    ASSERT_EQ(entries.size(), 1u) << c.file;
    EXPECT_EQ(entries[0].title, c.messageTitle) << c.file;
  } else {
    EXPECT_TRUE(entries.empty()) << c.file << ": " << (entries.empty() ? "" : entries[0].title + " " + entries[0].text);
  }
  if (result == 1 || result == -3) {
    EXPECT_GT(convert.OutputBitmap.Width(), 0);
    // Rendered bitmaps are cut to multiples of four in both directions.
    EXPECT_EQ(convert.OutputBitmap.Width() % 4, 0);
    EXPECT_EQ(convert.OutputBitmap.Height() % 4, 0);
    EXPECT_GE(divisor, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RenderSamples,
    ::testing::Values(RenderCase{"canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", {1}, nullptr},
                      RenderCase{"canon-eos30d-cfa-uncompressed-strips-bigendian.dng", {1}, nullptr},
                      RenderCase{"canon-eos550d-cfa-ljpeg1-strips-14bit.dng", {1}, nullptr},
                      RenderCase{"canon-eos550d-magiclantern-relabelled.dng", {1}, nullptr},
                      RenderCase{"canon-eos6d-acr-lossy-linearraw.dng", {1}, nullptr},
                      RenderCase{"leica-m8-cfa-8bit-linearizationtable-uncompressed.dng", {1}, nullptr},
                      RenderCase{"leica-q-typ116-cfa-warprectilinear.dng", {1}, nullptr},
                      RenderCase{"leica-q2-mono-linearraw-ljpeg-tiled.dng", {-3}, nullptr},
                      RenderCase{"nikon-d850-cfa-linearizationtable-ljpeg12.dng", {1}, nullptr},
                      RenderCase{"pentax-k-1-cfa-uncompressed-orientation8.dng", {1}, nullptr},
                      RenderCase{"sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng", {1}, nullptr},
                      RenderCase{"fujifilm-x-t100-cfa-xmp-radialdistort.dng", {1}, nullptr},
                      RenderCase{"fujifilm-gfx100rf-cfa-xmp-radialdistort-jpegpreview.dng", {1}, nullptr},
                      RenderCase{"canon-kissx4-magiclantern-cfa-uncompressed.dng", {0}, "Unsupported camera"},
                      // Tiles of 1032 pixels are sound: a valid DNG of a camera the program does not know.
                      RenderCase{"blackmagic-pocket4k-cdng-ljpeg-tiled.dng", {0}, "Unsupported camera"},
                      // IFD 0's values lie past the cut: a read error of the parse.
                      RenderCase{"leica-m10-truncated-100k.dng", {0}, "Tavrolin error"},
                      // Tags without pixel data: not a valid DNG, as the reference reader says.
                      RenderCase{"canon-eos350d-stripped-metadata-only.dng", {100006}, nullptr}),
    [](const ::testing::TestParamInfo<RenderCase>& info) {
      // Test names must be letters, digits and underscores: the name is cut at the first dot and
      // other characters become '_', so a name like "canon-eos30d-cfa" becomes "canon_eos30d_cfa".
      std::string n = info.param.file;
      n = n.substr(0, n.find('.'));
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(DNGConvert, DamagedAndForeignFilesFailCleanly) {
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  // Missing file and a file that is no TIFF: the opening failure box.
  EXPECT_EQ(convert.Open("/nonexistent/x.dng", 30, 0, false, divisor), 0);
  const std::string dir = tavtest::MakeTempDir("dngconvert");
  const std::string text = dir + "/not-a-tiff.dng";
  std::ofstream(text) << "just some text, no TIFF header";
  EXPECT_EQ(convert.Open(text, 30, 0, false, divisor), 0);
  // Both failures land in one recorder, in order; only the first one's text is checked.
  auto entries = rec.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "Tavrolin error");
  EXPECT_EQ(entries[1].title, "Tavrolin error");
  EXPECT_EQ(entries[0].text, "Whoa... that's a bug...\n\nFailed to process this DNG...");

  // A TIFF that is not a DNG: 100006 and no message.
  if (tavtest::HaveTestData("images/sample-le.tif")) {
    // Clears the two earlier boxes, so the empty check covers only the TIFF.
    rec.Clear();
    EXPECT_EQ(convert.Open(tavtest::TestDataPath("images/sample-le.tif"), 30, 0, false, divisor), 100006);
    EXPECT_TRUE(rec.Entries().empty());
  }
}

// A DNG that is there but cannot be read says why, as a picture of any other kind does, where it
// gave "Preview damaged" and the bug box; the preview read shows nothing (the strip's thread).
TEST(DNGConvert, AnUnreadableFileSaysWhy) {
  const std::string dir = tavtest::MakeTempDir("dngconvert-unreadable");
  // chmod with explicit modes makes the setup independent of the process umask. The locked file
  // has mode 0, and the FIFO exists on disk but is not a regular file.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string locked = dir + "/locked.dng", pipe = dir + "/pipe.dng";
  std::ofstream(locked) << "II*";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const struct {
    std::string path;
    tav::FileProblem problem;
    std::string why;
  } rows[] = {{locked, tav::FileProblem::NoPermission, "Permission denied"},
              {pipe, tav::FileProblem::NotRegular, "Not a regular file"}};
  for (const auto& r : rows) {
    tav::RecordingMessageBoxes rec;
    DNGConvert convert;
    int32_t divisor = 0, opened = -1, exif = -1, preview = -1;
    tav::FileProblem problem = tav::FileProblem::None;
    TJPEGImage picture;
    // Run as a plain user because root ignores mode 0; ReadProblem is read right after the preview
    // call, before the other two calls run.
    ASSERT_TRUE(tavtest::RunAsPlainUser([&] {
      preview = convert.OpenDNGForPreview(r.path, picture);
      problem = convert.ReadProblem;
      opened = convert.Open(r.path, 30, 0, false, divisor);
      exif = convert.OpenDNGForExif(r.path, false);
    })) << "root's file access could not be put aside";
    EXPECT_EQ(preview, 2) << r.path;
    EXPECT_EQ(problem, r.problem) << r.path;
    EXPECT_TRUE(picture.Empty());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(exif, 0);
    const auto boxes = rec.Entries();
    // Open and OpenDNGForExif each show a box naming the path and reason; the preview call returns
    // 2 without one.
    ASSERT_EQ(boxes.size(), 2u) << "one for the render, one for the metadata; none for the preview";
    for (const auto& b : boxes) {
      EXPECT_EQ(b.title, "Tavrolin");
      EXPECT_EQ(b.text, "Cannot read " + r.path + ": " + r.why);
      EXPECT_EQ(b.icon, tav::MsgIcon::Error);
    }
  }
  // A missing file: the opening failure as before, no reason of its own.
  DNGConvert convert;
  TJPEGImage picture;
  // A missing file still gives 2, but ReadProblem stays None, since only an existing unreadable
  // file sets a reason.
  EXPECT_EQ(convert.OpenDNGForPreview("/nonexistent/x.dng", picture), 2);
  EXPECT_EQ(convert.ReadProblem, tav::FileProblem::None);
}

TEST(DNGConvert, SizeCodesGiveDivisorsAndScaledBitmaps) {
  const std::string rel = "dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng";
  TAV_REQUIRE_SAMPLE(rel);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t d1 = 0, d2 = 0, d8 = 0;
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(rel), 15, 0, false, d1), 1);
  const int w1 = convert.OutputBitmap.Width();
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(rel), 10, 0, false, d2), 1);
  const int w2 = convert.OutputBitmap.Width();
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(rel), 2, 0, false, d8), 1);
  const int w8 = convert.OutputBitmap.Width();
  EXPECT_EQ(d1, 1);
  EXPECT_EQ(d2, 2);
  EXPECT_EQ(d8, 8);
  // At divisor 1 the width is CropSizeH rounded down to a multiple of four; the smaller renders
  // are checked against w1 divided by 2 or 8 to within 8 pixels.
  EXPECT_EQ(w1, convert.CropSizeH / 4 * 4);
  EXPECT_NEAR(w2, w1 / 2.0, 8);
  EXPECT_NEAR(w8, w1 / 8.0, 8);
  EXPECT_TRUE(rec.Entries().empty());
}

// Mean absolute luminance difference and correlation of two pictures of the same size.
void Compare(const QImage& a, const QImage& b, double& meanDiff, double& correlation) {
  // Sums of values, squares and cross products give the mean difference and a Pearson correlation
  // on qGray luminance, 0 to 255. Picture b is read using a's dimensions.
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, diff = 0;
  const int n = a.width() * a.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const double la = qGray(a.pixel(x, y)), lb = qGray(b.pixel(x, y));
      sa += la;
      sb += lb;
      saa += la * la;
      sbb += lb * lb;
      sab += la * lb;
      diff += std::fabs(la - lb);
    }
  meanDiff = diff / n;
  // Covariance and variances use E[xy] - E[x]E[y]; the correlation divides the covariance by the
  // square root of the product of the two variances.
  const double cov = sab / n - (sa / n) * (sb / n);
  const double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
  correlation = cov / std::sqrt(va * vb);
}

TEST(DNGConvert, RenderIsCloseToTheReferenceRender) {
  const std::string rel = "dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng";
  const std::string ref = "reference-renders/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.png";
  TAV_REQUIRE_SAMPLE(rel);
  TAV_REQUIRE_SAMPLE(ref);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(rel), 15, 0, false, divisor), 1);
  QImage reference(QString::fromStdString(tavtest::TestDataPath(ref)));
  ASSERT_FALSE(reference.isNull());
  // The render is scaled to the reference's exact size, ignoring aspect ratio, and both images are
  // converted to RGB32 so pixel() returns comparable values.
  const QImage ours = BitmapToQImage(convert.OutputBitmap)
                          .scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
  double meanDiff = 0, correlation = 0;
  Compare(ours, reference.convertToFormat(QImage::Format_RGB32), meanDiff, correlation);
  // The measured values are recorded in the test report, so drift can be seen before a threshold
  // fails.
  RecordProperty("meanLumaDiff", std::to_string(meanDiff));
  RecordProperty("lumaCorrelation", std::to_string(correlation));
  EXPECT_GT(correlation, 0.97);
  EXPECT_LT(meanDiff, 12.0);
}

TEST(DNGConvert, OrientationAndLensCorrection) {
  const std::string pentax = "dng/pentax-k-1-cfa-uncompressed-orientation8.dng";
  const std::string leicaQ = "dng/leica-q-typ116-cfa-warprectilinear.dng";
  TAV_REQUIRE_SAMPLE(pentax);
  TAV_REQUIRE_SAMPLE(leicaQ);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(pentax), 15, 0, false, divisor), 1);
  // 640 x 480 raw turned by orientation 8: portrait.
  EXPECT_GT(convert.OutputBitmap.Height(), convert.OutputBitmap.Width());

  ASSERT_EQ(convert.Open(tavtest::TestDataPath(leicaQ), 15, 0, false, divisor), 1);
  const TBitmap warped = convert.OutputBitmap;
  // Passing true turns off the lens warp: the size is unchanged but the pixels differ.
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(leicaQ), 15, 0, true, divisor), 1);
  const TBitmap plain = convert.OutputBitmap;
  EXPECT_EQ(warped.Width(), plain.Width());
  EXPECT_FALSE(warped == plain);
  EXPECT_TRUE(rec.Entries().empty());
}

TEST(DNGConvert, MakerLensDataReplacesOpcodeList3) {
  const std::string sony = "dng/sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng";
  TAV_REQUIRE_SAMPLE(sony);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  ASSERT_EQ(convert.Open(tavtest::TestDataPath(sony), 15, 0, false, divisor), 1);
  const float* k = convert.Negative()->SonyLensCoefficients();
  EXPECT_FLOAT_EQ(k[0], 1.0f);
  EXPECT_FLOAT_EQ(k[1], -0.25f);
  EXPECT_FLOAT_EQ(k[2], 0.125f);
  EXPECT_FLOAT_EQ(k[3], -0.0625f);
  // Once the maker lens data has been applied, opcode list 3 holds exactly one opcode.
  EXPECT_EQ(convert.Negative()->OpcodeList3().Count(), 1u);
}

TEST(DNGConvert, OutputSpaces) {
  const std::string rel = "dng/sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng";
  TAV_REQUIRE_SAMPLE(rel);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  int32_t divisor = 0;
  TBitmap previous;
  // One converter renders spaces 0 to 5 in turn, each compared against the one before it.
  for (int space = 0; space <= 5; ++space) {
    ASSERT_EQ(convert.Open(tavtest::TestDataPath(rel), 5, space, false, divisor), 1) << space;
    const TBitmap& b = convert.OutputBitmap;
    bool gray = true;
    // Every seventh pixel in both directions is sampled; break leaves the row loop and the cleared
    // flag then stops the outer loop.
    for (int y = 0; y < b.Height() && gray; y += 7)
      for (int x = 0; x < b.Width(); x += 7) {
        const uint8_t* p = b.ScanLine(y) + 3 * x;
        if (p[0] != p[1] || p[1] != p[2]) {
          gray = false;
          break;
        }
      }
    // Only spaces 4 and 5 come out gray.
    EXPECT_EQ(gray, space >= 4) << space;
    // Both gray spaces encode with the sRGB curve through the same luminance row.
    if (space == 5) {
      EXPECT_TRUE(b == previous);
    } else if (space > 0) {
      // Every colour space after 0 must differ from the one before it, while 5 must match 4
      // exactly.
      EXPECT_FALSE(b == previous) << space;
    }
    previous = b;
  }
}

struct PreviewCase {
  const char* file;
  int32_t result;
  int width, height;  // 0: no preview loaded
};

TEST(DNGConvert, PreviewsOfTheSamples) {
  const PreviewCase cases[] = {
      {"canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", 1, 256, 171},  // JPEG preview not used for this model
      {"pentax-k-1-cfa-uncompressed-orientation8.dng", 1, 256, 176},   // 8 rows cut top and bottom
      {"leica-m8-cfa-8bit-linearizationtable-uncompressed.dng", 1, 320, 192},  // 14 and 14
      {"canon-kissx4-magiclantern-cfa-uncompressed.dng", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string rel = std::string("dng/") + c.file;
    if (!tavtest::HaveTestData(rel)) {
      // Reports the missing sample, and continue skips the case in case the macro does not end the
      // test.
      TAV_REQUIRE_SAMPLE(rel);
      continue;
    }
    DNGConvert convert;
    TJPEGImage preview;
    EXPECT_EQ(convert.OpenDNGForPreview(tavtest::TestDataPath(rel), preview), c.result) << c.file;
    EXPECT_EQ(preview.Empty() ? 0 : preview.Width(), c.width) << c.file;
    EXPECT_EQ(preview.Empty() ? 0 : preview.Height(), c.height) << c.file;
    EXPECT_FALSE(convert.CacheKey.empty()) << c.file;
  }
  DNGConvert convert;
  TJPEGImage preview;
  // A missing file gives 2, and a TIFF that is not a DNG gives 5.
  EXPECT_EQ(convert.OpenDNGForPreview("/nonexistent/x.dng", preview), 2);
  if (tavtest::HaveTestData("images/sample-le.tif")) {
    EXPECT_EQ(convert.OpenDNGForPreview(tavtest::TestDataPath("images/sample-le.tif"), preview), 5);
  }
}

TEST(DNGConvert, MetadataTextBlocks) {
  const std::string rel = "dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng";
  TAV_REQUIRE_SAMPLE(rel);
  tav::RecordingMessageBoxes rec;
  DNGConvert convert;
  ASSERT_EQ(convert.OpenDNGForExif(tavtest::TestDataPath(rel), false), 1);
  const TStringList& t = convert.MetadataText;
  ASSERT_GT(t.Count(), 10);
  EXPECT_EQ(t[0], " =*** Main image ***");
  // Only the start of the line is fixed; rfind with position 0 tests for the prefix.
  EXPECT_EQ(t[1].rfind("ActiveArea=t:12 l:74 b:2360 r:3596", 0), 0u) << t[1];
  int thumbs = 0, exif = -1;
  for (int i = 0; i < t.Count(); ++i) {
    if (t[i] == " =*** Thumbnail image ***") ++thumbs;
    if (t[i] == " =*** Exif general ***") exif = i;
  }
  EXPECT_GE(thumbs, 1);
  ASSERT_GT(exif, 0);
  // IndexOf is above 0 because the line cannot be the first one, which holds the main image
  // header.
  EXPECT_EQ(t.IndexOf("Compression=Lossless JPEG") > 0, true);
  EXPECT_TRUE(rec.Entries().empty());

  if (tavtest::HaveTestData("dng/canon-kissx4-magiclantern-cfa-uncompressed.dng")) {
    EXPECT_EQ(convert.OpenDNGForExif(tavtest::TestDataPath("dng/canon-kissx4-magiclantern-cfa-uncompressed.dng"), false), 0);
    // The failed call comes after a successful one, so the empty list shows MetadataText is
    // cleared, not left over.
    EXPECT_EQ(convert.MetadataText.Count(), 0);
  }
  if (tavtest::HaveTestData("images/sample-le.tif")) {
    EXPECT_EQ(convert.OpenDNGForExif(tavtest::TestDataPath("images/sample-le.tif"), false), 100006);
    EXPECT_EQ(convert.MetadataText.Count(), 0);
  }
}

}  // namespace
