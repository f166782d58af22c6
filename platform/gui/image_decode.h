#pragma once
// Decoding the non-DNG file kinds of the strip: JPEG through libjpeg, TIFF through libtiff, GIF,
// PNG, BMP and ICO through Qt's image readers, JPEG XR through the helper process (jxr_decoder.h). Orientation is
// not applied here (see image_orientation.h): the strip turns images by the orientation it reads
// itself.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/colour_system.h"

class QMovie;
class TBitmap;

namespace tav {

// Decodes the first picture of the file. kind is the file-kind code (7 = JPEG XR; the other
// kinds are recognised from the content: a JPEG goes to libjpeg, the rest to Qt's readers). False
// with a reason on any failure (a JPEG whose bytes cannot fill the picture its header claims
// included); out is then unchanged.
bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error = nullptr);
// The same for a path given as the file system's bytes (any name, UTF-8 or not).
bool DecodeImageFile(const std::string& path, int kind, QImage& out, QString* error = nullptr);

// Decodes the first picture as DecodeImageFile does, turned upright by a TIFF orientation (1-8,
// as ApplyOrientation) into a 24-bit bitmap with alpha dropped onto black (as QImageToBitmap):
// a JPEG straight from libjpeg, the others converted band by band, so that the turn and the
// conversion hold no second whole copy besides the decoder's own picture.
// With a monitor transform and converted, converted also receives the upright picture through
// the transform, as TranslateBitmapBits would make it from out: a JPEG's rows while they are
// fresh, on the workers beside the decode, the others once out is made. converted is written
// only when the decode succeeds.
bool DecodeImageFileUpright(const std::string& path, int kind, int orientation, TBitmap& out, QString* error = nullptr,
                            const colour::TransformHandle& monitor = nullptr, TBitmap* converted = nullptr);

// The size of the file's first picture from its header, nothing decoded; an empty size when the
// format tells it only by decoding (JPEG XR) or the file cannot be read.
QSize ImageFileSize(const std::string& path, int kind);

// The bytes decoding the file's first picture holds at its largest, from its header: the picture at
// four bytes a pixel (a JPEG or TIFF at the divisor reduction asks for, as DecodeImageFileReduced),
// for a progressive or multi-scan JPEG the whole picture's coefficients, which libjpeg keeps at
// any reduction, and for a TIFF the strip or tile buffers libtiff reads into. 0 for a JPEG whose decode stops at its header (damaged); SIZE_MAX when the
// header tells no size (JPEG XR, a file that cannot be read).
size_t ImageDecodeBytes(const std::string& path, int kind, const std::function<int(QSize)>& reduction);

// Decodes the first picture as DecodeImageFile does, but smaller where the decoder scales while it
// decodes (a JPEG: by 1/2, 1/4 or 1/8, the largest not above the divisor asked; a TIFF: by any
// integer divisor): reduction is asked, with the file's own size from its header, for the divisor
// to decode at (1 = whole). fullSize is the file's own size, whatever the picture's. Other kinds
// are decoded whole.
bool DecodeImageFileReduced(const std::string& path, int kind, const std::function<int(QSize)>& reduction, QImage& out,
                            QSize& fullSize, QString* error = nullptr);

// Number of pictures in the file (frames of a GIF), 0 when it cannot be read.
int ImageFrameCount(const QString& path);

// The file as an endlessly looping animation when it holds more than one frame, else nullptr.
std::unique_ptr<QMovie> OpenAnimation(const QString& path);
std::unique_ptr<QMovie> OpenAnimation(const std::string& path);

// Plays an animation from OpenAnimation from its first frame, as freshly opened, whatever it
// showed before (running, stopped or never started).
void PlayAnimationFromStart(QMovie& movie);

}  // namespace tav
