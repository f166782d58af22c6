#pragma once
// An image: bounds, planes and one pixel type; pixels are reached through Get/Put of areas
// or through tile buffers.
#include "sdk/base/dng_rect.h"
#include "sdk/image/dng_pixel_buffer.h"

class dng_orientation;
class dng_tile_buffer;

class dng_image {
 public:
  enum edge_option {
    edge_none,              // the buffer must lie inside the bounds
    edge_zero,              // outside samples are 0
    edge_repeat,            // outside samples repeat the edge (with the given period)
    edge_repeat_zero_last   // as edge_repeat, but the last plane is 0 outside
  };

  virtual ~dng_image() = default;
  dng_image(const dng_image&) = delete;
  dng_image& operator=(const dng_image&) = delete;

  virtual dng_image* Clone() const = 0;

  const dng_rect& Bounds() const { return fBounds; }
  dng_point Size() const { return fBounds.Size(); }
  uint32 Width() const { return fBounds.W(); }
  uint32 Height() const { return fBounds.H(); }
  uint32 Planes() const { return fPlanes; }
  uint32 PixelType() const { return fPixelType; }
  virtual void SetPixelType(uint32 pixelType);
  uint32 PixelSize() const;
  uint32 PixelRange() const;

  // The area whose pattern tiles the image (the whole bounds for plain images).
  virtual dng_rect RepeatingTile() const { return fBounds; }

  // Fills buffer from the image; parts of buffer outside the bounds follow edgeOption.
  void Get(dng_pixel_buffer& buffer, edge_option edgeOption = edge_none, uint32 repeatV = 1, uint32 repeatH = 1) const;
  // Writes the part of buffer inside the bounds into the image.
  void Put(const dng_pixel_buffer& buffer);

  // Keeps only r (inside the bounds), which becomes the whole image with its origin at (0, 0).
  virtual void Trim(const dng_rect& r);
  // Turns the image by the orientation; the plain image cannot.
  virtual void Rotate(const dng_orientation& orientation);

  void CopyArea(const dng_image& src, const dng_rect& area, uint32 srcPlane, uint32 dstPlane, uint32 planes);
  void CopyArea(const dng_image& src, const dng_rect& area, uint32 plane, uint32 planes) {
    CopyArea(src, area, plane, plane, planes);
  }
  bool EqualArea(const dng_image& other, const dng_rect& area, uint32 plane, uint32 planes) const;
  void SetConstant(uint32 value, const dng_rect& area);
  void SetConstant(uint32 value) { SetConstant(value, fBounds); }

 protected:
  dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType);

  friend class dng_tile_buffer;
  // Points buffer at the pixels of area (inside the bounds).
  virtual void AcquireTileBuffer(dng_tile_buffer& buffer, const dng_rect& area, bool dirty) const = 0;
  virtual void ReleaseTileBuffer(dng_tile_buffer& buffer) const;
  virtual void DoGet(dng_pixel_buffer& buffer) const;
  virtual void DoPut(const dng_pixel_buffer& buffer);

  dng_rect fBounds;
  uint32 fPlanes;
  uint32 fPixelType;

 private:
  void GetEdge(dng_pixel_buffer& buffer, edge_option edgeOption, const dng_rect& area, uint32 repeatV,
               uint32 repeatH) const;
};
