#include "platform/gui/image_decode.h"

#include <QImageReader>
#include <QMovie>

#include "platform/gui/jxr_decoder.h"

namespace tav {
namespace {
constexpr int kJpegXrKind = 7;
// Qt's readers refuse pictures whose decoded size exceeds this many megabytes.
constexpr int kAllocationLimitMb = 1024;
}  // namespace

bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error) {
  if (kind == kJpegXrKind) return DecodeJxrFile(path.toStdString(), out, error);
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMb);
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    if (error) *error = reader.errorString();
    return false;
  }
  out = std::move(image);
  return true;
}

int ImageFrameCount(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return 0;
  const int n = reader.imageCount();
  return n > 0 ? n : 1;
}

std::unique_ptr<QMovie> OpenAnimation(const QString& path) {
  if (ImageFrameCount(path) <= 1) return nullptr;
  auto movie = std::make_unique<QMovie>(path);
  if (!movie->isValid()) return nullptr;
  movie->setCacheMode(QMovie::CacheNone);
  return movie;
}

}  // namespace tav
