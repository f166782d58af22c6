#include "platform/gui/tjpegimage.h"

#include <QBuffer>
#include <cstring>

#include "platform/gui/bitmap_qimage.h"

bool TJPEGImage::LoadFromBytes(const uint8_t* data, size_t size) {
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  QImage img;
  if (!img.loadFromData(data, static_cast<int>(size), "JPEG")) return false;
  if (img.format() != QImage::Format_Grayscale8) img = img.convertToFormat(QImage::Format_RGB888);
  fImage = std::move(img);
  return true;
}

void TJPEGImage::Assign(const TBitmap& bitmap) { fImage = BitmapToQImage(bitmap); }

void TJPEGImage::AssignGray(const uint8_t* pixels, int width, int height, size_t rowStride) {
  QImage img(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) std::memcpy(img.scanLine(y), pixels + y * rowStride, static_cast<size_t>(width));
  fImage = std::move(img);
}

void TJPEGImage::Assign(const QImage& image) { fImage = image; }

void TJPEGImage::KeepRows(int first, int count) {
  if (fImage.isNull()) return;
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first + count > fImage.height()) count = fImage.height() - first;
  if (count <= 0) {
    fImage = QImage(fImage.width(), 0, fImage.format());
    return;
  }
  fImage = fImage.copy(0, first, fImage.width(), count);
}

std::vector<uint8_t> TJPEGImage::SaveToBytes(int quality) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  fImage.save(&buffer, "JPEG", quality);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TBitmap TJPEGImage::ToBitmap() const {
  TBitmap b;
  QImageToBitmap(fImage, b);
  return b;
}
