/*
 * Checks dng_render end to end on small synthetic negatives: the default settings, the choice of
 * default white, the tone and gamma path of a one-channel ramp, neutral greys, gray output and
 * output size, the BGR task path, 16-bit against 8-bit output, and refusal of a colour negative
 * that has no profile. The RenderTest fixture puts a horizontal ramp into the negative's stage 3
 * image. Each test then either calls dng_render::Render or runs a dng_render_task directly through
 * host.PerformAreaTask. Out reads 8-bit or 16-bit results, so one helper serves both output pixel
 * types.
 */
#include "sdk/render/dng_render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_function_exposure.h"
#include "sdk/colour/dng_gamma_encode.h"
#include "sdk/colour/dng_light_source.h"
#include "sdk/colour/dng_color_spec.h"
#include "sdk/colour/dng_tone_curve_acr3_default.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/render/dng_render_task.h"
#include "tests/sdk/colour_fixtures.h"

namespace {

// Builds a profile with two illuminant matrices from the shared colour fixtures; every colour test
// adds one, because a three-channel negative without a profile is refused.
AutoPtr<dng_camera_profile> CameraProfile() {
  AutoPtr<dng_camera_profile> p(new dng_camera_profile);
  colourtest::SetTwoIlluminantMatrices(*p, false);
  return p;
}

// Writable 16-bit sample of a dng_simple_image; the buffer call takes row, column, plane, while
// this helper takes the plane first. Use it only on ttShort images.
uint16& At(dng_image& image, uint32 plane, int32 row, int32 col) {
  return *static_cast<dng_simple_image&>(image).Buffer().DirtyPixel_uint16(row, col, plane);
}
// Reads one output sample as either an 8-bit or a 16-bit code, chosen by the image's pixel type.
uint32 Out(const dng_image& image, uint32 plane, int32 row, int32 col) {
  const auto& b = static_cast<const dng_simple_image&>(image).Buffer();
  return image.PixelType() == ttByte ? *b.ConstPixel_uint8(row, col, plane) : *b.ConstPixel_uint16(row, col, plane);
}

class RenderTest : public ::testing::Test {
 protected:
  dng_host host;
  AutoPtr<dng_negative> negative{dng_negative::Make(host)};

  // A stage 3 of the given planes whose column c holds c / (width - 1) of full scale in every plane,
  // each plane scaled by its factor.
  void MakeStage3(uint32 planes, uint32 width, uint32 height, const double* factors = nullptr) {
    // Needs width above 1, since it divides by width - 1. Example: width 8 gives code 0 in column
    // 0 and 65535 in column 7; a factor of 0.5 makes column 7 lround(32767.5) = 32768. A second
    // call replaces the stage 3 image and its size.
    AutoPtr<dng_image> image(host.Make_dng_image(dng_rect(height, width), planes, ttShort));
    for (uint32 p = 0; p < planes; p++)
      for (uint32 r = 0; r < height; r++)
        for (uint32 c = 0; c < width; c++)
          At(*image, p, r, c) = (uint16)std::lround(65535.0 * c / (width - 1) * (factors ? factors[p] : 1.0));
    negative->SetStage3Image(image);
    negative->SetColorChannels(planes);
    negative->SetDefaultCropSize(width, height);
  }
};

}  // namespace

// The defaults are read before any setter is called; then the setters are checked to take effect.
TEST_F(RenderTest, DefaultsAndSetters) {
  MakeStage3(1, 8, 2);
  dng_render render(host, *negative);
  EXPECT_EQ(render.WhiteXY(), PCStoXY());
  EXPECT_EQ(render.Exposure(), 0.0);
  EXPECT_EQ(render.Shadows(), 5.0);
  EXPECT_EQ(&render.ToneCurve(), &dng_tone_curve_acr3_default::Get());
  EXPECT_EQ(&render.FinalSpace(), &dng_space_sRGB::Get());
  EXPECT_EQ(render.FinalPixelType(), (uint32)ttByte);
  EXPECT_EQ(render.MaximumSize(), 0u);
  render.SetFinalSpace(dng_space_AdobeRGB::Get());
  render.SetFinalPixelType(ttShort);
  render.SetMaximumSize(640);
  render.SetExposure(-1);
  EXPECT_EQ(&render.FinalSpace(), &dng_space_AdobeRGB::Get());
  EXPECT_EQ(render.FinalPixelType(), (uint32)ttShort);
  EXPECT_EQ(render.MaximumSize(), 640u);
  // Only 8-bit and 16-bit outputs are accepted; asking for float output throws.
  EXPECT_THROW(render.SetFinalPixelType(ttFloat), dng_exception);
}

