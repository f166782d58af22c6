/*
 * Implements the program's render path on top of the DNG layer's negative. BuildFinalImage makes
 * stage 3 from stage 2 in one of two ways: the VNG driver for 2 x 2 colour filter arrays, or an
 * optional bicubic reduction followed by the layer's stage 3 build. ApplyWarp can then replace
 * stage 3 with a rectilinear-warped copy. InitializeForBitmapShowing fills fShowing with the
 * matrices, exposure ramp, tone curve, encode gamma and linearization. The bitmap methods read
 * that state as the last call left it: they pass stage 3's default crop through it into a bitmap
 * and orient the bitmap by the metadata.
 */
#include "dng/class_sblm_negative.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dng/class_bitmapthread.h"
#include "dng/fill_temp.h"
#include "dng/interpolate_acp.h"
#include "dng/interpolate_vng.h"
#include "dng/shared/lens_distortion.h"
#include "platform/core/tbitmap_transform.h"
#include "platform/core/worker_thread.h"
#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_1d_function.h"
#include "sdk/colour/dng_camera_profile.h"
#include "sdk/colour/dng_color_space.h"
#include "sdk/colour/dng_function_exposure.h"
#include "sdk/colour/dng_tone_curve_acr3_default.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/stage/dng_filter_warp.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "sdk/stage/dng_resample.h"

namespace {

// The same worker count goes to filter.Start, RunBands and filter.Finish, so the thread indices
// handed to ProcessOnThread match the slots the filter was started with.
constexpr int kWarpWorkers = 15;
constexpr unsigned kWarpWaitMs = 10000;

// Only an in-memory dng_simple_image exposes its pixel buffer here; any other image kind throws a
// program error.
dng_pixel_buffer& BufferOf(dng_image& image) {
  auto* simple = dynamic_cast<dng_simple_image*>(&image);
  if (!simple) ThrowProgramError("stage image is not held in memory");
  return simple->Buffer();
}

// Casts away const only to reuse the lookup; the buffer goes back to the caller as const.
const dng_pixel_buffer& BufferOf(const dng_image& image) { return BufferOf(const_cast<dng_image&>(image)); }

const dng_color_space& SpaceForCode(int code) {
  switch (code) {
    case 1: return dng_space_AdobeRGB::Get();
    case 2: return dng_space_ColorMatch::Get();
    case 3: return dng_space_ProPhoto::Get();
    case 4: return dng_space_GrayGamma22::Get();
    case 5: return dng_space_GrayGamma18::Get();
    default: return dng_space_sRGB::Get();  // 0, and codes no setting produces
  }
}

// Zeroes all nine slots, then copies at most the top-left 3 x 3. A 1 x 3 matrix fills only
// out[0..2] and leaves the other six slots at 0.
void CopyToFloats(const dng_matrix& m, float out[9]) {
  for (int i = 0; i < 9; ++i) out[i] = 0.0f;
  for (uint32 r = 0; r < std::min<uint32>(3, m.Rows()); ++r)
    for (uint32 c = 0; c < std::min<uint32>(3, m.Cols()); ++c) out[3 * r + c] = static_cast<float>(m[r][c]);
}

}  // namespace

SBLMNegative::SBLMNegative(dng_host& host) : SBLMStageNegative(host) {}

SBLMNegative::~SBLMNegative() = default;

// Nothrow new turns an allocation failure into the layer's memory-full error. Initialize runs
// before the pointer is returned, and the caller owns the result.
dng_negative* SBLMNegative::Make(dng_host& host) {
  SBLMNegative* negative = new (std::nothrow) SBLMNegative(host);
  if (!negative) ThrowMemoryFull("negative");
  negative->Initialize();
  return negative;
}

// Frees all three stages but keeps the saved raw image; only CleanStage2 frees that.
void SBLMNegative::Clean() {
  ClearStage1Image();
  ClearStage2Image();
  ClearStage3Image();
}

void SBLMNegative::CleanStage1() { ClearStage1Image(); }

void SBLMNegative::CleanStage2() {
  ClearStage2Image();
  ClearRawImage();
}

