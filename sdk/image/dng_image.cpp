/*
 * Base image that holds bounds, plane count and pixel type, and moves pixels between caller pixel
 * buffers and subclass storage through tile buffers that the subclass fills in AcquireTileBuffer.
 * Get and Put check pixel size and planes, then call the virtual DoGet or DoPut. Those clip the
 * request to the bounds and copy through a const or dirty tile. Get first fills any part of the
 * buffer outside the bounds, with zeros or repeated edge samples. CopyArea, EqualArea and
 * SetConstant work through tiles over one or two images.
 */
#include "sdk/image/dng_image.h"

#include <algorithm>
#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_tile_buffer.h"

dng_image::dng_image(const dng_rect& bounds, uint32 planes, uint32 pixelType)
    : fBounds(bounds), fPlanes(planes), fPixelType(pixelType) {
  // Rejects zero planes and any type with no sample size; the simple image divides by the pixel
  // size when laying out its rows, so a nonzero size is needed.
  if (planes == 0 || PixelSizeForType(pixelType) == 0) ThrowProgramError("image type");
  // An empty rect is allowed only when IsZero holds; any other empty rect is treated as malformed
  // input, not as a program error.
  if (bounds.IsEmpty() && !bounds.IsZero()) ThrowBadFormat("inverted image bounds");
}

void dng_image::SetPixelType(uint32 pixelType) {
  // Only a type of the same sample size is accepted, because the stored bytes and every buffer
  // step over them stay as they are; for example ttShort may become ttSShort but not ttLong.
  if (PixelSizeForType(pixelType) != PixelSize()) ThrowProgramError("SetPixelType size");
  fPixelType = pixelType;
}

uint32 dng_image::PixelSize() const { return PixelSizeForType(fPixelType); }

uint32 dng_image::PixelRange() const { return PixelRangeForType(fPixelType); }

// By default nothing is undone when a tile buffer is destroyed; a subclass can override this to
// pair with its AcquireTileBuffer.
void dng_image::ReleaseTileBuffer(dng_tile_buffer&) const {}

void dng_image::DoGet(dng_pixel_buffer& buffer) const {
  // The area is clipped to the bounds so the tile constructor, which throws on tiles outside the
  // image, never sees them; an empty overlap copies nothing.
  const dng_rect area = buffer.fArea & fBounds;
  if (area.IsEmpty()) return;
  dng_const_tile_buffer tile(*this, area);
  // Copies the buffer's own planes, with the same plane numbers on both sides, from the tile into
  // the buffer.
  buffer.CopyArea(tile, area, buffer.fPlane, buffer.fPlanes);
}

void dng_image::DoPut(const dng_pixel_buffer& buffer) {
  const dng_rect area = buffer.fArea & fBounds;
  if (area.IsEmpty()) return;
  dng_dirty_tile_buffer tile(*this, area);
  tile.CopyArea(buffer, area, buffer.fPlane, buffer.fPlanes);
}

void dng_image::Get(dng_pixel_buffer& buffer, edge_option edgeOption, uint32 repeatV, uint32 repeatH) const {
  if (buffer.fPixelSize != PixelSize()) ThrowProgramError("Get pixel size");
  // Planes are checked against the image: a buffer with fPlane 1 and fPlanes 3 on a 3-plane image
  // throws, since 1 + 3 > 3.
  if (buffer.fPlane + buffer.fPlanes > fPlanes) ThrowProgramError("Get planes");
  if (buffer.fArea.IsEmpty()) return;
  // GetEdge writes only the samples outside the bounds and DoGet only those inside, so each sample
  // of the buffer is written once.
  if (!fBounds.Contains(buffer.fArea)) {
    if (edgeOption == edge_none) ThrowProgramError("Get outside bounds");
    GetEdge(buffer, edgeOption, buffer.fArea, repeatV, repeatH);
  }
  DoGet(buffer);
}

namespace {
// Maps a coordinate outside [lo, hi) back inside, keeping its phase within the period.
int32 RepeatInto(int32 x, int32 lo, int32 hi, int32 period) {
  if (x >= lo && x < hi) return x;
  // The period is capped to the range width and raised to at least 1. With period 1, any x below
  // lo becomes lo and any x at or above hi becomes hi - 1, a plain clamp. With lo 0, hi 10, period
  // 2: x = -1 gives d 1, m 1, result 1; x = 11 gives base 8, result 8 + 3 % 2 = 9.
  period = std::max(1, std::min(period, hi - lo));
  if (x < lo) {
    const int64 d = int64(lo) - x;
    const int64 m = d % period;
    return int32(m ? lo + period - m : lo);
  }
  const int64 base = int64(hi) - period;
  return int32(base + (int64(x) - base) % period);
}
}  // namespace

