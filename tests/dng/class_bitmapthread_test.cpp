/*
 * Checks BuildBitmap, which turns a 16-bit stage 3 buffer into an 8-bit, three-byte-per-pixel
 * TBitmap through a BitmapShowingState. Identity curves and a synthetic image make every expected
 * byte computable from its position, so crop placement, the cut to multiples of four, the
 * monochrome copy, the empty result and independence from the worker count can each be checked. A
 * parameterised test then renders real samples through DNGConvert::Open and compares them byte for
 * byte with PerPixelRender. PerPixelRender repeats the same pipeline but runs TransformPixel pixel
 * by pixel on one thread before orienting.
 */
#include "dng/class_bitmapthread.h"

#include <gtest/gtest.h>

#include <memory>

#include "dng/class_dngconvert.h"
#include "dng/class_sblm_negative.h"
#include "dng/render_divisor.h"
#include "platform/core/tbitmap_transform.h"
#include "sdk/base/dng_memory.h"
#include "sdk/colour/dng_1d_function.h"
#include "sdk/image/dng_simple_image.h"
#include "tests/common/testdata.h"
#include "tests/sdk/sample_negative.h"

namespace {

// Builds a showing state whose exposure ramp, tone curve and encode gamma are identity functions
// and whose linearization comes from a default source, so the expected bytes below come straight
// from the stage 3 values; mono selects the one-plane path.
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
  // The image is r rows by c columns with three uint16 planes. Multiplying by 257 puts the same
  // byte in both halves: for r 2, c 3, p 0, the value 23 is stored as 5911.
  auto holder = std::make_unique<dng_simple_image>(dng_rect(h, w), 3, ttShort, alloc);
  dng_simple_image& img = *holder;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      for (int p = 0; p < 3; ++p)
        *img.Buffer().DirtyPixel_uint16(r, c, p) = static_cast<uint16_t>(257 * ((10 * r + c + 50 * p) % 256));
  // Returned as unique_ptr so the test can reach both Buffer() and Bounds() while the allocator
  // passed in outlives it.
  return holder;
}

