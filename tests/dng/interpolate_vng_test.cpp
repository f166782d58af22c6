#include "dng/interpolate_vng.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dng/fill_temp.h"

namespace {

struct Planes {
  int h, w;
  std::vector<uint16_t> r, g, b;
  Planes(int hh, int ww, uint16_t fill = 7) : h(hh), w(ww), r(hh * ww, fill), g(hh * ww, fill), b(hh * ww, fill) {}
  VngOutput View() {
    return {{r.data(), w, 1}, {g.data(), w, 1}, {b.data(), w, 1}};
  }
};

MosaicRows Mosaic(int h, int w, const std::function<int(int, int)>& f) {
  MosaicRows m(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.Row(y)[x] = f(y, x);
  return m;
}

const CfaSiteMap kRGGB;  // 0 1 / 2 3

TEST(InterpolateVNG, FlatAreaKeepsOwnValueEverywhere) {
  // 31 rows: not a multiple of 15, so the last worker takes the remainder.
  for (int value : {0, 1000, 65535}) {
    MosaicRows m = Mosaic(31, 20, [&](int, int) { return value; });
    Planes out(31, 20);
    InterpolateVNG(m, kRGGB, 65535, true, out.View());
    for (int i = 0; i < 31 * 20; ++i) {
      ASSERT_EQ(out.r[i], value);
      ASSERT_EQ(out.g[i], value);
      ASSERT_EQ(out.b[i], value);
    }
  }
}

TEST(InterpolateVNG, UniformColourPatchKeepsItsColour) {
  // A patch with exactly zero gradients must not turn into the CFA pattern.
  const int R = 1200, G = 2400, B = 600;
  MosaicRows m = Mosaic(16, 16, [&](int y, int x) {
    switch (kRGGB.At(y, x)) {
      case 0: return R;
      case 3: return B;
      default: return G;
    }
  });
  Planes out(16, 16);
  InterpolateVNG(m, kRGGB, 65535, true, out.View());
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) {
      const int i = y * 16 + x;
      EXPECT_EQ(out.r[i], R) << y << "," << x;
      EXPECT_EQ(out.g[i], G) << y << "," << x;
      EXPECT_EQ(out.b[i], B) << y << "," << x;
    }
}

TEST(InterpolateVNG, WorkerCountDoesNotChangePixels) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> d(0, 70000);  // some values above the clip
  MosaicRows m = Mosaic(97, 61, [&](int, int) { return d(rng); });
  Planes one(97, 61), many(97, 61);
  InterpolateVNG(m, kRGGB, 65535, true, one.View(), 1);
  InterpolateVNG(m, kRGGB, 65535, true, many.View(), 15);
  EXPECT_EQ(one.r, many.r);
  EXPECT_EQ(one.g, many.g);
  EXPECT_EQ(one.b, many.b);
}

TEST(InterpolateVNG, OutputLimits) {
  MosaicRows m = Mosaic(8, 8, [&](int y, int x) { return (x + y) % 2 ? 70000 : -50; });
  Planes wide(8, 8), narrow(8, 8);
  InterpolateVNG(m, kRGGB, 65535, true, wide.View());
  InterpolateVNG(m, kRGGB, 16383, false, narrow.View());
  for (int i = 0; i < 64; ++i) {
    EXPECT_LE(narrow.r[i], 16383);
    EXPECT_LE(narrow.g[i], 16383);
    EXPECT_LE(narrow.b[i], 16383);
  }
  EXPECT_EQ(*std::max_element(wide.g.begin(), wide.g.end()), 65535);
}

TEST(InterpolateVNG, TinyImagesStayInside) {
  for (auto [h, w] : std::vector<std::pair<int, int>>{{1, 1}, {1, 7}, {2, 2}, {3, 5}, {4, 3}, {5, 5}}) {
    MosaicRows m = Mosaic(h, w, [&](int y, int x) { return 100 * y + x; });
    Planes out(h, w);
    InterpolateVNG(m, kRGGB, 65535, true, out.View());
    SUCCEED();
  }
}