void dng_image::GetEdge(dng_pixel_buffer& buffer, edge_option edgeOption, const dng_rect& area, uint32 repeatV,
                        uint32 repeatH) const {
  const uint32 size = PixelSize();
  // An image with empty bounds has no samples to repeat, so it falls back to zeros.
  if (edgeOption == edge_zero || fBounds.IsEmpty()) {
    for (uint32 p = buffer.fPlane; p < buffer.fPlane + buffer.fPlanes; ++p)
      for (int32 row = area.t; row < area.b; ++row)
        for (int32 col = area.l; col < area.r; ++col)
          if (!fBounds.Contains(dng_point(row, col))) std::memset(buffer.DirtyPixel(row, col, p), 0, size);
    return;
  }
  // Edge samples are few; each is fetched through a one-pixel tile of its source.
  const uint32 lastPlane = fPlanes - 1;
  for (int32 row = area.t; row < area.b; ++row) {
    // The source row is found once per row; a row inside the bounds maps to itself, leaving only
    // the column to repeat. Periods are capped at 2^30 so the int32 cast stays positive.
    const int32 sr = RepeatInto(row, fBounds.t, fBounds.b, int32(std::min<uint32>(repeatV, 1u << 30)));
    for (int32 col = area.l; col < area.r; ++col) {
      if (fBounds.Contains(dng_point(row, col))) continue;
      const int32 sc = RepeatInto(col, fBounds.l, fBounds.r, int32(std::min<uint32>(repeatH, 1u << 30)));
      dng_const_tile_buffer src(*this, dng_rect(sr, sc, sr + 1, sc + 1));
      for (uint32 p = buffer.fPlane; p < buffer.fPlane + buffer.fPlanes; ++p) {
        // edge_repeat_zero_last zeros the image's last plane only, and only when the buffer
        // includes that plane; every other plane still repeats.
        if (edgeOption == edge_repeat_zero_last && p == lastPlane)
          std::memset(buffer.DirtyPixel(row, col, p), 0, size);
        else
          std::memcpy(buffer.DirtyPixel(row, col, p), src.ConstPixel(sr, sc, p), size);
      }
    }
  }
}

void dng_image::Put(const dng_pixel_buffer& buffer) {
  if (buffer.fPixelSize != PixelSize()) ThrowProgramError("Put pixel size");
  if (buffer.fPlane + buffer.fPlanes > fPlanes) ThrowProgramError("Put planes");
  // Unlike Get, there is no edge handling: DoPut drops whatever part of the buffer lies outside
  // the bounds.
  DoPut(buffer);
}

// The base class has no storage to cut or turn, so Trim and Rotate throw unless a subclass
// overrides them.
void dng_image::Trim(const dng_rect&) { ThrowProgramError("Trim not supported"); }

void dng_image::Rotate(const dng_orientation&) { ThrowProgramError("Rotate not supported"); }

void dng_image::CopyArea(const dng_image& src, const dng_rect& area, uint32 srcPlane, uint32 dstPlane,
                         uint32 planes) {
  if (area.IsEmpty()) return;
  // The whole area must lie in both images; unlike Get and Put, nothing is clipped.
  if (!fBounds.Contains(area) || !src.Bounds().Contains(area)) ThrowProgramError("CopyArea outside image");
  if (srcPlane + planes > src.Planes() || dstPlane + planes > fPlanes) ThrowProgramError("CopyArea planes");
  dng_dirty_tile_buffer dst(*this, area);
  dng_const_tile_buffer s(src, area);
  dst.CopyArea(s, area, srcPlane, dstPlane, planes);
}

bool dng_image::EqualArea(const dng_image& other, const dng_rect& area, uint32 plane, uint32 planes) const {
  if (area.IsEmpty()) return true;
  // Areas or planes out of range answer false instead of throwing.
  if (!fBounds.Contains(area) || !other.Bounds().Contains(area)) return false;
  if (plane + planes > fPlanes || plane + planes > other.Planes()) return false;
  dng_const_tile_buffer a(*this, area);
  dng_const_tile_buffer b(other, area);
  return a.EqualArea(b, area, plane, planes);
}

void dng_image::SetConstant(uint32 value, const dng_rect& area) {
  const dng_rect a = area & fBounds;
  if (a.IsEmpty()) return;
  dng_dirty_tile_buffer t(*this, a);
  // Every plane is set; the pixel buffer truncates the value to the sample size, and for floats it
  // is taken as a bit pattern.
  t.SetConstant(a, 0, fPlanes, value);
}
