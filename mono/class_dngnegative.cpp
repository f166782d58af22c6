/*
 * The library negative on top of its base: a factory that builds and initialises it, a colour spec
 * made once that also fills the camera white, and copy or move steps between stage 1, stage 2 and
 * the three interpolated planes. The red and blue mix reads green, red and blue and writes stage 1
 * in place, with either fixed weights or weights that ramp along rows or columns.
 */
#include "mono/class_dngnegative.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dng/shared/lens_distortion.h"
#include "mono/plane_access.h"
#include "mono/red_blue_mix.h"
#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/stage/dng_linearization_info.h"

namespace {

// Throws a program error instead of copying from a null source, so every transfer with a missing
// source fails the same way.
std::unique_ptr<dng_image> CopyOf(const dng_image* source) {
  if (!source) ThrowProgramError("transfer from a missing image");
  return CopyImage(*source);
}

// Copies the source and hands the copy to the dng_negative setter named by the member pointer, so
// one helper serves stage 1 and stage 2.
void SetStage(dng_negative& negative, const dng_image* source, void (dng_negative::*set)(AutoPtr<dng_image>&)) {
  AutoPtr<dng_image> copy(CopyOf(source).release());
  (negative.*set)(copy);
}

// NaN and non-positive levels give 0, levels at or above 65535 give 65535, and the rest are
// truncated: 1023.7 gives 1023.
int32_t TruncLevel(real64 v) {
  if (!(v > 0.0)) return 0;
  return v >= 65535.0 ? 65535 : static_cast<int32_t>(v);
}

// Weights of the graduated mode at one step along its direction, limited to [0, 1].
struct GraduatedRamp {
  float red = 0.0f, blue = 0.0f, stepRed = 0.0f, stepBlue = 0.0f;
  float RedAt(int i) const { return std::clamp(red + stepRed * static_cast<float>(i), 0.0f, 1.0f); }
  float BlueAt(int i) const { return std::clamp(blue + stepBlue * static_cast<float>(i), 0.0f, 1.0f); }
};

}  // namespace

dng_negative* DNGNegative::Make(dng_host& host) {
  // Allocated without throwing so that a failed allocation reports through ThrowMemoryFull; if
  // Initialize throws, the half-built negative is deleted before the exception goes on.
  DNGNegative* negative = new (std::nothrow) DNGNegative(host);
  if (!negative) ThrowMemoryFull("negative");
  try {
    negative->Initialize();
  } catch (...) {
    delete negative;
    throw;
  }
  return negative;
}

DNGNegative::~DNGNegative() = default;

void DNGNegative::CreateSpec() {
  if (fColorSpec) return;
  const dng_camera_profile* profile = ProfileByID(dng_camera_profile_id());
  fColorSpec = std::make_unique<dng_color_spec>(*this, profile);
  dng_xy_coord white = D55_xy_coord();
  // Both xy coordinates must be positive to be used; otherwise the camera neutral, when present,
  // is turned into xy, and with neither the D55 default stays.
  if (CameraWhiteXY().x > 0.0 && CameraWhiteXY().y > 0.0) {
    white = CameraWhiteXY();
  } else if (HasCameraNeutral()) {
    white = fColorSpec->NeutralToXY(CameraNeutral());
  }
  fColorSpec->SetWhiteXY(white);
  const dng_vector& w = fColorSpec->CameraWhite();
  // A one-channel spec has one entry; the missing ones count as 1.
  auto entry = [&w](uint32 i) { return i < w.Count() ? static_cast<float>(w[i]) : 1.0f; };
  // With a one-channel spec, R takes the single entry and G and B stay 1.
  CameraWhiteR = entry(0);
  CameraWhiteG = entry(1);
  CameraWhiteB = entry(2);
}

