#include "dng/class_bitmapthread.h"

#include <gtest/gtest.h>

#include <memory>

#include "sdk/base/dng_memory.h"
#include "sdk/colour/dng_1d_function.h"
#include "sdk/image/dng_simple_image.h"

namespace {

BitmapShowingState IdentityState(bool mono) {
  static const dng_1d_identity id;
  BitmapShowingState st;
  st.exposureRamp.Initialize(id);
  st.toneCurve.Initialize(id);
  st.encodeGamma.Initialize(id);
  st.linearization.Build(LinearizationSource{});
  st.monochrome = mono;
  return st;
}

// Stage 3 whose plane p at (r, c) holds 257 * (10 * r + c + 50 * p): bytes read back as the value.
std::unique_ptr<dng_simple_image> Stage3(int h, int w, dng_memory_allocator& alloc) {
  auto holder = std::make_unique<dng_simple_image>(dng_rect(h, w), 3, ttShort, alloc);
  dng_simple_image& img = *holder;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int p = 0; p < 3; ++p)
        *img.Buffer().DirtyPixel_uint16(r, c, p) = static_cast<uint16_t>(257 * ((10 * r + c + 50 * p) % 256));
  return holder;
}

TEST(BuildBitmap, CropCutToMultiplesOfFourAndMapped) {
  dng_memory_allocator alloc;
  auto img = Stage3(14, 16, alloc);
  BitmapShowingState st = IdentityState(true);
  TBitmap bmp;
  // A 10 x 11 crop at (2, 3): the bitmap is 8 x 8 and its last crop rows and columns are dropped.
  BuildBitmap(img->Buffer(), dng_rect(2, 3, 13, 13), st, bmp);
  ASSERT_EQ(bmp.Width(), 8);
  ASSERT_EQ(bmp.Height(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = bmp.ScanLine(y) + 3 * x;
      const int v = (10 * (y + 2) + x + 3) % 256;
      ASSERT_EQ(p[0], v) << y << "," << x;
      ASSERT_EQ(p[1], v);
      ASSERT_EQ(p[2], v);
    }
}

TEST(BuildBitmap, WorkerCountDoesNotChangePixels) {
  dng_memory_allocator alloc;
  auto img = Stage3(37, 45, alloc);
  BitmapShowingState st = IdentityState(false);
  TBitmap one, ten;
  BuildBitmap(img->Buffer(), img->Bounds(), st, one, 1);
  BuildBitmap(img->Buffer(), img->Bounds(), st, ten, 10);
  EXPECT_EQ(one.Width(), 44);
  EXPECT_EQ(one.Height(), 36);
  EXPECT_TRUE(one == ten);
}

TEST(BuildBitmap, TinyCropGivesEmptyBitmap) {
  dng_memory_allocator alloc;
  auto img = Stage3(8, 8, alloc);
  BitmapShowingState st = IdentityState(false);
  TBitmap bmp(5, 5);
  BuildBitmap(img->Buffer(), dng_rect(0, 0, 3, 8), st, bmp);
  EXPECT_TRUE(bmp.Empty());
  BuildBitmap(img->Buffer(), dng_rect(0, 0, 8, 2), st, bmp);
  EXPECT_TRUE(bmp.Empty());
}

}  // namespace
