#include "platform/core/tbitmap.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/tmemorystream.h"
#include "platform/gui/bitmap_qimage.h"
#include "tests/common/testdata.h"

namespace {

TEST(TBitmap, RowsAreBottomUpWithAlignedStride) {
  for (int w : {1, 2, 3, 4, 5, 7}) {
    TBitmap b(w, 3);
    EXPECT_EQ(b.RowStride() % 4, 0u) << w;
    EXPECT_GE(b.RowStride(), static_cast<size_t>(3 * w));
    EXPECT_LT(b.RowStride(), static_cast<size_t>(3 * w + 4));
    EXPECT_EQ(b.BitsSize(), b.RowStride() * 3);
    // The top row lives at the end of the memory, the bottom row at its start.
    EXPECT_EQ(b.ScanLine(2), b.Bits());
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 2 * b.RowStride());
  }
}

TEST(TBitmap, BmpRoundTripAndQImageChannelOrder) {
  TBitmap b(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(10 * x);       // blue
      p[1] = static_cast<uint8_t>(50 + 10 * y);  // green
      p[2] = static_cast<uint8_t>(200);          // red
    }
  const std::vector<uint8_t> bmp = b.SaveToBMP();
  TBitmap back;
  ASSERT_TRUE(back.LoadFromBMP(bmp.data(), bmp.size()));
  EXPECT_TRUE(back == b);

  // Qt reads our BMP the same way: top-left pixel is (r 200, g 50, b 0).
  QImage viaQt = QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
  ASSERT_FALSE(viaQt.isNull());
  EXPECT_EQ(viaQt.pixel(0, 0), qRgb(200, 50, 0));
  EXPECT_EQ(viaQt.pixel(4, 2), qRgb(200, 70, 40));

  for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
    QImage q = BitmapToQImage(b, format);
    EXPECT_EQ(q.format(), format);
    EXPECT_EQ(q.pixel(0, 0), qRgb(200, 50, 0));
    EXPECT_EQ(q.pixel(4, 2), qRgb(200, 70, 40));
    TBitmap fromQ;
    QImageToBitmap(q, fromQ);
    EXPECT_TRUE(fromQ == b);
  }
}

// Every pixel of the viewer's copy is the bitmap's pixel, whatever the row's padding holds: odd
// and even widths (the last pixel of the top row ends the memory), and a picture large enough
// to be converted in bands.
TEST(TBitmap, QImageCopiesHoldEveryPixelOfEveryWidth) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {1, 3}, {2, 2}, {3, 2}, {4, 3}, {5, 2}, {7, 3}, {8, 1}, {9, 4}, {1031, 1033}};
  for (const auto& size : sizes) {
    TBitmap b(size.w, size.h);
    for (size_t i = 0; i < b.BitsSize(); ++i) b.Bits()[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " format " + std::to_string(format));
      const QImage q = BitmapToQImage(b, format);
      ASSERT_EQ(q.format(), format);
      ASSERT_EQ(q.size(), QSize(size.w, size.h));
      int wrong = 0;
      for (int y = 0; y < size.h; ++y)
        for (int x = 0; x < size.w; ++x) {
          const uint8_t* p = b.ScanLine(y) + 3 * x;
          wrong += q.pixel(x, y) != qRgb(p[2], p[1], p[0]);
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A picture of any format becomes the bitmap its whole conversion to 24 bits gives (alpha dropped
// as an RGB32 conversion drops it), band by band: over many bands, with a palette, and large
// without a second copy of the picture beside the bitmap.
TEST(TBitmap, QImagesOfEveryFormatConvertBandByBand) {
  QImage argb(301, 203, QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) argb.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, (x * y) & 0xFF, (x + 3 * y) & 0xFF));
  QImage indexed = argb.convertToFormat(QImage::Format_Indexed8);
  for (const QImage& q : {argb, argb.convertToFormat(QImage::Format_ARGB32_Premultiplied), argb.convertToFormat(QImage::Format_RGB32),
                          argb.convertToFormat(QImage::Format_Grayscale8), indexed, argb.convertToFormat(QImage::Format_Mono),
                          argb.convertToFormat(QImage::Format_RGBA64)}) {
    SCOPED_TRACE(static_cast<int>(q.format()));
    const QImage whole = q.hasAlphaChannel() ? q.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888)
                                             : q.convertToFormat(QImage::Format_RGB888);
    TBitmap b;
    QImageToBitmap(q, b);
    ASSERT_EQ(b.Width(), q.width());
    ASSERT_EQ(b.Height(), q.height());
    bool same = true;
    for (int y = 0; y < q.height() && same; ++y)
      for (int x = 0; x < q.width() && same; ++x) {
        const uint8_t* p = b.ScanLine(y) + 3 * x;
        same = qRgb(p[2], p[1], p[0]) == whole.pixel(x, y);
      }
    EXPECT_TRUE(same);
  }
  QImage large(4000, 3000, QImage::Format_RGB32);
  large.fill(qRgb(10, 20, 30));
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = tavtest::StatusKb("VmHWM:");
  TBitmap b;
  QImageToBitmap(large, b);
  // A sanitizer's allocator holds memory of its own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(tavtest::StatusKb("VmHWM:") - before, 36 * 1024 + 8 * 1024);  // the 36 MB bitmap and a band
#endif
  (void)before;
  EXPECT_EQ(b.ScanLine(2999)[0], 30);
}

TEST(TBitmap, CopyThroughMemoryStream) {
  TBitmap a(6, 5);
  a.Fill(1, 2, 3);
  a.ScanLine(0)[0] = 99;
  TMemoryStream ms;
  a.SaveToStream(ms);
  a.SaveToStream(ms);  // two bitmaps one after the other
  ms.SetPosition(0);
  TBitmap b, c;
  ASSERT_TRUE(b.LoadFromStream(ms));
  ASSERT_TRUE(c.LoadFromStream(ms));
  EXPECT_TRUE(b == a);
  EXPECT_TRUE(c == a);
  EXPECT_FALSE(c.LoadFromStream(ms));  // at the end
  EXPECT_TRUE(c == a);
}

TEST(TBitmap, RejectsDamagedBmp) {
  TBitmap b(4, 4);
  std::vector<uint8_t> bmp = b.SaveToBMP();
  TBitmap out;
  EXPECT_FALSE(out.LoadFromBMP(bmp.data(), bmp.size() - 1));  // truncated pixels
  EXPECT_FALSE(out.LoadFromBMP(bmp.data(), 20));
  std::vector<uint8_t> huge = bmp;
  huge[18] = 0xff;
  huge[19] = 0xff;
  huge[20] = 0xff;
  huge[21] = 0x7f;  // absurd width
  EXPECT_FALSE(out.LoadFromBMP(huge.data(), huge.size()));
  std::vector<uint8_t> bits = bmp;
  bits[28] = 32;
  EXPECT_FALSE(out.LoadFromBMP(bits.data(), bits.size()));
}

}  // namespace