void DNGNegative::TransferGreenFilteredToStage1() { SetStage(*this, GreenPlane.get(), &dng_negative::SetStage1Image); }
void DNGNegative::TransferRedFilteredToStage1() { SetStage(*this, RedPlane.get(), &dng_negative::SetStage1Image); }
void DNGNegative::TransferBlueFilteredToStage1() { SetStage(*this, BluePlane.get(), &dng_negative::SetStage1Image); }
void DNGNegative::TransferTempToStage1(const dng_image& image) { SetStage(*this, &image, &dng_negative::SetStage1Image); }
void DNGNegative::TransferImageToStage2(const dng_image& image) { SetStage(*this, &image, &dng_negative::SetStage2Image); }
void DNGNegative::TransferStage2ToStage1() { SetStage(*this, Stage2Image(), &dng_negative::SetStage1Image); }
void DNGNegative::TransferTempToGreen(const dng_image& image) { GreenPlane = CopyOf(&image); }
void DNGNegative::TransferTempToRed(const dng_image& image) { RedPlane = CopyOf(&image); }
void DNGNegative::TransferTempToBlue(const dng_image& image) { BluePlane = CopyOf(&image); }
void DNGNegative::TransferStage1ToGreen() { GreenPlane = CopyOf(Stage1Image()); }

void DNGNegative::SetStage1(std::unique_ptr<dng_image> image) {
  // Ownership passes from the unique_ptr to the AutoPtr the setter takes; no copy is made here.
  AutoPtr<dng_image> owned(image.release());
  SetStage1Image(owned);
}

void DNGNegative::MoveGreenToStage1() {
  if (!GreenPlane) ThrowProgramError("no green plane");
  // The mosaic goes first, so that the two never take memory together.
  ClearStage1Image();
  SetStage1(std::move(GreenPlane));
}

void DNGNegative::Clean() {
  GreenPlane.reset();
  BluePlane.reset();
  RedPlane.reset();
  ClearStage1Image();
  ClearStage2Image();
  ClearStage3Image();
}

bool DNGNegative::ReadSonyLensDistort() { return ::ReadSonyLensDistort(Metadata(), SonyLensDistort); }

bool DNGNegative::ReadFujiRFLensDistort() { return ::ReadFujiRFLensDistort(Metadata(), FujiLensDistort); }

