#include "platform/core/tbitmap_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A 3 x 2 bitmap whose pixel (x, y) holds the id 10 * y + x + 1 in its blue byte.
TBitmap Numbered(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(10 * y + x + 1);
      p[1] = static_cast<uint8_t>(100 + x);
      p[2] = static_cast<uint8_t>(200 + y);
    }
  return b;
}

int Id(const TBitmap& b, int x, int y) { return b.ScanLine(y)[3 * x]; }

TEST(OrientBitmap, AllEightCodes) {
  // Source ids, 3 wide and 2 high:   1  2  3
  //                                 11 12 13
  struct Case {
    int code;
    int w, h;
    std::vector<int> rows;  // expected ids, row by row
  } cases[] = {
      {0, 3, 2, {1, 2, 3, 11, 12, 13}},
      {1, 2, 3, {11, 1, 12, 2, 13, 3}},  // turned 90 clockwise: top row is the first column read bottom-up
      {2, 3, 2, {13, 12, 11, 3, 2, 1}},
      {3, 2, 3, {3, 13, 2, 12, 1, 11}},
      {4, 3, 2, {3, 2, 1, 13, 12, 11}},  // left-right mirror
      {5, 2, 3, {13, 3, 12, 2, 11, 1}},
      {6, 3, 2, {11, 12, 13, 1, 2, 3}},  // top-bottom mirror
      {7, 2, 3, {1, 11, 2, 12, 3, 13}},
  };
  for (const auto& c : cases) {
    TBitmap b = Numbered(3, 2);
    OrientBitmap(b, c.code);
    ASSERT_EQ(b.Width(), c.w) << c.code;
    ASSERT_EQ(b.Height(), c.h) << c.code;
    std::vector<int> got;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) got.push_back(Id(b, x, y));
    EXPECT_EQ(got, c.rows) << "code " << c.code;
  }
}

// Larger, odd sizes (blocks and worker bands end inside the picture): every code against the
// mirror-then-turn mappings written out pixel by pixel.
TEST(OrientBitmap, LargeOddSizesFollowTheMappings) {
  for (const auto& [w, h] : {std::pair{131, 77}, std::pair{64, 129}, std::pair{1, 300}, std::pair{257, 1}}) {
    TBitmap src(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = src.ScanLine(y) + 3 * x;
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>((x * 7 + y * 13) >> 3);
      }
    for (int code = 0; code < 8; ++code) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " code " << code);
      TBitmap mirrored = src;
      if (code >= 4) MirrorBitmapHorizontal(src, mirrored);
      const int angle = (code % 4 == 1) ? 90 : (code % 4 == 3) ? -90 : (code % 4 == 2) ? 180 : 0;
      TBitmap want;
      RotateBitmap(mirrored, want, angle);
      TBitmap got = src;
      OrientBitmap(got, code);
      ASSERT_EQ(got.Width(), want.Width());
      ASSERT_EQ(got.Height(), want.Height());
      for (int y = 0; y < got.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(got.ScanLine(y), want.ScanLine(y), 3 * size_t(got.Width()))) << "row " << y;
    }
  }
}

TEST(OrientBitmap, KeepsWholePixelsAndEmptyBitmaps) {
  TBitmap b = Numbered(5, 4);
  OrientBitmap(b, 5);
  // Every pixel keeps its three bytes together.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      const int id = p[0] - 1;
      EXPECT_EQ(p[1], 100 + id % 10);
      EXPECT_EQ(p[2], 200 + id / 10);
    }
  TBitmap empty;
  OrientBitmap(empty, 1);
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
