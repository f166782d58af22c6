#include "platform/gui/image_orientation.h"

#include <QTransform>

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

QImage ScaleThumbnail(const QImage& image, int width, int height) {
  if (image.isNull() || width <= 0 || height <= 0) return QImage();
  // Qt's smooth scaling averages whole source areas when it shrinks.
  return SmoothScalable(image).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage SmoothScalable(const QImage& image) {
  if (image.isNull() || image.depth() != 1) return image;
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

}  // namespace tav
