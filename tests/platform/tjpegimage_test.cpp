#include "platform/gui/tjpegimage.h"

#include <gtest/gtest.h>

#include "tests/common/jpeg_fixture.h"

namespace {

// The JPEG bytes of a picture of one colour.
std::vector<uint8_t> PlainJpeg(int width, int height, QRgb colour) {
  QImage src(width, height, QImage::Format_RGB888);
  src.fill(colour);
  TJPEGImage a;
  a.Assign(src);
  return a.SaveToBytes(95);
}

TEST(TJPEGImage, LoadsJpegAndRejectsOtherBytes) {
  const std::vector<uint8_t> jpeg = PlainJpeg(40, 30, qRgb(200, 100, 50));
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

// Held bytes replace the picture and are decoded when it is first asked for.
TEST(TJPEGImage, HeldBytesDecodeOnFirstUse) {
  const std::vector<uint8_t> jpeg = PlainJpeg(24, 16, qRgb(10, 200, 90));
  const std::vector<uint8_t> junk = {0x00, 0x00, 0xff, 0xe0, 1, 2, 3};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool explicitDecode, decodes;
    int width;
  } cases[] = {
      {"jpeg, decoded by a size query", jpeg, false, true, 24},
      {"jpeg, decoded at once", jpeg, true, true, 24},
      {"junk, decoded by a size query", junk, false, false, 0},
      {"junk, decoded at once", junk, true, false, 0},
  };
  for (const auto& c : cases) {
    TJPEGImage held;
    held.Assign(QImage(5, 3, QImage::Format_RGB888));
    held.HoldBytes(c.bytes.data(), c.bytes.size());
    if (c.explicitDecode) {
      EXPECT_EQ(held.Decode(), c.decodes) << c.name;
    }
    EXPECT_EQ(held.Width(), c.width) << c.name;
    EXPECT_EQ(held.Empty(), !c.decodes) << c.name;
    EXPECT_TRUE(held.Decode()) << c.name;  // nothing held any more
  }
  // A picture assigned later replaces held bytes.
  TJPEGImage later;
  later.HoldBytes(junk.data(), junk.size());
  later.Assign(QImage(24, 16, QImage::Format_RGB888));
  EXPECT_EQ(later.Height(), 16);
}

// A preview whose header claims more than its bytes can code is refused by every reader (Qt's
// would hold the whole claimed picture), reduced or whole; as written it decodes.
TEST(TJPEGImage, BytesThatCannotFillTheirClaimedSizeAreNoPicture) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    std::vector<uint8_t> bytes = tavtest::MakeJpeg({64, 48, progressive});
    TJPEGImage whole;
    ASSERT_TRUE(whole.LoadFromBytes(bytes.data(), bytes.size()));
    ASSERT_TRUE(tavtest::ClaimJpegSize(bytes, 7000, 7000));
    EXPECT_FALSE(whole.LoadFromBytes(bytes.data(), bytes.size()));
    TJPEGImage held;
    held.HoldBytes(bytes.data(), bytes.size());
    EXPECT_EQ(held.HeldSize(), QSize(7000, 7000));
    EXPECT_FALSE(held.DecodeReduced(8));
    EXPECT_TRUE(held.Empty());
  }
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
