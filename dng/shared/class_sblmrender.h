#pragma once
// The system's render class: the DNG layer's render parameters, plus the preview render that
// the conversion library puts into every DNG it writes.
#include "sdk/base/dng_point.h"
#include "sdk/base/dng_rect.h"
#include "sdk/render/dng_render.h"

class dng_host;
class dng_image;
class dng_negative;
class dng_opcode;

class SBLMRender : public dng_render {
 public:
  SBLMRender(dng_host& host, const dng_negative& negative) : dng_render(host, negative) {}
  ~SBLMRender() override = default;

  // Preview size of the negative's default crop in square pixels, 640 on the long side
  // (never below 1): (width, height) as dng_point(v = height, h = width).
  static dng_point ThumbnailSizeForDLL(const dng_negative& negative);

  // Stage 2's default crop, resampled to the preview size, with the opcode applied when it is a
  // rectilinear warp, rendered into three 8-bit planes. The caller owns the result. The
  // negative's channel count is 3 only while the warp runs.
  dng_image* RenderThumbnailForDLL(dng_host& host, dng_negative& negative, dng_opcode& opcode);
  // The whole of stage 2 squeezed into the preview size; no warp.
  dng_image* RenderThumbnailForDLL(dng_host& host, dng_negative& negative);

 private:
  dng_image* RenderStage2Thumbnail(dng_host& host, dng_negative& negative, const dng_rect& srcArea, dng_opcode* opcode);
};