void SBLMNegative::CleanStage3() { ClearStage3Image(); }

// ---- colour-filter tests ----

void SBLMNegative::SetOffsetCompensationForPixels(int row, int col) {
  // Adding 2 before the second modulo keeps negative inputs at 0 or 1: row -3 gives -1, then 1,
  // then 1; row 4 gives 0.
  RowOffset = ((row % 2) + 2) % 2;
  ColumnOffset = ((col % 2) + 2) % 2;
}

// Classifies each site of the 2 x 2 pattern under the current offsets: 0 red, 1 green on a red
// row, 2 green on a blue row, 3 blue.
CfaSiteMap SBLMNegative::BuildCfaSiteMap() const {
  CfaSiteMap map;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      // A site that no test matches keeps code 1.
      uint16_t code = 1;
      if (IsPixelRed(r, c)) code = 0;
      else if (IsPixelGreenOnRedRow(r, c)) code = 1;
      else if (IsPixelGreenOnBlueRow(r, c)) code = 2;
      else if (IsPixelBlue(r, c)) code = 3;
      map.code[r][c] = code;
    }
  return map;
}

// Width and height are those of stage 1, or 0 before stage 1 exists.
int SBLMNegative::GetWidth() const { return Stage1Image() ? static_cast<int>(Stage1Image()->Width()) : 0; }

int SBLMNegative::GetHeight() const { return Stage1Image() ? static_cast<int>(Stage1Image()->Height()) : 0; }

// ---- final image ----

void SBLMNegative::BuildStage3Image(dng_host& host, int32 srcPlane) { BuildStage3(host, srcPlane, false); }

// w2 and h2 are taken before any reduction replaces stage 2. The final raw-to-full scale is
// therefore relative to the parsed stage 2: for example, 6000 wide to a 3000-wide stage 3 gives
// 0.5.
void SBLMNegative::BuildFinalImage(dng_host& host, float divisor) {
  const dng_image* stage2 = Stage2Image();
  if (!stage2) ThrowProgramError("no stage 2 image");
  const uint32 w2 = stage2->Width(), h2 = stage2->Height();

  dng_mosaic_info* mosaic = GetMosaicInfo();
  if (mosaic) mosaic->PostParse(host, *this);
  if (mosaic && mosaic->IsColorFilterArray()) {
    // The viewer's VNG works on 2 x 2 three-colour patterns only.
    if (mosaic->fCFAPatternSize != dng_point(2, 2) || mosaic->fColorPlanes != 3)
      ThrowBadFormat("colour filter pattern the viewer cannot interpolate");
    // The down-scale comes from the host's minimum and preferred sizes and its crop factor.
    // Anything but 1:1 marks the negative as a preview.
    const dng_point downScale = mosaic->DownScale(host.MinimumSize(), host.PreferredSize(), host.CropFactor());
    if (downScale != dng_point(1, 1)) SetIsPreview(true);
    const dng_point size = mosaic->DstSize(downScale);
    // Stage 3 gets the mosaic's destination size, three planes and stage 2's pixel type;
    // InterpolateColorVNG then fills it.
    AutoPtr<dng_image> stage3(host.Make_dng_image(dng_rect(size.v, size.h), mosaic->fColorPlanes, stage2->PixelType()));
    SetStage3Image(stage3);
    InterpolateColorVNG(host, downScale.h);
  } else {
    // For example, 6000 x 4000 with divisor 2.5 becomes 2400 x 1600. The max(1, ...) keeps at
    // least one pixel when the divisor exceeds a side.
    if (divisor > 1.0f) {
      const uint32 h = std::max<uint32>(1, static_cast<uint32>(h2 / divisor));
      const uint32 w = std::max<uint32>(1, static_cast<uint32>(w2 / divisor));
      AutoPtr<dng_image> reduced(host.Make_dng_image(dng_rect(h, w), stage2->Planes(), stage2->PixelType()));
      host.ResampleImage(*stage2, *reduced, stage2->Bounds(), reduced->Bounds(), dng_resample_bicubic::Get());
      // The reduced image replaces stage 2 before BuildStage3Image reads it.
      SetStage2Image(reduced);
    }
    // Every plane is kept; opcode list 3 stays for the viewer's own warp.
    BuildStage3Image(host, -1);
  }
  const dng_image* stage3 = Stage3Image();
  if (stage3 && w2 && h2) SetRawToFullScale(static_cast<real64>(stage3->Width()) / w2, static_cast<real64>(stage3->Height()) / h2);
}

