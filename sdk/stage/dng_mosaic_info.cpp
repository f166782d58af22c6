/*
 * Keeps a raw image's colour-filter pattern as plane indices and sizes a reduced render of the
 * mosaic. Parse reads the pattern from the raw directory and runs first. PostParse later takes the
 * stage-2 size, or the stage-1 active-area size, and the default-crop size from the negative.
 * MinimumColorScale, DownScale and DstSize read only these fields: DownScale picks a factor from
 * the crop's longer side, and DstSize divides the source size by that factor.
 */
#include "sdk/stage/dng_mosaic_info.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_tag_values.h"

void dng_mosaic_info::Parse(dng_host&, dng_stream&, const dng_ifd& rawIFD) {
  // The pattern size is reset first, so a non-CFA directory, or a throw below, leaves
  // IsColorFilterArray false; the size is set only once the whole pattern has been mapped.
  fCFAPatternSize = dng_point(0, 0);
  fColorPlanes = 0;
  if (rawIFD.fPhotometricInterpretation != piCFA) return;

  const uint32 rows = rawIFD.fCFARepeatPatternRows;
  const uint32 cols = rawIFD.fCFARepeatPatternCols;
  if (rows < 1 || rows > kMaxCFAPattern || cols < 1 || cols > kMaxCFAPattern) ThrowBadFormat("CFA pattern size");

  // The file's pattern holds colour codes; map each to the plane that carries that colour.
  fColorPlanes = 0;
  for (uint32 r = 0; r < rows; ++r) {
    for (uint32 c = 0; c < cols; ++c) {
      const uint8 colour = rawIFD.fCFAPattern[r][c];
      // kMaxColorPlanes marks a colour code that no plane carries.
      uint32 plane = kMaxColorPlanes;
      for (uint32 p = 0; p < kMaxColorPlanes; ++p) {
        if (rawIFD.fCFAPlaneColor[p] == colour) {
          plane = p;
          break;
        }
      }
      if (plane == kMaxColorPlanes) ThrowBadFormat("CFA colour without a plane");
      fCFAPattern[r][c] = uint8(plane);
      // The plane count is the highest plane index used plus one, so an unused lower plane still
      // counts.
      fColorPlanes = std::max(fColorPlanes, plane + 1);
    }
  }
  for (uint32 p = 0; p < kMaxColorPlanes; ++p) fCFAPlaneColor[p] = rawIFD.fCFAPlaneColor[p];
  fCFAPatternSize = dng_point(int32(rows), int32(cols));
  fCFALayout = rawIFD.fCFALayout;
  fBayerGreenSplit = rawIFD.fBayerGreenSplit;
}

void dng_mosaic_info::PostParse(dng_host&, dng_negative& negative) {
  if (const dng_image* stage2 = negative.Stage2Image()) {
    fSrcSize = stage2->Size();
  } else if (const dng_image* stage1 = negative.Stage1Image()) {
    const dng_linearization_info* info = negative.GetLinearizationInfo();
    // An empty or absent active area falls back to the whole stage-1 bounds; with neither stage
    // image, fSrcSize keeps its previous value.
    dng_rect area = info && !info->fActiveArea.IsEmpty() ? info->fActiveArea : stage1->Bounds();
    fSrcSize = dng_point(area.H(), area.W());
  }
  const real64 cropH = negative.DefaultCropSizeH().As_real64();
  const real64 cropV = negative.DefaultCropSizeV().As_real64();
  fCroppedSize = dng_point(int32(std::lround(cropV)), int32(std::lround(cropH)));
  // A crop that rounds to zero or below, such as 0.4 pixels, falls back to the source size.
  if (fCroppedSize.v <= 0 || fCroppedSize.h <= 0) fCroppedSize = fSrcSize;
}

// Collects every plane index used, then tries square windows of growing side at every phase,
// wrapping around the pattern, until each window holds all of them. For a 2 by 2 Bayer pattern a
// side of 1 sees one colour, the loop ends, and the result is 2; when no side below the larger
// pattern dimension works, that dimension is returned.
int32 dng_mosaic_info::MinimumColorScale() const {
  if (!IsColorFilterArray()) return 1;
  const int32 rows = fCFAPatternSize.v;
  const int32 cols = fCFAPatternSize.h;
  uint32 present = 0;
  for (int32 r = 0; r < rows; ++r)
    for (int32 c = 0; c < cols; ++c) present |= 1u << fCFAPattern[r][c];

  const int32 largest = std::max(rows, cols);
  for (int32 s = 1; s < largest; ++s) {
    bool all = true;
    for (int32 r0 = 0; r0 < rows && all; ++r0) {
      for (int32 c0 = 0; c0 < cols && all; ++c0) {
        uint32 seen = 0;
        for (int32 r = 0; r < s; ++r)
          for (int32 c = 0; c < s; ++c) seen |= 1u << fCFAPattern[(r0 + r) % rows][(c0 + c) % cols];
        all = seen == present;
      }
    }
    if (all) return s;
  }
  return largest;
}

dng_point dng_mosaic_info::DownScale(uint32 minSize, uint32 prefSize, real64 cropFactor) const {
  // A zero preferred size or a non-CFA image means no down-scaling.
  if (prefSize == 0 || !IsColorFilterArray()) return dng_point(1, 1);

  const dng_point crop = (fCroppedSize.v > 0 && fCroppedSize.h > 0) ? fCroppedSize : fSrcSize;
  const real64 factor = (cropFactor > 0.0 && cropFactor <= 1.0) ? cropFactor : 1.0;
  const real64 longer = real64(std::max(crop.v, crop.h)) * factor;
  if (longer <= 0.0) return dng_point(1, 1);

  auto distance = [&](int32 s) { return std::fabs(longer / s - real64(prefSize)); };
  int32 best = 1;
  // Starts at the smallest scale that keeps every colour in each output pixel, at least 2, and
  // grows while the result gets no farther from prefSize. For example, a 6000-pixel side with
  // prefSize 1000 walks from 2 to 6 (distance 0) and stops at 7, giving 6; a scale that would drop
  // below minSize ends the search.
  for (int32 s = std::max(2, MinimumColorScale()); s <= kMaxDownScale; ++s) {
    if (minSize && longer / s < real64(minSize)) break;
    // Equal distances go to the larger scale: the smaller render costs less.
    if (distance(s) > distance(best)) break;
    best = s;
  }
  return dng_point(best, best);
}

dng_point dng_mosaic_info::DstSize(const dng_point& downScale) const {
  // Factors of 1 or less on both axes return the source size unchanged.
  if (downScale.v <= 1 && downScale.h <= 1) return fSrcSize;
  auto side = [](int32 size, int32 scale) {
    if (scale <= 1) return size;
    // Rounds to nearest: 4000 divided by a factor of 3 is 1333.33, giving 1333, and a tiny side
    // never drops below 1.
    return std::max<int32>(1, int32(std::floor(real64(size) / real64(scale) + 0.5)));
  };
  return dng_point(side(fSrcSize.v, downScale.v), side(fSrcSize.h, downScale.h));
}
