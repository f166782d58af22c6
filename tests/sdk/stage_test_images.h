/*
 * Shared image helpers for the stage tests. MakeImage builds an image from a fill function, and
 * Sample reads any pixel back as real64. Both cast to dng_simple_image, so the host must make that
 * class.
 */
#pragma once
// Small image helpers shared by the stage-layer tests.
#include <functional>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_simple_image.h"

namespace stagetest {

// A simple image whose sample (row, col, plane) is fill(row, col, plane).
inline AutoPtr<dng_image> MakeImage(dng_host& host, uint32 rows, uint32 cols, uint32 planes, uint32 type,
                                    const std::function<real64(int32, int32, uint32)>& fill) {
  AutoPtr<dng_image> image(host.Make_dng_image(dng_rect(rows, cols), planes, type));
  dng_pixel_buffer& b = static_cast<dng_simple_image&>(*image).Buffer();
  for (uint32 p = 0; p < planes; ++p)
    for (int32 r = 0; r < int32(rows); ++r)
      for (int32 c = 0; c < int32(cols); ++c) {
        const real64 v = fill(r, c, p);
        // Values are converted by plain casts, so a fill of 3.7 stores 3 in 16-bit or 8-bit
        // images.
        if (type == ttShort) *b.DirtyPixel_uint16(r, c, p) = uint16(v);
        else if (type == ttByte) *b.DirtyPixel_uint8(r, c, p) = uint8(v);
        else *b.DirtyPixel_real32(r, c, p) = real32(v);
      }
  return image;
}

inline real64 Sample(const dng_image& image, int32 row, int32 col, uint32 plane = 0) {
  const dng_pixel_buffer& b = static_cast<const dng_simple_image&>(image).Buffer();
  // Every pixel type other than short and byte is read as real32, the same split MakeImage uses
  // when writing.
  switch (image.PixelType()) {
    case ttShort: return *b.ConstPixel_uint16(row, col, plane);
    case ttByte: return *b.ConstPixel_uint8(row, col, plane);
    default: return *b.ConstPixel_real32(row, col, plane);
  }
}

}  // namespace stagetest
