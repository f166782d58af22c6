#include "platform/gui/tjpegimage.h"

#include <gtest/gtest.h>

namespace {

TEST(TJPEGImage, LoadsJpegAndRejectsOtherBytes) {
  QImage src(40, 30, QImage::Format_RGB888);
  src.fill(qRgb(200, 100, 50));
  TJPEGImage a;
  a.Assign(src);
  const std::vector<uint8_t> jpeg = a.SaveToBytes(95);
  TJPEGImage b;
  ASSERT_TRUE(b.LoadFromBytes(jpeg.data(), jpeg.size()));
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.Height(), 30);
  const QRgb p = b.Image().pixel(20, 15);
  EXPECT_NEAR(qRed(p), 200, 3);
  EXPECT_NEAR(qGreen(p), 100, 3);
  EXPECT_NEAR(qBlue(p), 50, 3);

  const uint8_t junk[] = {0xff, 0xd8, 0xff, 0x00, 1, 2, 3};
  EXPECT_FALSE(b.LoadFromBytes(junk, sizeof junk));
  EXPECT_EQ(b.Width(), 40);  // unchanged
}

TEST(TJPEGImage, KeepRowsCutsTopAndBottomAndKeepsGray) {
  std::vector<uint8_t> gray(10 * 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) gray[y * 10 + x] = static_cast<uint8_t>(y * 40);
  TJPEGImage g;
  g.AssignGray(gray.data(), 10, 6, 10);
  g.KeepRows(2, 3);
  ASSERT_TRUE(g.Grayscale());
  EXPECT_EQ(g.Height(), 3);
  EXPECT_EQ(qGray(g.Image().pixel(0, 0)), 80);
  EXPECT_EQ(qGray(g.Image().pixel(0, 2)), 160);
  g.KeepRows(0, 10);  // more rows than there are: keeps what exists
  EXPECT_EQ(g.Height(), 3);
  g.KeepRows(3, 5);  // nothing left
  EXPECT_EQ(g.Height(), 0);
}

}  // namespace
