#include "platform/gui/bitmap_qimage.h"

#include "platform/core/worker_thread.h"

QImage BitmapToQImage(const TBitmap& bitmap, QImage::Format format) {
  const bool rgb32 = format == QImage::Format_RGB32;
  QImage out(bitmap.Width(), bitmap.Height(), rgb32 ? QImage::Format_RGB32 : QImage::Format_RGB888);
  const int w = bitmap.Width();
  auto rows = [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* src = bitmap.ScanLine(y);
      uchar* dst = out.scanLine(y);
      if (rgb32) {
        auto* px = reinterpret_cast<QRgb*>(dst);
        for (int x = 0; x < w; ++x) px[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  };
  // A large picture (a full render shown in the viewer) is converted in row bands on eight
  // workers; each band writes only its own rows.
  constexpr int kBands = 8;
  constexpr int64_t kBandedPixels = 1 << 20;
  if (static_cast<int64_t>(w) * bitmap.Height() < kBandedPixels) {
    rows(0, bitmap.Height());
    return out;
  }
  RunBands(kBands, 60000, [&](int band) {
    const TBand b = SplitBand(bitmap.Height(), kBands, band);
    rows(b.first, b.last);
  });
  return out;
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap) {
  const QImage rgb = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888)
                                             : image.convertToFormat(QImage::Format_RGB888);
  bitmap.SetSize(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* src = rgb.constScanLine(y);
    uint8_t* dst = bitmap.ScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
}
