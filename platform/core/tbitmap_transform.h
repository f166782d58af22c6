#pragma once
// Turning and mirroring whole 24-bit bitmaps, with the pixel mappings of the drawing system's
// world transforms (source column x, row y; source width Ws, height Hs):
//    90: destination (Hs - 1 - y, x)      -90: destination (y, Ws - 1 - x)
//   180: destination (Ws - 1 - x, Hs - 1 - y)
//   mirror: destination column x receives source column Ws - 1 - x.
#include <cstdint>
#include <functional>

#include "platform/core/tbitmap.h"

// Converts width BGR pixels at in into out (a colour transform), one run of a row at a time.
using RowConversion = std::function<void(const uint8_t* in, uint8_t* out, int width)>;

// angle is 90, -90 or 180 degrees; any other angle copies. dst is resized.
void RotateBitmap(const TBitmap& src, TBitmap& dst, int angle);
void MirrorBitmapHorizontal(const TBitmap& src, TBitmap& dst);

// Applies an orientation in the DNG layer's codes (0 normal, 1 turned 90 clockwise, 2 turned
// 180, 3 turned 90 counter-clockwise, 4 mirrored, 5..7 mirrored then turned as 1..3) in place.
void OrientBitmap(TBitmap& bitmap, int orientationCode);

// Takes a picture's rows as they are stored, top to bottom, and writes them upright into a
// 24-bit bitmap by a TIFF orientation (1-8, as image_orientation.h; other codes as 1), so that
// the turn needs no second copy of the picture.
class OrientedRowWriter {
 public:
  // Sizes out for a stored picture of width x height (5 to 8 swap the sides).
  OrientedRowWriter(TBitmap& out, int width, int height, int orientation);

  // Where stored row y can be written as it is (BGR), when the orientation keeps rows whole;
  // null when the rows go through Put. Call Placed(y) once the row is written.
  uint8_t* Direct(int y);
  void Placed(int y);
  // How a row's pixels lie in memory: three bytes blue first or red first, or four bytes blue
  // first (a little-endian 32-bit word 0xXXRRGGBB).
  enum class Pixels { Bgr, Rgb, Bgrx };
  // Stored rows y .. y + count - 1, stride bytes apart.
  void Put(int y, int count, const uint8_t* rows, size_t stride, Pixels pixels);

 private:
  TBitmap& fOut;
  int fWidth, fHeight, fOrientation;
};
