#include "platform/gui/image_orientation.h"

#include <QTransform>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tav {

QImage ApplyOrientation(const QImage& image, int orientation) {
  if (orientation < 2 || orientation > 8 || image.isNull()) return image;
  const auto turn = [&](int degrees) { return image.transformed(QTransform().rotate(degrees)); };
  switch (orientation) {
    case 2:
      return image.mirrored(true, false);
    case 3:
      return image.mirrored(true, true);
    case 4:
      return image.mirrored(false, true);
    case 5:  // the transpose: rows become columns
      return turn(90).mirrored(true, false);
    case 6:
      return turn(90);
    case 7:  // the transverse: the transpose turned 180°
      return turn(270).mirrored(true, false);
    default:
      return turn(270);
  }
}

namespace {
// Qt's smooth scaling works on these formats in place; any other it converts whole first.
bool ScalesInPlace(QImage::Format f) {
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Source rows converted at a time when a large picture is shrunk band by band.
constexpr int kBandRows = 256;
// Pictures whose 32-bit copy stays below this are converted whole.
constexpr qsizetype kWholeCopyBytes = qsizetype{16} << 20;

// Shrinks a picture of another format without its whole 32-bit copy: each band of target rows is
// scaled from its own source rows, converted alone.
QImage ScaleInBands(const QImage& image, int width, int height) {
  const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  QImage out(width, height, f);
  if (out.isNull()) return QImage();
  const int h = image.height();
  const int rows = std::max(1, static_cast<int>(static_cast<int64_t>(kBandRows) * height / h));
  for (int t0 = 0; t0 < height; t0 += rows) {
    const int t1 = std::min(height, t0 + rows);
    // The band's source rows: those its target rows stand for.
    const int s0 = static_cast<int>(static_cast<int64_t>(t0) * h / height);
    const int s1 = std::max(s0 + 1, static_cast<int>((static_cast<int64_t>(t1) * h + height - 1) / height));
    const QImage band = image.copy(0, s0, image.width(), std::min(h, s1) - s0)
                            .convertToFormat(f)
                            .scaled(width, t1 - t0, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (band.isNull()) return QImage();
    for (int y = t0; y < t1; ++y)
      std::memcpy(out.scanLine(y), band.constScanLine(y - t0), static_cast<size_t>(out.bytesPerLine()));
  }
  return out;
}
}  // namespace

QImage ScaleThumbnail(const QImage& image, int width, int height) {
  if (image.isNull() || width <= 0 || height <= 0) return QImage();
  const bool shrinks = width <= image.width() && height <= image.height();
  if (shrinks && !ScalesInPlace(image.format()) &&
      static_cast<qsizetype>(image.width()) * image.height() * 4 > kWholeCopyBytes)
    return ScaleInBands(image, width, height);
  // Qt's smooth scaling averages whole source areas when it shrinks.
  return SmoothScalable(image).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage SmoothScalable(const QImage& image) {
  if (image.isNull() || image.depth() != 1) return image;
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

}  // namespace tav
