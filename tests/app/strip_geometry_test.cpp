#include "app/strip_geometry.h"

#include <gtest/gtest.h>

TEST(StripGeometry, FramesFollowTheStripHeight) {
  struct Case {
    int strip, frame, width;
    QSize box;
  } cases[] = {
      {108, 78, 104, {98, 64}},    // the default strip
      {330, 300, 400, {394, 286}},
      {109, 79, 105, {99, 65}},    // 4:3 truncated
      {35, 5, 6, {1, 1}},          // no room for a picture: the box stays 1 x 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripGeometry::FrameHeight(c.strip), c.frame) << c.strip;
    EXPECT_EQ(StripGeometry::FrameWidth(c.frame), c.width) << c.strip;
    EXPECT_EQ(StripGeometry::PictureBox(c.frame), c.box) << c.strip;
  }
}
