#pragma once
// TIFF files decoded straight through libtiff, strip by strip or tile by tile, and made smaller by
// averaging boxes of pixels while the rows come in, so that a thumbnail of a large picture holds
// a few rows of it, never the whole. What a decode holds is read from the same header facts
// libtiff acts on. Orientation is not applied here (see image_decode.h).
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>

namespace tav {

// Whether the descriptor's file starts as a TIFF or a BigTIFF does (either byte order).
bool IsTiffFile(int fd);

// The size of the first page from its header; an empty size when it cannot be read.
QSize TiffFileSize(int fd);

// The divisor a decode of the file takes from what reduction asks for its first page's size: any
// integer of at least 1 (1 without reduction or when the size cannot be read).
int TiffReduction(int fd, const std::function<int(QSize)>& reduction);

// The bytes a decode of the first page at divisor holds at its largest: libtiff's buffers for a
// strip or tile as it reads them, the rows or band being reduced, and the picture of
// ceil(w / divisor) x ceil(h / divisor). A layout decoded through Qt's reader is costed as that
// reader holds it (the whole picture and a decoded strip). SIZE_MAX when the header cannot be
// read or the file cannot hold the strips it claims.
size_t TiffDecodeBytes(int fd, int divisor);
// TiffDecodeBytes at the divisor TiffReduction takes, with TiffFileSize in size, from one reading
// of the header.
size_t TiffReducedDecodeBytes(int fd, const std::function<int(QSize)>& reduction, QSize& size);

// Decodes the first page at 1/divisor (each output pixel the mean of the divisor x divisor box it
// stands for; the last row and column of boxes may be cut by the picture's edge). Grey pictures
// come as Grayscale8, colour ones as RGB32, those with alpha as ARGB32_Premultiplied. fullSize is
// the page's own size. False with the reason on any failure (a damaged strip included); out is
// then unchanged.
bool DecodeTiffReduced(int fd, int divisor, QImage& out, QSize& fullSize, QString* error);

}  // namespace tav