// With neither a neutral nor an XY white set, D55 is used; an XY white overrides that, and a
// camera neutral set later wins over the XY white.
TEST_F(RenderTest, DefaultWhiteComesFromNeutralThenXYThenD55) {
  MakeStage3(3, 8, 2);
  AutoPtr<dng_camera_profile> p = CameraProfile();
  negative->AddProfile(p);
  EXPECT_EQ(dng_render::DefaultWhite(*negative), D55_xy_coord());
  negative->SetCameraWhiteXY(D65_xy_coord());
  EXPECT_EQ(dng_render::DefaultWhite(*negative), D65_xy_coord());
  // The camera white of D50 as the neutral gives D50 back.
  dng_color_spec spec(*negative, negative->ProfileByID(dng_camera_profile_id()));
  spec.SetWhiteXY(D50_xy_coord());
  negative->SetCameraNeutral(spec.CameraWhite());
  const dng_xy_coord w = dng_render::DefaultWhite(*negative);
  EXPECT_NEAR(w.x, D50_xy_coord().x, 1e-6);
  EXPECT_NEAR(w.y, D50_xy_coord().y, 1e-6);
}

TEST_F(RenderTest, OneChannelGivesThreeEqualPlanesThroughRampToneAndGamma) {
  const uint32 width = 101;
  MakeStage3(1, width, 3);
  negative->SetBaselineExposure(dng_srational(1, 2));
  dng_render render(host, *negative);
  AutoPtr<dng_image> out(render.Render());
  ASSERT_EQ(out->Planes(), 3u);
  ASSERT_EQ(out->Width(), width);
  ASSERT_EQ(out->Height(), 3u);

  // Baseline exposure +0.5: the white point moves to 2^-0.5; black is 5 / 1000.
  const dng_function_exposure_ramp ramp(1 / std::sqrt(2.0), 0.005, 0.005);
  uint32 last = 0;
  for (uint32 c = 0; c < width; c++) {
    const uint32 v = Out(*out, 0, 1, c);
    EXPECT_EQ(Out(*out, 1, 1, c), v);
    EXPECT_EQ(Out(*out, 2, 1, c), v);
    // Output must never fall from one column to the next, because the input ramp only rises.
    EXPECT_GE(v, last);
    last = v;
    const double x = c / double(width - 1);
    const double expected =
        dng_function_GammaEncode_sRGB::Get().Evaluate(dng_tone_curve_acr3_default::Get().Evaluate(ramp.Evaluate(x)));
    EXPECT_NEAR(v, expected * 255, 0.75) << c;
  }
  // Column 0 is zero input and stays 0; the last column is full scale, above the white point of
  // about 0.707, so it clips to 255.
  EXPECT_EQ(Out(*out, 0, 0, 0), 0u);
  EXPECT_EQ(Out(*out, 0, 0, width - 1), 255u);
}

TEST_F(RenderTest, NeutralStaysNeutralAndClippedWhiteIsWhite) {
  // Stage 3 holds the camera white scaled: every column is a gray in the render's white.
  MakeStage3(3, 8, 2);
  AutoPtr<dng_camera_profile> p = CameraProfile();
  negative->AddProfile(p);
  // For each white, stage 3 is rebuilt from that white's camera neutral, so every column is a grey
  // of rising brightness under that white.
  for (const dng_xy_coord& white : {D65_xy_coord(), StdA_xy_coord(), dng_xy_coord(0.36, 0.37)}) {
    dng_color_spec spec(*negative, negative->ProfileByID(dng_camera_profile_id()));
    spec.SetWhiteXY(white);
    const double f[3] = {spec.CameraWhite()[0], spec.CameraWhite()[1], spec.CameraWhite()[2]};
    MakeStage3(3, 64, 2, f);
    for (const dng_color_space* space : {&dng_space_sRGB::Get(), &dng_space_ProPhoto::Get()}) {
      dng_render render(host, *negative);
      render.SetWhiteXY(white);
      render.SetFinalSpace(*space);
      render.SetFinalPixelType(ttShort);
      AutoPtr<dng_image> out(render.Render());
      for (uint32 c = 0; c < 64; c += 7) {
        const double r = Out(*out, 0, 0, c), g = Out(*out, 1, 0, c), b = Out(*out, 2, 0, c);
        // A tolerance of 40 in 16-bit codes is about 0.16 of an 8-bit code.
        EXPECT_NEAR(r, g, 40) << c;  // 16-bit codes: float matrices and tables, well under 1 in 8 bits
        EXPECT_NEAR(b, g, 40) << c;
      }
      // Column 63 holds the full camera white, so the green output must be near 65535.
      EXPECT_GE(Out(*out, 1, 0, 63), 65500u);
    }
  }
}