// Needs 16-bit stages and at least three stage 3 planes. The clip level and wide flag come from
// plane 0's white level, and planes 0 to 2 of stage 3 receive the result.
void SBLMNegative::InterpolateColorVNG(dng_host& /*host*/, int factor) {
  dng_image* stage3 = Stage3Image();
  const dng_image* stage2 = Stage2Image();
  if (!stage2 || !stage3) ThrowProgramError("stage images for the demosaic");
  if (stage2->PixelType() != ttShort || stage3->PixelType() != ttShort || stage3->Planes() < 3)
    ThrowBadFormat("demosaic needs 16-bit stages");
  NeedMosaicInfo();
  NeedLinearizationInfo();
  const double white = GetLinearizationInfo()->fWhiteLevel[0];
  const int clip = VngClipLevel(white);
  const bool wide = VngWideFlag(white);

  const int h3 = static_cast<int>(stage3->Height()), w3 = static_cast<int>(stage3->Width());
  const int h2 = static_cast<int>(stage2->Height()), w2 = static_cast<int>(stage2->Width());
  const dng_pixel_buffer& src = BufferOf(*stage2);
  const dng_plane_view<const uint16_t> srcView = ConstPlaneView<uint16_t>(src, 0);
  const CfaSiteMap map = BuildCfaSiteMap();

  dng_pixel_buffer& dst = BufferOf(*stage3);
  const VngOutput out{PlaneView<uint16_t>(dst, 0), PlaneView<uint16_t>(dst, 1), PlaneView<uint16_t>(dst, 2)};

  // At 1:1 the integer copy would hold stage 2's values unchanged: read its rows in place and
  // save the copy's 4 bytes a pixel.
  if (factor <= 1 && h3 == h2 && w3 == w2) {
    InterpolateVNG(srcView, map, clip, wide, out);
    return;
  }
  // Otherwise FillTemp builds a stage-3-sized mosaic from stage 2 at the factor (at least 1), and
  // VNG reads that mosaic instead.
  MosaicRows mosaic(h3, w3);
  FillTemp(mosaic, h2, w2, srcView, std::max(1, factor), map);
  InterpolateVNG(mosaic.View(), map, clip, wide, out);
}

void SBLMNegative::InterpolateACP(dng_host& host, int factor) { ::InterpolateACP(*this, host, factor); }

// ---- lens warp ----

bool SBLMNegative::ReadSonyLensDistort() { return ::ReadSonyLensDistort(Metadata(), fSonyLens); }

bool SBLMNegative::ReadFujiRFLensDistort() { return ::ReadFujiRFLensDistort(Metadata(), fFujiLens); }

