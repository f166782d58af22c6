#include "app/strip_geometry.h"

#include <gtest/gtest.h>

TEST(StripGeometry, FramesFollowTheStripHeight) {
  // device: the box at a display's pixel ratio, in device pixels (rounded up).
  struct Case {
    int strip, frame, width;
    QSize box;
    double ratio;
    QSize device;
  } cases[] = {
      {108, 78, 104, {98, 64}, 2, {196, 128}},      // the default strip
      {108, 78, 104, {98, 64}, 1, {98, 64}},
      {330, 300, 400, {394, 286}, 1.5, {591, 429}},
      {109, 79, 105, {99, 65}, 1.25, {124, 82}},    // 4:3 truncated; fractions round up
      {35, 5, 6, {1, 1}, 2, {2, 2}},                // no room for a picture: the box stays 1 x 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripGeometry::FrameHeight(c.strip), c.frame) << c.strip;
    EXPECT_EQ(StripGeometry::FrameWidth(c.frame), c.width) << c.strip;
    EXPECT_EQ(StripGeometry::PictureBox(c.frame), c.box) << c.strip;
    EXPECT_EQ(StripGeometry::DevicePictureBox(c.frame, c.ratio), c.device) << c.strip << " at " << c.ratio;
  }
}
