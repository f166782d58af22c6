#pragma once
// JPEG files decoded straight through libjpeg, so that what a decode holds is known from the
// header and bounded: a progressive or multi-scan file keeps every coefficient of the whole
// picture whatever the reduction, and a header may claim a picture its bytes cannot fill.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>

#include "platform/core/tbitmap_transform.h"

struct jpeg_decompress_struct;
class TBitmap;

namespace tav {

// What a JPEG's header tells of its decode, nothing decoded.
struct JpegFacts {
  QSize size;
  // Bytes of the coefficients libjpeg keeps whole (a progressive or multi-scan file), else 0.
  size_t coefficientBytes = 0;
  // The bytes after the header cannot hold the picture's first scan.
  bool damaged = false;
};

// Bounds libjpeg's own memory for one decode (the coefficients a progressive file keeps
// included); a lower JPEGMEM holds. Call after jpeg_create_decompress.
void BoundJpegMemory(jpeg_decompress_struct& info);

// The facts of a header read up to its first scan, codedBytes the input left after it.
JpegFacts JpegFactsOf(const jpeg_decompress_struct& info, unsigned long long codedBytes);

// Whether the descriptor's file starts as a JPEG does.
bool IsJpegFile(int fd);

// The facts of the JPEG in the descriptor's file, read from its start; false with the reason
// when the header cannot be read.
bool ReadJpegFacts(int fd, JpegFacts& facts, QString* error);
// The same for a JPEG stored from offset on (a preview inside another file).
bool ReadJpegFactsAt(int fd, long long offset, JpegFacts& facts, QString* error);

// Decodes the JPEG in the descriptor's file at 1/reduction (asked with the header's size: 8, 4
// or 2, the largest not above the divisor asked, else whole; sides rounded up); libjpeg's own memory is bounded. Grey pictures
// come grey, the others as RGB32. A damaged header or a decode over the bound fails with the
// reason.
bool DecodeJpegFile(int fd, const std::function<int(QSize)>& reduction, QImage& out, QSize& fullSize, QString* error);

// Decodes the whole JPEG as DecodeJpegFile, upright by a TIFF orientation, straight into a 24-bit
// bitmap: the pixels are those of DecodeJpegFile's picture turned and converted. With converted,
// a second bitmap of the same size takes every pixel through convert, band by band on the
// workers beside the decode while the rows are fresh; it is written only when the decode
// succeeds, and left empty where the copy beside would raise the decode's peak (a progressive
// file's coefficients heavier than four bytes a pixel): the caller converts after the decode.
bool DecodeJpegFileUpright(int fd, int orientation, TBitmap& out, QString* error,
                           const RowConversion& convert = {}, TBitmap* converted = nullptr);

// The reduction a decode takes from what reduction asks for a picture of size: 8, 4 or 2, the
// largest not above the divisor asked, else 1.
int JpegReduction(const std::function<int(QSize)>& reduction, QSize size);

}  // namespace tav
