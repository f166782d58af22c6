/*
 * Each tile buffer acquires its view in the constructor and releases it in its destructor. Copying
 * is deleted, so each acquire is released exactly once. The const and dirty kinds differ only in
 * the dirty flag they pass to the image.
 */
#pragma once
// Pixel buffers that point straight into an image's memory for one area.
#include "sdk/image/dng_image.h"

class dng_tile_buffer : public dng_pixel_buffer {
 public:
  dng_tile_buffer(const dng_tile_buffer&) = delete;
  dng_tile_buffer& operator=(const dng_tile_buffer&) = delete;
  void SetRefData(void* p) { fRefData = p; }
  void* GetRefData() const { return fRefData; }

 protected:
  dng_tile_buffer(const dng_image& image, const dng_rect& tile, bool dirty);
  ~dng_tile_buffer();

  const dng_image& fImage;
  void* fRefData = nullptr;
};

class dng_const_tile_buffer : public dng_tile_buffer {
 public:
  dng_const_tile_buffer(const dng_image& image, const dng_rect& tile) : dng_tile_buffer(image, tile, false) {}
};

class dng_dirty_tile_buffer : public dng_tile_buffer {
 public:
  // A dirty tile needs a non-const image, since writes go straight into the image's memory.
  dng_dirty_tile_buffer(dng_image& image, const dng_rect& tile) : dng_tile_buffer(image, tile, true) {}
};
