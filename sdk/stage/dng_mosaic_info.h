#pragma once
// The colour-filter mosaic of a raw image: CFA pattern (as plane indices), colour planes,
// and the choice of a reduced size for a preview render.
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"
#include "sdk/colour/dng_matrix.h"
#include "sdk/tiff/dng_sdk_limits.h"

class dng_host;
class dng_ifd;
class dng_negative;
class dng_stream;

class dng_mosaic_info {
 public:
  // Largest mosaic down-scale factor.
  static constexpr int32 kMaxDownScale = 64;

  // Pattern size (0, 0) when the image is not a colour filter array.
  dng_point fCFAPatternSize;
  // Each cell holds the index of its colour plane.
  uint8 fCFAPattern[kMaxCFAPattern][kMaxCFAPattern] = {};
  uint32 fColorPlanes = 0;
  // Colour code (0 red, 1 green, 2 blue, ...) of each plane.
  uint8 fCFAPlaneColor[kMaxColorPlanes] = {};
  uint32 fCFALayout = 1;
  uint32 fBayerGreenSplit = 0;

  // Set by PostParse: stage-2 size and default-crop size, in pixels.
  dng_point fSrcSize;
  dng_point fCroppedSize;

  dng_mosaic_info() = default;
  virtual ~dng_mosaic_info() = default;

  // Reads the CFA fields of the raw directory; leaves the pattern empty for other images.
  virtual void Parse(dng_host& host, dng_stream& stream, const dng_ifd& rawIFD);
  // Takes the sizes from the negative (stage 2, or stage 1's active area, and the default crop).
  virtual void PostParse(dng_host& host, dng_negative& negative);

  bool IsColorFilterArray() const { return fCFAPatternSize.v != 0 && fCFAPatternSize.h != 0; }

  // Smallest square window, in pixels per side, that holds every colour at every phase.
  int32 MinimumColorScale() const;

  // Down-scale factor (v, h) for a render of about prefSize pixels on the longer side of
  // the default crop: (1, 1) unless prefSize is set and the image is a CFA.
  virtual dng_point DownScale(uint32 minSize, uint32 prefSize, real64 cropFactor) const;
  // The stage-2 size divided by the factor, each side rounded to nearest, at least 1.
  virtual dng_point DstSize(const dng_point& downScale) const;
};
