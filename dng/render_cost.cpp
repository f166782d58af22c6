#include "dng/render_cost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "dng/render_divisor.h"
#include "dng/shared/class_supportedcameras.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/tiff/dng_info.h"

namespace {

// Held by any render beside its images: the workers' stacks, the colour and tone tables, the
// warp's tile buffers (measured at 2 to 7 MB).
constexpr uint64 kWorkingBytes = 8u << 20;

// A bitmap row: three bytes a pixel, padded to four bytes.
uint64 BitmapBytes(uint64 w, uint64 h) { return ((w * 3 + 3) & ~uint64(3)) * h; }

}  // namespace

RenderCostInputs RenderCostInputsFor(const dng_negative& negative, const Camera* camera, int sizeCode,
                                     bool lensCorrectionOff, real64 cropFactor) {
  RenderCostInputs in;
  const real64 crop = std::trunc(negative.DefaultCropSizeH().As_real64());
  in.Divisor = DivisorForSizeCode(sizeCode, crop > 0 && crop < 2147483647.0 ? static_cast<int>(crop) : 0);
  in.CropFactor = cropFactor;
  // A maker-data warp is known only once the metadata is synchronised: it is counted as coming.
  in.Warp = !lensCorrectionOff && camera &&
            (camera->MakerDataWarp || (camera->ApplyDngWarp && negative.OpcodeList3().NotEmpty()));
  return in;
}

tav::DecodeCost RenderCost(const dng_info& info, dng_stream& stream, const dng_negative& negative,
                           const RenderCostInputs& in) {
  const RawReadCost raw = RawReadCostOf(info, stream);
  tav::DecodeCost cost;
  if (!raw.Known) {
    cost.Bytes = SIZE_MAX;
    return cost;
  }
  cost.Size = QSize(static_cast<int>(raw.Width), static_cast<int>(raw.Height));
  cost.Cap = tav::kRawCapBytes;
  const uint64 divisor = uint64(std::max(1, in.Divisor));

  // Stage 2 is the active area, linearised; the opcode lists of stages 1 and 2 may warp (a copy).
  const dng_rect bounds(raw.Height, raw.Width);
  const dng_linearization_info* lin = negative.GetLinearizationInfo();
  const dng_rect active = lin ? lin->ActiveAreaWithin(bounds) : bounds;
  const uint64 aw = active.W(), ah = active.H();
  const uint64 stage1 = raw.Stage1, stage2 = raw.ImageBytes(aw, ah, raw.Planes);
  const uint64 reading = stage1 + std::max(raw.Reading, negative.OpcodeList1().NotEmpty() ? stage1 : 0);
  const uint64 linearising = stage1 + stage2 + (negative.OpcodeList2().NotEmpty() ? stage2 : 0);

  // Stage 3: a colour filter array demosaicked at the mosaic's down-scale for the preferred size
  // (through a binned copy of 4 bytes a pixel when it is scaled), else stage 2 resampled.
  uint64 w3 = aw, h3 = ah, stage3 = stage2, building = stage2;
  const dng_mosaic_info* mosaic = negative.GetMosaicInfo();
  const real64 cropW = negative.DefaultCropSizeH().As_real64(), cropH = negative.DefaultCropSizeV().As_real64();
  if (mosaic && mosaic->IsColorFilterArray()) {
    dng_mosaic_info m = *mosaic;
    m.fSrcSize = dng_point(int32(ah), int32(aw));
    m.fCroppedSize = dng_point(int32(std::lround(cropH)), int32(std::lround(cropW)));
    if (m.fCroppedSize.v <= 0 || m.fCroppedSize.h <= 0) m.fCroppedSize = m.fSrcSize;
    const uint32 preferred = uint32(std::max<real64>(0, std::trunc(cropW)) / divisor);
    const dng_point scale = m.DownScale(0, preferred, in.CropFactor);
    const dng_point size = m.DstSize(scale);
    w3 = uint64(std::max(0, size.h)), h3 = uint64(std::max(0, size.v));
    stage3 = raw.ImageBytes(w3, h3, std::max<uint32>(m.fColorPlanes, 1));
    building = stage2 + stage3 + (scale != dng_point(1, 1) ? w3 * h3 * 4 : 0);
  } else if (divisor > 1) {
    w3 = std::max<uint64>(1, aw / divisor), h3 = std::max<uint64>(1, ah / divisor);
    stage3 = raw.ImageBytes(w3, h3, raw.Planes);
    building = stage2 + stage3;
  }
  const uint64 warping = in.Warp ? 2 * stage3 : 0;

  // The bitmap is the default crop at stage 3's scale; a turn holds two of it.
  const real64 toStage3 = aw ? real64(w3) / real64(aw) : 1.0;
  const auto side = [&](real64 crop, uint64 whole) {
    return crop > 0 ? std::min<uint64>(whole, uint64(std::ceil(crop * toStage3)) + 1) : whole;
  };
  const uint64 bitmap = BitmapBytes(side(cropW, w3), side(cropH, h3));
  const uint64 showing = std::max(stage3 + bitmap, 2 * bitmap);

  cost.Bytes = static_cast<size_t>(kWorkingBytes + std::max({reading, linearising, building, warping, showing}));
  return cost;
}