TEST(BuildBitmap, CropCutToMultiplesOfFourAndMapped) {
  dng_memory_allocator alloc;
  auto img = Stage3(14, 16, alloc);
  BitmapShowingState st = IdentityState(true);
  TBitmap bmp;
  // A 10 x 11 crop at (2, 3): the bitmap is 8 x 8 and its last crop rows and columns are dropped.
  BuildBitmap(img->Buffer(), dng_rect(2, 3, 13, 13), st, bmp);
  // A crop of 11 rows by 10 columns rounds down to multiples of four, giving 8 by 8; the last 3
  // rows and 2 columns are not rendered.
  ASSERT_EQ(bmp.Width(), 8);
  ASSERT_EQ(bmp.Height(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = bmp.ScanLine(y) + 3 * x;
      // Bitmap (y, x) reads stage 3 at (y + 2, x + 3), the crop's top-left offset. In monochrome
      // only plane 0 is read and copied into all three bytes, so every byte must equal plane 0's
      // value.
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
  // The optional last argument is the worker count; 37 by 45 is not a multiple of four in either
  // direction, so the rows split across ten workers include a rounded edge.
  BuildBitmap(img->Buffer(), img->Bounds(), st, one, 1);
  BuildBitmap(img->Buffer(), img->Bounds(), st, ten, 10);
  EXPECT_EQ(one.Width(), 44);
  EXPECT_EQ(one.Height(), 36);
  // 45 columns become 44 and 37 rows become 36; the single-worker and ten-worker bitmaps must be
  // identical, pixels included.
  EXPECT_TRUE(one == ten);
}

TEST(BuildBitmap, TinyCropGivesEmptyBitmap) {
  dng_memory_allocator alloc;
  auto img = Stage3(8, 8, alloc);
  BitmapShowingState st = IdentityState(false);
  // Starts as 5 by 5 so the test shows that BuildBitmap replaces earlier contents rather than
  // leaving them.
  TBitmap bmp(5, 5);
  // Three rows round down to zero rows, and below two columns round down to zero columns; either
  // zero dimension gives an empty bitmap.
  BuildBitmap(img->Buffer(), dng_rect(0, 0, 3, 8), st, bmp);
  EXPECT_TRUE(bmp.Empty());
  BuildBitmap(img->Buffer(), dng_rect(0, 0, 8, 2), st, bmp);
  EXPECT_TRUE(bmp.Empty());
}

// The render of a sample as Open builds it, but with the bitmap made by a single-threaded loop of
// the per-pixel transform and then oriented: the reference for the run path on ten workers.
TBitmap PerPixelRender(const std::string& relative, int sizeCode, int outputSpace) {
  dng_memory_allocator allocator;
  // Opens the sample with the SBLM host and negative factory, then runs the stage 1 read, metadata
  // sync, stage 2, final image and optional warp in the same order as Open.
  tavtest::SampleNegativeOn<SBLMHost> sample(relative, false, &allocator, &SBLMNegative::Make);
  dng_host& host = sample.host;
  auto& negative = dynamic_cast<SBLMNegative&>(*sample.negative);
  negative.ReadStage1Image(host, *sample.stream, sample.info);
  negative.Metadata().SynchronizeMetadata();
  const int cropH = static_cast<int>(negative.DefaultCropSizeH().As_real64());
  // The size code and the default crop's horizontal size give the divisor; the host's preferred
  // size is the crop size divided by it.
  const int div = DivisorForSizeCode(sizeCode, cropH);
  host.SetPreferredSize(static_cast<uint32>(cropH / div));
  negative.BuildStage2Image(host);
  negative.BuildFinalImage(host, static_cast<float>(div));
  SupportedCameras cameras;
  const Camera* camera = cameras.GetCameraOnType(
      static_cast<int16_t>(cameras.GetCameraTypeOnCameraModel(TrimModelText(negative.ModelName().Get() ? negative.ModelName().Get() : ""))));
  if (camera && (camera->ApplyDngWarp || camera->MakerDataWarp)) negative.ApplyWarp(host);
  negative.InitializeForBitmapShowing(host, outputSpace);

  const BitmapShowingState& st = negative.ShowingState();
  const dng_pixel_buffer& buffer = dynamic_cast<const dng_simple_image&>(*negative.Stage3Image()).Buffer();
  const dng_rect crop = negative.DefaultCropArea() & buffer.fArea;
  // Uses the same crop as BuildBitmap: the default crop intersected with the buffer's area, with
  // each side rounded down to a multiple of four.
  TBitmap bitmap(static_cast<int>(crop.W()) / 4 * 4, static_cast<int>(crop.H()) / 4 * 4);
  const uint32 planes = st.monochrome ? 1 : 3;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Planes beyond the first stay zero in monochrome, because only st.monochrome's plane count
      // is read from the buffer.
      uint16_t values[3] = {0, 0, 0};
      const int r3 = crop.t + y, c3 = crop.l + x;
      for (uint32 p = 0; p < planes; ++p) values[p] = *buffer.ConstPixel_uint16(r3, c3, p);
      st.TransformPixel(values, r3, c3, bitmap.ScanLine(y) + 3 * x);
    }
  // Orientation is applied last, after all pixels are written, so its width and height swap
  // applies to the finished bitmap.
  OrientBitmap(bitmap, static_cast<int>(negative.ComputeOrientation(negative.Metadata()).GetAdobe()));
  return bitmap;
}

struct SampleRender {
  const char* file;
  int outputSpace;
};

// Each parameter pairs a sample under dng/ with the output space index given to both Open and
// PerPixelRender.
class BitmapOfSample : public ::testing::TestWithParam<SampleRender> {};

TEST_P(BitmapOfSample, OpenGivesThePerPixelBytes) {
  const std::string rel = std::string("dng/") + GetParam().file;
  TAV_REQUIRE_SAMPLE(rel);
  const std::string path = tavtest::TestDataPath(rel);
  DNGConvert convert;
  int32_t divisor = 0;
  // Size code 15 is passed to both paths, so they build the final image at the same divisor.
  const int32_t result = convert.Open(path, 15, GetParam().outputSpace, false, divisor);
  ASSERT_TRUE(result == kOpenRendered || result == kOpenRenderedMonochrome) << result;
  const TBitmap expect = PerPixelRender(rel, 15, GetParam().outputSpace);
  ASSERT_GT(expect.Width(), 0);
  ASSERT_EQ(convert.OutputBitmap.Width(), expect.Width());
  ASSERT_EQ(convert.OutputBitmap.Height(), expect.Height());
  // The size check runs first so that a size mismatch is reported as such before the whole-bitmap
  // equality check.
  EXPECT_TRUE(convert.OutputBitmap == expect);
}

// The 6D's profile has a hue/sat map; the K-1 is a mosaic turned by its orientation; the Q2 MONO
// has one channel; the D850 goes through a linearisation table.
INSTANTIATE_TEST_SUITE_P(Samples, BitmapOfSample,
                         ::testing::Values(SampleRender{"canon-eos6d-acr-lossy-linearraw.dng", 0},
                                           SampleRender{"canon-eos6d-acr-lossy-linearraw.dng", 4},
                                           SampleRender{"pentax-k-1-cfa-uncompressed-orientation8.dng", 1},
                                           SampleRender{"leica-q2-mono-linearraw-ljpeg-tiled.dng", 0},
                                           SampleRender{"nikon-d850-cfa-linearizationtable-ljpeg12.dng", 0}));

}  // namespace