// Returns with stage 3 unchanged when list 3 is empty, its first entry is not a rectilinear warp,
// AboutToApply declines, or stage 3 is missing. Only that first entry is applied. The warp writes
// a same-sized image with stage 3's planes and pixel type.
void SBLMNegative::ApplyWarp(dng_host& host) {
  if (OpcodeList3().IsEmpty()) return;
  dng_opcode& first = OpcodeList3().Entry(0);
  // Only a rectilinear warp is applied as one; another first opcode leaves the image as it is.
  auto* warp = dynamic_cast<dng_opcode_WarpRectilinear*>(&first);
  if (!warp || !first.AboutToApply(host, *this)) return;
  dng_image* stage3 = Stage3Image();
  if (!stage3) return;

  AutoPtr<dng_image> dst(host.Make_dng_image(dng_rect(stage3->Height(), stage3->Width()), stage3->Planes(),
                                              stage3->PixelType()));
  // The filter works on a clone of the opcode's warp parameters.
  AutoPtr<dng_warp_params> params(warp->Params().Clone());
  dng_filter_warp filter(*stage3, *dst, *this, params);
  filter.Initialize(host);
  const dng_point tileSize = filter.FindTileSize(stage3->Bounds());
  filter.Start(kWarpWorkers, tileSize, &Allocator(), host.Sniffer());
  const int height = static_cast<int>(stage3->Height());
  const int width = static_cast<int>(stage3->Width());
  // Worker t processes horizontal band t from SplitBand across the full width, with a tile size
  // found for that band; an empty band does nothing.
  RunBands(kWarpWorkers, kWarpWaitMs, [&](int t) {
    const TBand b = SplitBand(height, kWarpWorkers, t);
    if (b.first >= b.last || width <= 0) return;
    const dng_rect area(b.first, 0, b.last, width);
    filter.ProcessOnThread(static_cast<uint32>(t), area, filter.FindTileSize(area), host.Sniffer());
  });
  // The filter is finished after the bands return, and only then does the warped image replace
  // stage 3.
  filter.Finish(kWarpWorkers);
  SetStage3Image(dst);
}

// ---- colour and tone ----

void SBLMNegative::InitializeForBitmapShowing(dng_host& /*host*/, int outputSpace) {
  // Resets the colour spec and fShowing so nothing from an earlier call survives. With one or no
  // colour channel the colour block is skipped.
  NeedLinearizationInfo();
  fColorSpec.reset();
  fShowing = BitmapShowingState();
  fShowing.monochrome = ColorChannels() <= 1;

  if (!fShowing.monochrome) {
    fColorSpec = std::make_unique<dng_color_spec>(*this, ComputeCameraProfileToEmbed(Metadata()));
    dng_xy_coord white;
    // The white point comes from the camera neutral if there is one, else from the camera white xy
    // when both coordinates are positive, else D55.
    if (HasCameraNeutral()) {
      white = fColorSpec->NeutralToXY(CameraNeutral());
    } else if (CameraWhiteXY().x > 0.0 && CameraWhiteXY().y > 0.0) {
      white = CameraWhiteXY();
    } else {
      white = dng_xy_coord(0.3324, 0.3474);  // D55
    }
    fColorSpec->SetWhiteXY(white);
    fCameraWhite = fColorSpec->CameraWhite();
    for (int i = 0; i < 3; ++i) fShowing.cameraWhite[i] = static_cast<float>(fCameraWhite[i]);

    const dng_color_space& proPhoto = dng_space_ProPhoto::Get();
    // Camera to PCS to ProPhoto, then ProPhoto to PCS to the output space. grayOutput is set when
    // the output matrix has one row, and then only its first float row is filled.
    fCameraToProPhoto = proPhoto.MatrixFromPCS() * fColorSpec->CameraToPCS();
    const dng_color_space& out = SpaceForCode(outputSpace);
    fProPhotoToOutput = out.MatrixFromPCS() * proPhoto.MatrixToPCS();
    CopyToFloats(fCameraToProPhoto, fShowing.cameraToProPhoto);
    CopyToFloats(fProPhotoToOutput, fShowing.proPhotoToOutput);
    fShowing.grayOutput = fProPhotoToOutput.Rows() == 1;

    // A hue/saturation map is taken only when a profile with the default ID is found; it is
    // evaluated at the chosen white.
    if (const dng_camera_profile* profile = ProfileByID(dng_camera_profile_id())) {
      fShowing.hueSat.Set(std::unique_ptr<dng_hue_sat_map>(profile->HueSatMapForWhite(fColorSpec->WhiteXY())));
    }
  }

  // A gain of 0 or less counts as 1. With a baseline of 1.0 and gain 1, exposure is 1 and
  // rampWhite is 0.5. rampBlack is min(ShadowScale × 0.005 × gain, 0.99 × rampWhite), so
  // ShadowScale 1 gives 0.005. A negative exposure leaves rampWhite at 1.
  const real64 gain = Stage3Gain() > 0.0 ? Stage3Gain() : 1.0;
  const real64 exposure = TotalBaselineExposure() - std::log2(gain);
  const real64 rampWhite = 1.0 / std::pow(2.0, std::max(0.0, exposure));
  const real64 rampBlack = std::min(ShadowScale() * 5.0 * gain * 0.001, 0.99 * rampWhite);
  fShowing.exposureRamp.Initialize(dng_function_exposure_ramp(rampWhite, rampBlack, rampBlack));
  const dng_function_exposure_tone exposureTone(exposure);
  // The tone curve applies the exposure tone and then the default curve. Encoding uses gray gamma
  // 2.2 or sRGB gamma whatever the output space.
  fShowing.toneCurve.Initialize(dng_1d_concatenate(exposureTone, dng_tone_curve_acr3_default::Get()));
  fShowing.encodeGamma.Initialize(fShowing.monochrome ? dng_space_GrayGamma22::Get().GammaFunction()
                                                      : dng_space_sRGB::Get().GammaFunction());

  // Everything is read from plane 0. The black-level repeat pattern is flattened row by row into
  // repeatRows × repeatCols values, and the H and V deltas are copied only when present.
  const dng_linearization_info& lin = *GetLinearizationInfo();
  LinearizationSource src;
  src.whiteLevel = lin.fWhiteLevel[0];
  src.maxBlackLevel = lin.MaxBlackLevel(0);
  src.repeatRows = static_cast<int>(lin.fBlackLevelRepeatRows);
  src.repeatCols = static_cast<int>(lin.fBlackLevelRepeatCols);
  for (int r = 0; r < src.repeatRows; ++r)
    for (int c = 0; c < src.repeatCols; ++c) src.blackLevel.push_back(lin.fBlackLevel[r][c][0]);
  if (lin.fBlackDeltaH) {
    const real64* d = static_cast<const real64*>(lin.fBlackDeltaH->Buffer());
    src.deltaH.assign(d, d + lin.BlackDeltaHCount());
  }
  if (lin.fBlackDeltaV) {
    const real64* d = static_cast<const real64*>(lin.fBlackDeltaV->Buffer());
    src.deltaV.assign(d, d + lin.BlackDeltaVCount());
  }
  src.activeWidth = static_cast<int>(lin.fActiveArea.W());
  src.activeHeight = static_cast<int>(lin.fActiveArea.H());
  fShowing.linearization.Build(src);
}

