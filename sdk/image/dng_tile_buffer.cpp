/*
 * Each tile buffer checks its tile and has the image fill it at construction, then hands it back
 * to the image at destruction.
 */
#include "sdk/image/dng_tile_buffer.h"

#include "sdk/base/dng_errors.h"

dng_tile_buffer::dng_tile_buffer(const dng_image& image, const dng_rect& tile, bool dirty) : fImage(image) {
  if (!image.Bounds().Contains(tile) || tile.IsEmpty()) ThrowProgramError("tile outside image");
  image.AcquireTileBuffer(*this, tile, dirty);
}

dng_tile_buffer::~dng_tile_buffer() { fImage.ReleaseTileBuffer(*this); }
