/*
 * Runs the ACP demosaic. InterpolateACP checks that stage 2 is 16-bit and bins it into an integer
 * mosaic of stage 3's size with FillTemp. It then seeds all three output planes, either from stage
 * 2 or from the mosaic. InterpolateACPMosaic runs the passes over ten row bands, and the new image
 * replaces stage 3.
 */
#include "dng/interpolate_acp.h"

#include <algorithm>

#include "dng/class_sblm_negative.h"
#include "dng/fill_temp.h"
#include "dng/interpolate_vng.h"
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"

namespace {
constexpr int kAcpWorkers = 10;
}  // namespace

TBand AcpProgramBand(int height, int index) {
  if (height <= 0 || index < 0 || index >= kAcpWorkers) return {0, 0};
  // For 100 rows, step = 12: bands 0 to 8 cover [0,12) through [96,100), and band 9 is [100,100),
  // which is empty.
  const int step = height / kAcpWorkers + 2;
  const int first = std::min(height, index * step);
  const int last = index == kAcpWorkers - 1 ? height : std::min(height, first + step);
  return {first, last};
}

void InterpolateACPMosaic(const MosaicRows& mosaic, const CfaSiteMap& map, double whiteLevel, const AcpOutput& out) {
  AcpSetup s;
  s.mosaic = mosaic.View();
  s.map = map;
  // The program's rule: a white level of 16384 counts as wide (clip 65535).
  s.clip = VngClipLevel(whiteLevel);
  s.wideLimit = VngWideFlag(whiteLevel);
  s.clampChroma = true;
  std::vector<TBand> bands;
  for (int k = 0; k < kAcpWorkers; ++k) bands.push_back(AcpProgramBand(mosaic.Height(), k));
  InterpolateACPBands(s, bands, out);
}

void InterpolateACP(dng_negative& negative, dng_host& host, int factor, const CfaSiteMap& map) {
  const dng_image* stage2 = negative.Stage2Image();
  const dng_image* stage3 = negative.Stage3Image();
  if (!stage2 || !stage3) ThrowProgramError("stage images for the demosaic");
  if (stage2->PixelType() != ttShort) ThrowBadFormat("demosaic needs a 16-bit stage 2");
  negative.NeedMosaicInfo();
  negative.NeedLinearizationInfo();
  // Only the first channel's white level sets the clip level and the wide limit.
  const double white = negative.GetLinearizationInfo()->fWhiteLevel[0];
  const int h2 = static_cast<int>(stage2->Height()), w2 = static_cast<int>(stage2->Width());
  const int h3 = static_cast<int>(stage3->Height()), w3 = static_cast<int>(stage3->Width());
  // A factor of 0 or below runs as 1, unreduced.
  factor = std::max(1, factor);

  dng_const_tile_buffer src(*stage2, stage2->Bounds());
  const dng_plane_view<const uint16_t> srcView = ConstPlaneView<uint16_t>(src, 0);
  // The mosaic takes stage 3's size; FillTemp pads whatever the binning does not reach.
  MosaicRows mosaic(h3, w3);
  FillTemp(mosaic, h2, w2, srcView, factor, map);

  AutoPtr<dng_image> result(host.Make_dng_image(dng_rect(h3, w3), 3, ttShort));
  {
    dng_dirty_tile_buffer dst(*result, result->Bounds());
    const AcpOutput out{PlaneView<uint16_t>(dst, 0), PlaneView<uint16_t>(dst, 1), PlaneView<uint16_t>(dst, 2)};
    // All three planes start with the same values. At factor 1, sites past stage 2's size get 0;
    // when reduced, mosaic values are clamped into 16 bits.
    for (const dng_plane_view<uint16_t>& p : {out.red, out.green, out.blue}) {
      for (int r = 0; r < h3; ++r) {
        const auto row = mosaic.Row(r);
        for (int c = 0; c < w3; ++c) {
          // Unreduced, the planes start as stage 2 itself; reduced, as the binned mosaic.
          if (factor < 2)
            p(r, c) = (r < h2 && c < w2) ? srcView(r, c) : 0;
          else
            p(r, c) = static_cast<uint16_t>(std::clamp<int32_t>(row[c], 0, 65535));
        }
      }
    }
    // Runs inside the scope so that the dirty tile buffer is destroyed, writing its tiles back,
    // before the image is handed to the negative.
    InterpolateACPMosaic(mosaic, map, white, out);
  }
  // Hands ownership of the new image to the negative.
  negative.SetStage3Image(result);
}

void InterpolateACP(SBLMNegative& negative, dng_host& host, int factor) {
  // Passes the map that the negative builds from its own data.
  InterpolateACP(static_cast<dng_negative&>(negative), host, factor, negative.BuildCfaSiteMap());
}
