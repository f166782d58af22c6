#include "mono/conversion_cost.h"

#include <algorithm>

#include "dng/shared/raw_cost.h"
#include "platform/core/decode_cap.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_mosaic_info.h"

namespace sblm {
namespace {

// Held by any conversion beside its images: the workers' stacks and rows, the preview's render,
// the output's encoder (measured at 6 to 10 MB).
constexpr uint64 kWorkingBytes = 12u << 20;

}  // namespace

uint64 ConversionCostBytes(const dng_info& info, dng_stream& stream, const dng_negative& negative) {
  const RawReadCost raw = RawReadCostOf(info, stream);
  if (!raw.Known) return 0;
  const dng_mosaic_info* mosaic = negative.GetMosaicInfo();
  const bool cfa = mosaic && mosaic->IsColorFilterArray();
  // Green, red and blue, 16 bits each at stage 1's size; green then becomes stage 1.
  const uint64 planes = cfa ? 3 * uint64(raw.Width) * raw.Height * 2 : 0;
  return kWorkingBytes + raw.Stage1 + std::max(raw.Reading, planes);
}

bool ConversionFitsTheCap(const dng_info& info, dng_stream& stream, const dng_negative& negative) {
  return ConversionCostBytes(info, stream, negative) <= tav::kRawCapBytes;
}

}  // namespace sblm
