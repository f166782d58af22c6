#include "platform/gui/image_orientation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// 3x2 picture with six distinct values: a b c / d e f.
QImage Fixture() {
  QImage img(3, 2, QImage::Format_RGB32);
  const char* letters = "abcdef";
  for (int i = 0; i < 6; ++i) img.setPixel(i % 3, i / 3, qRgb(letters[i], 0, 0));
  return img;
}

std::vector<std::string> Rows(const QImage& img) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.height(); ++y) {
    std::string r;
    for (int x = 0; x < img.width(); ++x) r += static_cast<char>(qRed(img.pixel(x, y)));
    rows.push_back(r);
  }
  return rows;
}
}  // namespace

TEST(ImageOrientation, AllEightCodes) {
  using R = std::vector<std::string>;
  // What each code turns "abc/def" into (turns clockwise).
  const struct {
    int code;
    R rows;
  } cases[] = {
      {1, {"abc", "def"}},        {2, {"cba", "fed"}},        {3, {"fed", "cba"}},        {4, {"def", "abc"}},
      {5, {"fc", "eb", "da"}},    {6, {"da", "eb", "fc"}},    {7, {"ad", "be", "cf"}},    {8, {"cf", "be", "ad"}},
      {0, {"abc", "def"}},        {9, {"abc", "def"}},        {-1, {"abc", "def"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rows(tav::ApplyOrientation(Fixture(), c.code)), c.rows) << c.code;
  EXPECT_TRUE(tav::ApplyOrientation(QImage(), 6).isNull());
}

TEST(ImageOrientation, ThumbnailScalingAveragesAreas) {
  // A one-pixel checkerboard shrunk by 2 must come out mid-grey; point sampling would give
  // pure black or white.
  QImage board(8, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) board.setPixel(x, y, ((x + y) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const QImage half = tav::ScaleThumbnail(board, 4, 4);
  ASSERT_EQ(half.size(), QSize(4, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(qGray(half.pixel(x, y)), 128, 12) << x << "," << y;
  // The same from a 1-bit picture, and a two-colour palette keeps its colour.
  QImage mono(8, 8, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) mono.setPixel(x, y, (x + y) & 1);
  const QImage monoHalf = tav::ScaleThumbnail(mono, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(qGray(monoHalf.pixel(x, y)), 128, 12) << x << "," << y;
  mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  mono.fill(0);
  EXPECT_EQ(tav::ScaleThumbnail(mono, 4, 4).pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_TRUE(tav::ScaleThumbnail(board, 0, 4).isNull());
  EXPECT_TRUE(tav::ScaleThumbnail(QImage(), 4, 4).isNull());
}