void DNGNegative::CreateMixWithRedAndBlueAndHR(int columnOffset, int rowOffset, double red, double blue, double hr,
                                               bool graduated, int direction, int bandPercent, bool /*wholeImage*/,
                                               bool /*resetCounts*/) {
  dng_image* stage1 = Stage1Image();
  if (!stage1 || !RedPlane || !BluePlane) ThrowProgramError("mix without the interpolated planes");
  // When the green plane is absent, as after MoveGreenToStage1, stage 1 serves as green and is
  // also the output.
  dng_image& green = GreenPlane ? *GreenPlane : *stage1;
  const dng_rect bounds = stage1->Bounds();
  // Every input must match stage 1 in bounds and be one 16-bit plane, since the views below index
  // all four with the same row and column.
  for (const dng_image* p : {&green, static_cast<dng_image*>(RedPlane.get()), static_cast<dng_image*>(BluePlane.get())})
    if (p->Bounds() != bounds || p->Planes() != 1 || p->PixelType() != ttShort)
      ThrowProgramError("mix planes differ from stage 1");
  if (stage1->Planes() != 1 || stage1->PixelType() != ttShort) ThrowProgramError("mix needs a 16-bit stage 1");

  NeedLinearizationInfo();
  const dng_linearization_info& info = *GetLinearizationInfo();
  MixWeights w;
  w.black = TruncLevel(info.MaxBlackLevel(0));
  w.white = TruncLevel(info.fWhiteLevel[0]);
  // Example: a white level of 16384 gives 16383; a black above the white is pulled down to it.
  if (w.white == 16384) w.white = 16383;
  if (w.black > w.white) w.black = w.white;
  w.red = static_cast<float>(red / 20.0);
  w.blue = static_cast<float>(blue / 20.0);
  w.hr = static_cast<float>(hr / 100.0);

  // The highlight table is rebuilt for this hr before each mix, with exponent 3.6 - hr / 62.5, so
  // hr 50 gives 2.8. The 12-bit flag is tested first and wins when both flags are set.
  BuildHRTable(static_cast<float>(hr / 6.25));
  const std::vector<float>* table = &HRTable14;
  w.tableScale = 16383.0f;
  if (Is12Bit) {
    table = &HRTable12;
    w.tableScale = 4095.0f;
  } else if (Is16Bit) {
    table = &HRTable16;
    w.tableScale = 65535.0f;
  }
  w.table = table->empty() ? nullptr : table->data();
  w.tableCount = table->size();

  dng_const_tile_buffer gb(green, bounds), rb(*RedPlane, bounds), bb(*BluePlane, bounds);
  dng_dirty_tile_buffer ob(*stage1, bounds);
  const auto g = ConstPlaneView<uint16_t>(gb, 0), R = ConstPlaneView<uint16_t>(rb, 0),
             B = ConstPlaneView<uint16_t>(bb, 0);
  const auto out = PlaneView<uint16_t>(ob, 0);
  if (!graduated) {
    MixRedAndBlue(g, R, B, out, w);
    return;
  }

  // Graduated: the direction refers to the image as displayed.
  const uint32 turn = Metadata().BaseOrientation().GetAdobe();
  // Adobe orientation codes 3 and 1 remap the direction by table so the fade follows the displayed
  // image; direction & 3 keeps the index in 0..3. Under code 3, direction 0 becomes 3; other codes
  // leave it unchanged.
  if (turn == 3) {
    static const int kCounterClockwise[4] = {3, 2, 0, 1};
    direction = kCounterClockwise[direction & 3];
  } else if (turn == 1) {
    static const int kClockwise[4] = {2, 3, 1, 0};
    direction = kClockwise[direction & 3];
  }
  const bool alongRows = direction == 0 || direction == 1;
  const int percent = std::max(bandPercent, 1);
  // The band is computed in integers before the cast: crop height 1000 at 20 percent gives 200. A
  // percent below 1 counts as 1, and a band of 0 uses length 1 so the steps never divide by zero.
  const float band = static_cast<float>((alongRows ? GraduatedCropHeight : GraduatedCropWidth) * percent / 100);
  const float length = band > 0.0f ? band : 1.0f;
  GraduatedRamp ramp;
  const float sr = w.red / length, sb = w.blue / length;
  const int offset = alongRows ? rowOffset : columnOffset;
  const int crop = alongRows ? GraduatedCropHeight : GraduatedCropWidth;
  // Directions 0 and 2 start at full weight and fall: crop 1000, band 200, red weight 0.5 and
  // offset 0 give 0.5 at row 0, 0.25 at row 100 and 0 from row 200 on. The offset shifts the ramp
  // by that many steps.
  if (direction == 0 || direction == 2) {
    ramp = {w.red - static_cast<float>(offset) * sr, w.blue - static_cast<float>(offset) * sb, -sr, -sb};
  } else {
    // Directions 1 and 3 rise instead: with the same numbers start is -801, so the weight is 0 at
    // row 801 and reaches 0.495 at row 999.
    const float start = -(static_cast<float>(crop) - band + 1.0f) + static_cast<float>(offset);
    ramp = {start * sr, start * sb, sr, sb};
  }
  for (int32 r = 0; r < out.Height(); ++r) {
    for (int32 c = 0; c < out.Width(); ++c) {
      MixWeights at = w;
      const int i = static_cast<int>(alongRows ? r : c);
      at.red = ramp.RedAt(i);
      at.blue = ramp.BlueAt(i);
      out(r, c) = MixSample(g(r, c), R(r, c), B(r, c), at);
    }
  }
}
