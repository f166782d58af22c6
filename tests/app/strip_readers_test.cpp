// The strip's DNG preview read: the scales it gives the preview make it the size of the render
// that later replaces it.
#include "app/strip_readers.h"

#include <gtest/gtest.h>

#include "dng/class_dngconvert.h"
#include "tests/common/testdata.h"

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
