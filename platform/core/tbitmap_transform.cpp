#include "platform/core/tbitmap_transform.h"

#include <cstring>
#include <utility>

namespace {
inline void CopyPixel(const uint8_t* s, uint8_t* d) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}
}  // namespace

void RotateBitmap(const TBitmap& src, TBitmap& dst, int angle) {
  const int ws = src.Width(), hs = src.Height();
  if (angle == 90 || angle == -90) {
    dst.SetSize(hs, ws);
    for (int y = 0; y < hs; ++y) {
      const uint8_t* row = src.ScanLine(y);
      for (int x = 0; x < ws; ++x) {
        const int dc = angle == 90 ? hs - 1 - y : y;
        const int dr = angle == 90 ? x : ws - 1 - x;
        CopyPixel(row + 3 * x, dst.ScanLine(dr) + 3 * dc);
      }
    }
  } else if (angle == 180) {
    dst.SetSize(ws, hs);
    for (int y = 0; y < hs; ++y) {
      const uint8_t* row = src.ScanLine(y);
      uint8_t* out = dst.ScanLine(hs - 1 - y);
      for (int x = 0; x < ws; ++x) CopyPixel(row + 3 * x, out + 3 * (ws - 1 - x));
    }
  } else {
    dst = src;
  }
}

void MirrorBitmapHorizontal(const TBitmap& src, TBitmap& dst) {
  const int ws = src.Width(), hs = src.Height();
  dst.SetSize(ws, hs);
  for (int y = 0; y < hs; ++y) {
    const uint8_t* row = src.ScanLine(y);
    uint8_t* out = dst.ScanLine(y);
    for (int x = 0; x < ws; ++x) CopyPixel(row + 3 * (ws - 1 - x), out + 3 * x);
  }
}

void OrientBitmap(TBitmap& bitmap, int o) {
  int angle = 0;
  if (o == 1 || o == 5) angle = 90;
  else if (o == 3 || o == 7) angle = -90;
  else if (o == 2 || o == 6) angle = 180;
  if (angle == 0 && o < 4) return;
  TBitmap b;
  if (o >= 4) {
    MirrorBitmapHorizontal(bitmap, b);
    bitmap = std::move(b);
  }
  if (angle != 0) {
    RotateBitmap(bitmap, b, angle);
    bitmap = std::move(b);
  }
}
