#include "platform/gui/image_decode.h"

#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/gui/jxr_decoder.h"

namespace tav {
namespace {
constexpr int kJpegXrKind = 7;
// Qt's readers refuse pictures whose decoded size exceeds this many megabytes.
constexpr int kAllocationLimitMb = 1024;

// The reader's settings for every file kind it decodes.
bool ReadFirstPicture(QImageReader& reader, QImage& out, QString* error) {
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

// The file opened by its bytes: a Qt file name is UTF-16 and loses a name that is not UTF-8.
std::unique_ptr<QFile> OpenByBytes(const std::string& path, QString* error = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = file->errorString();
    return nullptr;
  }
  return file;
}
}  // namespace

bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error) {
  if (kind == kJpegXrKind) return DecodeJxrFile(path.toStdString(), out, error);
  QImageReader reader(path);
  return ReadFirstPicture(reader, out, error);
}

bool DecodeImageFile(const std::string& path, int kind, QImage& out, QString* error) {
  if (kind == kJpegXrKind) return DecodeJxrFile(path, out, error);
  const std::unique_ptr<QFile> file = OpenByBytes(path, error);
  if (!file) return false;
  QImageReader reader(file.get());
  return ReadFirstPicture(reader, out, error);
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

std::unique_ptr<QMovie> OpenAnimation(const std::string& path) {
  std::unique_ptr<QFile> file = OpenByBytes(path);
  if (!file) return nullptr;
  {
    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.imageCount() <= 1 || !file->seek(0)) return nullptr;
  }
  auto movie = std::make_unique<QMovie>();
  file->setParent(movie.get());  // the movie reads from it as long as it plays
  movie->setDevice(file.release());
  if (!movie->isValid()) return nullptr;
  movie->setCacheMode(QMovie::CacheNone);
  return movie;
}

}  // namespace tav
