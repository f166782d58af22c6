/*
 * Renders a negative's stage-3 pixels into the final 8- or 16-bit image, one tile at a time. Start
 * runs before the tiles and builds the state they share: camera white, the camera-to-ProPhoto
 * matrix, the profile's hue/saturation map and look table with optional sRGB encoding tables, the
 * exposure ramp, the tone table, the ProPhoto-to-final matrix and the final gamma table. Process
 * copies each tile's source area into a planar buffer. RenderArea then takes each row through
 * those stages in float before storing it as integers.
 */
#include "sdk/render/dng_render_task.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/colour/dng_color_space.h"
#include "sdk/colour/dng_color_spec.h"
#include "sdk/colour/dng_function_exposure.h"
#include "sdk/colour/dng_gamma_encode.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/render/dng_reference.h"
#include "sdk/render/dng_render.h"

namespace {

// Tables that move a map's value lookups into the sRGB-encoded domain.
void MakeEncodingTables(uint32 encoding, const dng_hue_sat_map* map, std::unique_ptr<dng_1d_table>& encode,
                        std::unique_ptr<dng_1d_table>& decode) {
  // Cleared first so a map without sRGB encoding keeps no tables from an earlier call.
  encode.reset();
  decode.reset();
  // Tables are built only for an sRGB-encoded map with at least two value divisions, the case in
  // which RefBaselineHueSatMap uses them.
  if (!map || encoding != encoding_sRGB || map->ValDivisions() < 2) return;
  encode = std::make_unique<dng_1d_table>();
  encode->Initialize(dng_function_GammaEncode_sRGB::Get());
  decode = std::make_unique<dng_1d_table>();
  // decode inverts encode, so values come back to linear after the value lookup.
  decode->Initialize(dng_1d_inverse(dng_function_GammaEncode_sRGB::Get()));
}

// One source row of any supported pixel type as floats in 0..1.
void LoadRow(const dng_pixel_buffer& buffer, uint32 plane, uint32 row, real32* out) {
  const uint32 w = buffer.fArea.W();
  switch (buffer.fPixelType) {
    case ttShort: {
      const auto s = ConstPlaneView<uint16>(buffer, plane).Row(row);
      // Example: 32768 loads as about 0.5. Float rows are copied unchanged and may lie outside
      // 0..1.
      for (uint32 i = 0; i < w; i++) out[i] = s[i] * (1.0f / 65535.0f);
      break;
    }
    case ttByte: {
      const auto s = ConstPlaneView<uint8>(buffer, plane).Row(row);
      for (uint32 i = 0; i < w; i++) out[i] = s[i] * (1.0f / 255.0f);
      break;
    }
    case ttFloat: {
      const auto s = ConstPlaneView<real32>(buffer, plane).Row(row);
      std::copy(s, s + w, out);
      break;
    }
    default:
      ThrowProgramError("render source type");
  }
}

void StoreRow(dng_pixel_buffer& buffer, uint32 plane, uint32 row, const real32* in) {
  const uint32 w = buffer.fArea.W();
  if (buffer.fPixelType == ttByte) {
    auto d = PlaneView<uint8>(buffer, plane).Row(row);
    // Values are pinned to 0..1 and rounded to nearest: 0.5 stores as 128 (127.5 + 0.5). Any type
    // other than ttByte is written as 16-bit, and the constructor allows only ttShort there.
    for (uint32 i = 0; i < w; i++) d[i] = (uint8)(Pin_real32(in[i]) * 255.0f + 0.5f);
  } else {
    auto d = PlaneView<uint16>(buffer, plane).Row(row);
    for (uint32 i = 0; i < w; i++) d[i] = (uint16)(Pin_real32(in[i]) * 65535.0f + 0.5f);
  }
}

}  // namespace

dng_render_task::dng_render_task(const dng_image& srcImage, dng_image& dstImage, const dng_negative& negative,
                                 const dng_render& params, const dng_point& srcOffset)
    : dng_area_task("dng_render_task"),
      fSrcImage(srcImage),
      fDstImage(dstImage),
      fNegative(negative),
      fParams(params),
      fSrcOffset(srcOffset),
      fSrcPlanes(srcImage.Planes()),
      fApplyToneCurveBGR(true) {
  // This is the same rule as dng_render::SetFinalPixelType, checked against the image itself.
  if (dstImage.PixelType() != ttByte && dstImage.PixelType() != ttShort) ThrowProgramError("render pixel type");
  if (dstImage.Planes() != 1 && dstImage.Planes() != 3) ThrowProgramError("render planes");
  fMaxThreads = 8;
}

dng_rect dng_render_task::RepeatingTile1() const { return fSrcImage.RepeatingTile(); }
dng_rect dng_render_task::RepeatingTile2() const { return fDstImage.RepeatingTile(); }

