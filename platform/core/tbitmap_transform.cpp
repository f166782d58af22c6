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

OrientedRowWriter::OrientedRowWriter(TBitmap& out, int width, int height, int orientation)
    : fOut(out), fWidth(width), fHeight(height), fOrientation(orientation >= 1 && orientation <= 8 ? orientation : 1) {
  if (fOrientation >= 5) out.SetSize(height, width);
  else out.SetSize(width, height);
}

uint8_t* OrientedRowWriter::Direct(int y) {
  if (fOrientation >= 5) return nullptr;
  return fOut.ScanLine(fOrientation == 3 || fOrientation == 4 ? fHeight - 1 - y : y);
}

void OrientedRowWriter::Placed(int y) {
  if (fOrientation == 2 || fOrientation == 3) ReverseRow(Direct(y), fWidth);
}

void OrientedRowWriter::Put(int y, int count, const uint8_t* rows, size_t stride, Pixels pixels) {
  const int b = pixels == Pixels::Rgb ? 2 : 0, r = 2 - b;
  const int n = pixels == Pixels::Bgrx ? 4 : 3;
  if (fOrientation < 5) {
    for (int i = 0; i < count; ++i) {
      const uint8_t* src = rows + stride * i;
      uint8_t* dst = Direct(y + i);
      for (int x = 0; x < fWidth; ++x) {
        dst[3 * x] = src[n * x + b];
        dst[3 * x + 1] = src[n * x + 1];
        dst[3 * x + 2] = src[n * x + r];
      }
      Placed(y + i);
    }
    return;
  }
  // Stored (x, y) goes to column y (5, 8) or H - 1 - y (6, 7) of row x (5, 6) or W - 1 - x (7, 8):
  // each upright row takes the band's pixels side by side.
  // Worked in blocks of stored rows, so that the rows read stay in cache.
  const bool fromRight = fOrientation == 6 || fOrientation == 7;
  const bool fromBottom = fOrientation == 7 || fOrientation == 8;
  for (int i0 = 0; i0 < count; i0 += kBlock) {
    const int i1 = std::min(count, i0 + kBlock);
    for (int x = 0; x < fWidth; ++x) {
      uint8_t* dst = fOut.ScanLine(fromBottom ? fWidth - 1 - x : x);
      for (int i = i0; i < i1; ++i) {
        const uint8_t* src = rows + stride * i + n * x;
        uint8_t* d = dst + 3 * (fromRight ? fHeight - 1 - (y + i) : y + i);
        d[0] = src[b];
        d[1] = src[1];
        d[2] = src[r];
      }
    }
  }
}
