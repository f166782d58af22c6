#include "platform/gui/image_orientation.h"

#include <gtest/gtest.h>

// The eight orientations have their table with the strip's readers (tests/app/orientation_test.cpp).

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