void dng_render_task::Start(uint32 threadCount, const dng_point& tileSize, dng_memory_allocator* allocator,
                            dng_abort_sniffer* sniffer) {
  dng_area_task::Start(threadCount, tileSize, allocator, sniffer);
  const uint32 channels = fNegative.ColorChannels();
  const dng_color_space& proPhoto = dng_space_ProPhoto::Get();
  const dng_color_space& finalSpace = fParams.FinalSpace();

  // Reset so that a second Start leaves no map from an earlier run.
  fHueSatMap.reset();
  fLookTable.reset();
  if (channels > 1) {
    // Source planes must equal the colour channels, and RenderArea handles only 3 or 4 of them.
    if (fSrcPlanes != channels || (channels != 3 && channels != 4)) ThrowBadFormat("render channels");
    // A one-plane destination needs a monochrome final space, whose final matrix then has one row.
    if (fDstImage.Planes() == 1 && !finalSpace.IsMonochrome()) ThrowProgramError("render planes");
    dng_color_spec spec(fNegative, fNegative.ComputeCameraProfileToEmbed(fNegative.Metadata()));
    // The render's white replaces the spec's white before camera white and camera-to-PCS are read,
    // so both follow it.
    spec.SetWhiteXY(fParams.WhiteXY());
    fCameraWhite = spec.CameraWhite();
    fCameraToRGB = proPhoto.MatrixFromPCS() * spec.CameraToPCS();

    if (const dng_camera_profile* profile = fNegative.ProfileByID(dng_camera_profile_id())) {
      // The map is picked for the white actually used. A null map is dropped so that rows skip
      // this stage.
      fHueSatMap.reset(profile->HueSatMapForWhite(spec.WhiteXY()));
      if (fHueSatMap && fHueSatMap->IsNull()) fHueSatMap.reset();
      MakeEncodingTables(profile->HueSatMapEncoding(), fHueSatMap.get(), fHueSatMapEncode, fHueSatMapDecode);
      if (profile->HasLookTable() && !profile->LookTable().IsNull())
        fLookTable = std::make_unique<dng_hue_sat_map>(profile->LookTable());
      MakeEncodingTables(profile->LookTableEncoding(), fLookTable.get(), fLookTableEncode, fLookTableDecode);
    }
  } else if (fSrcPlanes < 1) {
    // A monochrome negative still needs at least one source plane.
    ThrowBadFormat("render channels");
  }

  // Positive exposure moves the white point down; negative exposure is left to the tone stage.
  const real64 gain = fNegative.Stage3Gain() > 0.0 ? fNegative.Stage3Gain() : 1.0;
  // Example: exposure 0.5, baseline 0.5 and stage-3 gain 2 give 0.5 + 0.5 - 1 = 0 stops.
  fExposure = fParams.Exposure() + fNegative.TotalBaselineExposure(dng_camera_profile_id()) - std::log2(gain);
  // Example: fExposure 1 gives white 0.5, so a source value of 0.5 reaches full scale. Any
  // exposure at or below 0 keeps white at 1.
  const real64 white = 1.0 / std::pow(2.0, std::max(0.0, fExposure));
  // Example: shadows 5, shadow scale 1 and gain 1 give black 0.005. The cap keeps black below
  // white.
  const real64 black = std::min(fParams.Shadows() * fNegative.ShadowScale() * gain * 0.001, 0.99 * white);
  fExposureRamp.Initialize(dng_function_exposure_ramp(white, black, black));

  const dng_function_exposure_tone exposureTone(fExposure);
  // The tone table holds the exposure tone together with the chosen curve, so exposure below 0 is
  // applied here rather than by the ramp.
  fToneCurve.Initialize(dng_1d_concatenate(exposureTone, fParams.ToneCurve()));

  // Composed through PCS: ProPhoto to PCS first, then PCS to the final space.
  fRGBtoFinal = finalSpace.MatrixFromPCS() * proPhoto.MatrixToPCS();
  fEncodeGamma.Initialize(finalSpace.GammaFunction());
}

void dng_render_task::Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* /*sniffer*/) {
  // The tile is in destination coordinates. Shifting it by fSrcOffset gives the source area: the
  // crop's top-left, or zero after resampling.
  const dng_rect srcArea = tile + fSrcOffset;
  const size_t pixels = (size_t)tile.W() * tile.H();
  // Buffers are made per call, so threads share no scratch memory.
  std::vector<uint8> srcMem(pixels * fSrcPlanes * PixelSizeForType(fSrcImage.PixelType()));
  std::vector<uint8> dstMem(pixels * fDstImage.Planes() * PixelSizeForType(fDstImage.PixelType()));
  dng_pixel_buffer src(srcArea, 0, fSrcPlanes, fSrcImage.PixelType(), pcPlanar, srcMem.data());
  dng_pixel_buffer dst(tile, 0, fDstImage.Planes(), fDstImage.PixelType(), pcPlanar, dstMem.data());
  // An offset area that pokes out of the source takes its edge pixels.
  fSrcImage.Get(src, dng_image::edge_repeat);
  ProcessArea(threadIndex, src, dst);
  fDstImage.Put(dst);
}