// ---- bitmap ----

void SBLMNegative::MakeBitmapFromDNGImage(TBitmap& bitmap, const dng_image& stage3) {
  // Works on any stage 3 passed in, not only the negative's own. The metadata orientation is
  // converted to the layer's code before the turn.
  BuildUnturnedBitmap(bitmap, stage3);
  OrientBitmap(bitmap, static_cast<int>(ComputeOrientation(Metadata()).GetAdobe()));
}

void SBLMNegative::MakeBitmapFromStage3(TBitmap& bitmap) {
  const dng_image* stage3 = Stage3Image();
  if (!stage3) ThrowProgramError("no stage 3 image");
  BuildUnturnedBitmap(bitmap, *stage3);
  // Stage 3 is not needed any more: a turn then never holds it beside two bitmaps.
  CleanStage3();
  OrientBitmap(bitmap, static_cast<int>(ComputeOrientation(Metadata()).GetAdobe()));
}

void SBLMNegative::BuildUnturnedBitmap(TBitmap& bitmap, const dng_image& stage3) {
  NeedLinearizationInfo();
  // A colour render needs at least three planes; monochrome accepts fewer. Only the default crop
  // area goes into the bitmap.
  if (!fShowing.monochrome && stage3.Planes() < 3) ThrowBadFormat("stage 3 has too few planes");
  BuildBitmap(BufferOf(stage3), DefaultCropArea(), fShowing, bitmap);
}

// Values outside 1..8 map to 0, the same code as orientation 1; slot 0 of the table is never read
// for valid input.
int SBLMNegative::TranslateOrientationToAdobe(int tiff) {
  static const int kAdobe[9] = {0, 0, 4, 2, 6, 7, 1, 5, 3};
  return (tiff >= 1 && tiff <= 8) ? kAdobe[tiff] : 0;
}
