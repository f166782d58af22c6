#include "platform/gui/bitmap_qimage.h"

QImage BitmapToQImage(const TBitmap& bitmap, QImage::Format format) {
  const bool rgb32 = format == QImage::Format_RGB32;
  QImage out(bitmap.Width(), bitmap.Height(), rgb32 ? QImage::Format_RGB32 : QImage::Format_RGB888);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.ScanLine(y);
    uchar* dst = out.scanLine(y);
    if (rgb32) {
      auto* px = reinterpret_cast<QRgb*>(dst);
      for (int x = 0; x < bitmap.Width(); ++x) px[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      continue;
    }
    for (int x = 0; x < bitmap.Width(); ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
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
