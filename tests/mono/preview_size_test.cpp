// The preview's size: 640 pixels on the long side of the default crop in square pixels.
#include <gtest/gtest.h>

#include <memory>

#include "dng/shared/class_sblmrender.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"

namespace {

struct SizeCase {
  uint32 cropH, cropV, scaleH, scaleV;
  int32 width, height;
};

class PreviewSize : public ::testing::TestWithParam<SizeCase> {};

// The crop is scaled to square pixels first: 3000 x 4000 with scale 2 x 1 is 6000 x 4000, so 640 x
// 427 (640 * 4000 / 6000 = 426.67, rounded). The short side stays at least 1, as in 100000 x 1,
// and a zero crop gives 1 x 640.
TEST_P(PreviewSize, FollowsTheCropsAspect) {
  const SizeCase& c = GetParam();
  dng_host host;
  std::unique_ptr<dng_negative> negative(dng_negative::Make(host));
  // Horizontal size first, then vertical.
  negative->SetDefaultCropSize(c.cropH, c.cropV);
  negative->SetDefaultScale(dng_urational(c.scaleH, 1), dng_urational(c.scaleV, 1));
  const dng_point size = SBLMRender::ThumbnailSizeForDLL(*negative);
  EXPECT_EQ(size.h, c.width);
  EXPECT_EQ(size.v, c.height);
}

INSTANTIATE_TEST_SUITE_P(Mono, PreviewSize,
                         ::testing::Values(SizeCase{6000, 4000, 1, 1, 640, 427}, SizeCase{4000, 6000, 1, 1, 427, 640},
                                           SizeCase{3000, 4000, 2, 1, 640, 427}, SizeCase{640, 640, 1, 1, 640, 640},
                                           SizeCase{100000, 1, 1, 1, 640, 1}, SizeCase{1, 100000, 1, 1, 1, 640},
                                           SizeCase{0, 0, 1, 1, 1, 640}));

}  // namespace
