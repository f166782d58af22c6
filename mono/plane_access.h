#pragma once
// A one-plane 16-bit image opened for the pixel loops: a dirty tile buffer over the whole image
// and its plane view. Kept open for as long as the loops run; closing it ends the writes.
#include <memory>

#include "mono/class_dngnegativebase.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_tile_buffer.h"

// Every worker step of the library waits this long on each worker's event.
constexpr unsigned kWorkerWaitMs = 5000;

class StagePlane {
 public:
  explicit StagePlane(dng_image& image);
  dng_plane_view<uint16_t> Rows() const { return fRows; }
  dng_plane_view<const uint16_t> Const() const { return fRows; }

 private:
  dng_dirty_tile_buffer fBuffer;
  dng_plane_view<uint16_t> fRows;
};

// A copy of the image (the SDK's Clone), owned.
std::unique_ptr<dng_image> CopyImage(const dng_image& image);