TEST(DoLocalization, RowsAndColumnsItCovers) {
  // 8 x 8 mosaic; red sites sit at even rows and columns.
  MosaicRows m = Mosaic(8, 8, [](int y, int x) { return 10 * y + x; });
  struct Case {
    int row, col, code;
    bool changes;
  } cases[] = {
      {2, 2, 0, true},  {6, 6, 0, true},   // row and column height-2 / width-2 are limited
      {0, 2, 0, false}, {1, 3, 3, false},  // rows 0 and 1 are not
      {7, 3, 3, false}, {3, 7, 3, false},  // last row and column are not
      {2, 1, 0, false}, {3, 3, 1, false},  // column 1; a green code
      {5, 5, 3, true},
  };
  for (const auto& c : cases) {
    int low = 65535, high = 0;
    DoLocalization(m, c.row, c.col, c.code, 8, 8, low, high);
    EXPECT_EQ(low != 65535 || high != 0, c.changes) << c.row << "," << c.col;
    if (c.changes) {
      EXPECT_EQ(low, 10 * (c.row - 1) + c.col);
      EXPECT_EQ(high, 10 * (c.row + 1) + c.col);
    }
  }
}

TEST(FillTemp, BinningAveragesEachSiteOfTheBlock) {
  // 40 x 8 RGGB stage 2 at factor 2 (fill bands of 8 rows): each 4 x 4 block becomes one 2 x 2 cell.
  const int h2 = 40, w2 = 8;
  std::vector<uint16_t> s2(h2 * w2);
  for (int i = 0; i < h2 * w2; ++i) s2[i] = static_cast<uint16_t>(i * 37 % 1000);
  ConstPlane16View v{s2.data(), w2, 1};
  MosaicRows m(h2 / 2, w2 / 2);
  FillTemp(m, h2, w2, v, 2, kRGGB);
  for (int oy = 0; oy < h2 / 2; ++oy)
    for (int ox = 0; ox < w2 / 2; ++ox) {
      const int code = kRGGB.At(oy, ox);
      const int by = (oy / 2) * 4, bx = (ox / 2) * 4;
      int sum = 0, n = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x)
          if (kRGGB.At(y, x) == code) {
            sum += s2[y * w2 + x];
            ++n;
          }
      ASSERT_EQ(n, 4);
      EXPECT_EQ(m.Row(oy)[ox], (sum + 2) / 4) << oy << "," << ox;
    }
}

TEST(FillTemp, FactorOneCopiesAndSmallImagesStayInBands) {
  for (int h2 : {1, 3, 7, 40, 119, 120, 121, 243}) {
    const int w2 = 9;
    std::vector<uint16_t> s2(h2 * w2);
    for (int i = 0; i < h2 * w2; ++i) s2[i] = static_cast<uint16_t>(i);
    MosaicRows m(h2, w2);
    FillTemp(m, h2, w2, ConstPlane16View{s2.data(), w2, 1}, 1, kRGGB);
    for (int i = 0; i < h2 * w2; ++i) ASSERT_EQ(m.Row(i / w2)[i % w2], i) << h2;
  }
}

TEST(FillTemp, RoundedUpSizeRepeatsSameParityNeighbours) {
  // 10 x 10 at factor 4: binned 2 x 2, but a nearest-rounded size of 3 x 3.
  std::vector<uint16_t> s2(100, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) s2[y * 10 + x] = static_cast<uint16_t>(100 * kRGGB.At(y, x) + 1);
  MosaicRows m(3, 3);
  FillTemp(m, 10, 10, ConstPlane16View{s2.data(), 10, 1}, 4, kRGGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(m.Row(y)[x], 100 * kRGGB.At(y, x) + 1) << y << "," << x;
}

}  // namespace
