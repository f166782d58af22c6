#pragma once
// Conversions between the platform's 24-bit bitmap and QImage.
#include <QImage>

#include "platform/core/tbitmap.h"

// An RGB888 copy of the bitmap.
QImage BitmapToQImage(const TBitmap& bitmap);
// Fills the bitmap from any QImage (alpha is dropped onto black).
void QImageToBitmap(const QImage& image, TBitmap& bitmap);