void dng_render_task::ProcessArea(uint32, dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer) {
  // Normal path: RGB plane order, with the look table and tone curve both applied.
  RenderArea(srcBuffer, dstBuffer, false, true, true);
}

void dng_render_task::ProcessAreaBGR(uint32, dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer) {
  RenderArea(srcBuffer, dstBuffer, true, false, fApplyToneCurveBGR);
}

void dng_render_task::RenderArea(dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer, bool bgr,
                                 bool useLookTable, bool useToneCurve) {
  const uint32 w = dstBuffer.fArea.W(), h = dstBuffer.fArea.H();
  if (srcBuffer.fArea.W() != w || srcBuffer.fArea.H() != h) ThrowProgramError("render areas");
  const uint32 dstPlanes = dstBuffer.fPlanes;
  // Seven row-wide float rows: camera channels a to d, then r, g and bl. Row a also carries the
  // gray result.
  std::vector<real32> temp((size_t)w * 7);
  real32* a = temp.data();
  real32* b = a + w;
  real32* c = b + w;
  real32* d = c + w;
  real32* r = d + w;
  real32* g = r + w;
  real32* bl = g + w;

  // fCameraWhite is filled only when the negative has more than one colour channel, so any other
  // count takes the monochrome path.
  const bool color = fCameraWhite.Count() > 1;
  for (uint32 row = 0; row < h; row++) {
    if (!color) {
      // In the monochrome path one plane goes through the ramp, the tone table and the gamma, then
      // is copied to every destination plane.
      LoadRow(srcBuffer, srcBuffer.fPlane, row, a);
      RefBaseline1DTable(a, a, w, fExposureRamp);
      RefBaseline1DTable(a, a, w, fToneCurve);
      RefBaseline1DTable(a, a, w, fEncodeGamma);
      for (uint32 p = 0; p < dstPlanes; p++) StoreRow(dstBuffer, dstBuffer.fPlane + p, row, a);
      continue;
    }

    LoadRow(srcBuffer, srcBuffer.fPlane, row, a);
    LoadRow(srcBuffer, srcBuffer.fPlane + 1, row, b);
    LoadRow(srcBuffer, srcBuffer.fPlane + 2, row, c);
    if (fSrcPlanes == 4) {
      LoadRow(srcBuffer, srcBuffer.fPlane + 3, row, d);
      RefBaselineABCDtoRGB(a, b, c, d, r, g, bl, w, fCameraWhite, fCameraToRGB);
    } else {
      RefBaselineABCtoRGB(a, b, c, r, g, bl, w, fCameraWhite, fCameraToRGB);
    }
    // The hue/saturation map sees values before the exposure ramp, and the look table sees them
    // after it; changing this order changes the colours.
    if (fHueSatMap)
      RefBaselineHueSatMap(r, g, bl, r, g, bl, w, *fHueSatMap, fHueSatMapEncode.get(), fHueSatMapDecode.get());
    RefBaseline1DTable(r, r, w, fExposureRamp);
    RefBaseline1DTable(g, g, w, fExposureRamp);
    RefBaseline1DTable(bl, bl, w, fExposureRamp);
    if (useLookTable && fLookTable)
      RefBaselineHueSatMap(r, g, bl, r, g, bl, w, *fLookTable, fLookTableEncode.get(), fLookTableDecode.get());
    // The tone table is applied to the largest and smallest channel, and the middle channel keeps
    // its relative place between them.
    if (useToneCurve) RefBaselineRGBTone(r, g, bl, r, g, bl, w, fToneCurve);

    // A one-row final matrix means a gray final space: the result is one channel, stored into
    // every destination plane.
    if (fRGBtoFinal.Rows() == 1) {
      RefBaselineRGBtoGray(r, g, bl, a, w, fRGBtoFinal);
      RefBaseline1DTable(a, a, w, fEncodeGamma);
      for (uint32 p = 0; p < dstPlanes; p++) StoreRow(dstBuffer, dstBuffer.fPlane + p, row, a);
      continue;
    }
    RefBaselineRGBtoRGB(r, g, bl, r, g, bl, w, fRGBtoFinal);
    RefBaseline1DTable(r, r, w, fEncodeGamma);
    RefBaseline1DTable(g, g, w, fEncodeGamma);
    RefBaseline1DTable(bl, bl, w, fEncodeGamma);
    const real32* order[3] = {r, g, bl};
    // BGR changes only the plane order; the stored values are the same.
    if (bgr) std::swap(order[0], order[2]);
    for (uint32 p = 0; p < 3; p++) StoreRow(dstBuffer, dstBuffer.fPlane + p, row, order[p]);
  }
}
