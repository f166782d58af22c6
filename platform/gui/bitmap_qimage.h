#pragma once
// Conversions between the platform's 24-bit bitmap and QImage.
#include <QImage>

#include "platform/core/tbitmap.h"

class OrientedRowWriter;

// A copy of the bitmap as RGB888 or, when asked for, RGB32 (what the PNG encoder reads
// without converting first).
QImage BitmapToQImage(const TBitmap& bitmap, QImage::Format format = QImage::Format_RGB888);
// Fills the bitmap from any QImage (alpha is dropped onto black).
void QImageToBitmap(const QImage& image, TBitmap& bitmap);
// The same conversion into the writer's bitmap (turned as it writes), a band of rows at a time.
void PutQImageRows(const QImage& image, OrientedRowWriter& writer);
