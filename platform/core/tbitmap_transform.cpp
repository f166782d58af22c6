#include "platform/core/tbitmap_transform.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/worker_thread.h"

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

namespace {

constexpr int kTurnWorkers = 8;
constexpr unsigned kTurnWaitMs = 60000;
constexpr int kBlock = 64;

void ReverseRow(uint8_t* row, int w) {
  for (int a = 0, b = w - 1; a < b; ++a, --b)
    for (int k = 0; k < 3; ++k) std::swap(row[3 * a + k], row[3 * b + k]);
}

// Codes that keep the size (2 turned 180, 4 mirrored, 6 mirrored and turned 180 = upside down),
// in place: mirror each row, or swap rows, or both.
void OrientInPlace(TBitmap& bitmap, int o) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const bool mirror = o == 2 || o == 4;
  const bool flip = o == 2 || o == 6;
  if (flip) {
    const size_t bytes = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> spare(bytes);
    for (int a = 0, b = h - 1; a < b; ++a, --b) {
      std::memcpy(spare.data(), bitmap.ScanLine(a), bytes);
      std::memcpy(bitmap.ScanLine(a), bitmap.ScanLine(b), bytes);
      std::memcpy(bitmap.ScanLine(b), spare.data(), bytes);
    }
  }
  if (mirror)
    for (int y = 0; y < h; ++y) ReverseRow(bitmap.ScanLine(y), w);
}

// Codes that swap width and height (1, 3, 5, 7): destination (X, Y) takes source (sx(Y), sy(X)),
// worked in square blocks so that both sides stay in cache, destination rows split over workers.
void OrientTurned(TBitmap& bitmap, int o) {
  const int ws = bitmap.Width(), hs = bitmap.Height();
  TBitmap dst(hs, ws);
  const bool columnFromRight = o == 3 || o == 5;  // sx = Ws - 1 - Y, else Y
  const bool rowFromBottom = o == 1 || o == 5;    // sy = Hs - 1 - X, else X
  RunBands(kTurnWorkers, kTurnWaitMs, [&](int t) {
    const TBand band = SplitBand(ws, kTurnWorkers, t);
    for (int y0 = band.first; y0 < band.last; y0 += kBlock) {
      const int y1 = std::min(band.last, y0 + kBlock);
      for (int x0 = 0; x0 < hs; x0 += kBlock) {
        const int x1 = std::min(hs, x0 + kBlock);
        for (int Y = y0; Y < y1; ++Y) {
          const int sx = columnFromRight ? ws - 1 - Y : Y;
          uint8_t* out = dst.ScanLine(Y);
          for (int X = x0; X < x1; ++X) {
            const int sy = rowFromBottom ? hs - 1 - X : X;
            CopyPixel(bitmap.ScanLine(sy) + 3 * sx, out + 3 * X);
          }
        }
      }
    }
  });
  bitmap = std::move(dst);
}

}  // namespace

void OrientBitmap(TBitmap& bitmap, int o) {
  if (bitmap.Empty() || o <= 0 || o > 7) return;
  if (o == 1 || o == 3 || o == 5 || o == 7) OrientTurned(bitmap, o);
  else OrientInPlace(bitmap, o);
}