TEST_F(RenderTest, GrayFinalSpaceAndSizes) {
  MakeStage3(3, 100, 50);
  AutoPtr<dng_camera_profile> p = CameraProfile();
  negative->AddProfile(p);
  dng_render render(host, *negative);
  render.SetFinalSpace(dng_space_GrayGamma22::Get());
  // A maximum size of 40 limits the longer side: 100x50 becomes 40x20, keeping the aspect ratio.
  render.SetMaximumSize(40);
  AutoPtr<dng_image> gray(render.Render());
  EXPECT_EQ(gray->Planes(), 1u);
  EXPECT_EQ(gray->Width(), 40u);
  EXPECT_EQ(gray->Height(), 20u);

  // A gray render into three planes repeats the gray.
  AutoPtr<dng_image> three(host.Make_dng_image(dng_rect(50, 100), 3, ttByte));
  // Running the task directly into a three-plane image shows that the single gray plane is
  // repeated in all three planes.
  dng_render_task task(*negative->Stage3Image(), *three, *negative, render, dng_point(0, 0));
  host.PerformAreaTask(task, three->Bounds());
  for (uint32 c = 0; c < 100; c += 9) {
    EXPECT_EQ(Out(*three, 0, 3, c), Out(*three, 1, 3, c));
    EXPECT_EQ(Out(*three, 2, 3, c), Out(*three, 1, 3, c));
  }

  // Non-square pixels are stretched, not squeezed.
  negative->SetDefaultScale(dng_urational(2, 1), dng_urational(1, 1));
  dng_render wide(host, *negative);
  AutoPtr<dng_image> stretched(wide.Render());
  EXPECT_EQ(stretched->Width(), 200u);
  EXPECT_EQ(stretched->Height(), 50u);
}

namespace {
// Exposes the task's protected tone switch and BGR path; the bgr flag picks, for each area,
// between ProcessAreaBGR and the normal RGB processing.
class BGRTask : public dng_render_task {
 public:
  using dng_render_task::dng_render_task;
  void SetToneCurveBGR(bool on) { fApplyToneCurveBGR = on; }
  bool bgr = false;
  void ProcessArea(uint32 t, dng_pixel_buffer& s, dng_pixel_buffer& d) override {
    if (bgr)
      ProcessAreaBGR(t, s, d);
    else
      dng_render_task::ProcessArea(t, s, d);
  }
};
}  // namespace

TEST_F(RenderTest, BgrOrderAndItsToneSwitch) {
  const double f[3] = {0.9, 0.5, 0.2};
  MakeStage3(3, 32, 2, f);
  AutoPtr<dng_camera_profile> p = CameraProfile();
  negative->AddProfile(p);
  dng_render render(host, *negative);
  auto run = [&](bool bgr, bool tone) {
    AutoPtr<dng_image> out(host.Make_dng_image(dng_rect(2, 32), 3, ttByte));
    BGRTask task(*negative->Stage3Image(), *out, *negative, render, dng_point(0, 0));
    task.bgr = bgr;
    task.SetToneCurveBGR(tone);
    host.PerformAreaTask(task, out->Bounds());
    return out;
  };
  // Three renders of the same input: normal RGB, BGR with the tone curve, and BGR with the tone
  // curve off.
  AutoPtr<dng_image> rgb = run(false, true), bgr = run(true, true), flat = run(true, false);
  bool differs = false;
  for (uint32 c = 0; c < 32; c++) {
    // BGR must hold the same values as RGB with the planes reversed: plane 2 - pl of BGR equals
    // plane pl of RGB.
    for (uint32 pl = 0; pl < 3; pl++) EXPECT_EQ(Out(*bgr, 2 - pl, 1, c), Out(*rgb, pl, 1, c)) << c;
    differs = differs || Out(*flat, 1, 1, c) != Out(*bgr, 1, 1, c);
  }
  // At least one column must change when the tone curve is off, which shows that the switch has an
  // effect.
  EXPECT_TRUE(differs);
}

TEST_F(RenderTest, SixteenBitMatchesEightBit) {
  const double f[3] = {0.7, 0.9, 0.4};
  MakeStage3(3, 50, 2, f);
  AutoPtr<dng_camera_profile> p = CameraProfile();
  negative->AddProfile(p);
  dng_render r8(host, *negative), r16(host, *negative);
  r16.SetFinalPixelType(ttShort);
  AutoPtr<dng_image> a(r8.Render()), b(r16.Render());
  ASSERT_EQ(b->PixelType(), (uint32)ttShort);
  for (uint32 pl = 0; pl < 3; pl++)
    for (uint32 c = 0; c < 50; c++) EXPECT_NEAR(Out(*a, pl, 0, c), Out(*b, pl, 0, c) / 257.0, 0.51);
}

// A three-channel negative with no profile must raise dng_error_bad_format; if Render returns
// instead, the test fails.
TEST_F(RenderTest, ColourNegativeWithoutProfileIsRefused) {
  MakeStage3(3, 8, 2);
  dng_render render(host, *negative);
  try {
    AutoPtr<dng_image> out(render.Render());
    ADD_FAILURE() << "rendered";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
  }
}
