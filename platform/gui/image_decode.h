#pragma once
// Decoding the non-DNG file kinds of the strip: JPEG, TIFF, GIF, PNG, BMP and ICO through Qt's
// image readers, JPEG XR through libjxr. Orientation is not applied here (see
// image_orientation.h): the strip turns images by the orientation it reads itself.
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QMovie;

namespace tav {

// Decodes the first picture of the file. kind is the file-kind code (7 = JPEG XR; the other
// image kinds go to Qt's readers, which recognise the format from the content). False with a
// reason on any failure; out is then unchanged.
bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error = nullptr);
// The same for a path given as the file system's bytes (any name, UTF-8 or not).
bool DecodeImageFile(const std::string& path, int kind, QImage& out, QString* error = nullptr);

// The size of the file's first picture from its header, nothing decoded; an empty size when the
// format tells it only by decoding (JPEG XR) or the file cannot be read.
QSize ImageFileSize(const std::string& path, int kind);

// Decodes the first picture as DecodeImageFile does, but smaller where the decoder scales while it
// decodes (a JPEG: by 1/2, 1/4 or 1/8): reduction is asked, with the file's own size from its
// header, for the divisor to decode at (1 = whole). fullSize is the file's own size, whatever the
// picture's. Other kinds are decoded whole.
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
