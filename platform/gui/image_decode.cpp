#include "platform/gui/image_decode.h"

#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <unistd.h>

#include "platform/core/regular_file.h"
#include "platform/gui/jxr_decoder.h"

namespace tav {
namespace {
constexpr int kJpegXrKind = 7;
// Qt's readers refuse pictures whose decoded size exceeds this many megabytes.
constexpr int kAllocationLimitMb = 1024;

// A QFile on a descriptor that this code opened and closes itself, so that opening and closing
// stay on the same side.
class DescriptorFile : public QFile {
 public:
  DescriptorFile(int fd, QObject* parent) : QFile(parent), fFd(fd) {}
  ~DescriptorFile() override {
    QFile::close();
    ::close(fFd);
  }

 private:
  int fFd;
};

// The file opened through the safe open, so that Qt's readers never open a pipe or device
// themselves. Null with the reason when it is no readable regular file.
std::unique_ptr<QFile> OpenForReader(const QString& path, QString* error, QObject* parent = nullptr) {
  FileProblem problem = FileProblem::None;
  const int fd = OpenRegularFile(path.toStdString(), &problem);
  if (fd < 0) {
    if (error) *error = QString::fromUtf8(FileProblemText(problem));
    return nullptr;
  }
  auto file = std::make_unique<DescriptorFile>(fd, parent);
  if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    if (error) *error = file->errorString();
    return nullptr;
  }
  return file;
}
}  // namespace

bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error) {
  if (kind == kJpegXrKind) return DecodeJxrFile(path.toStdString(), out, error);
  const std::unique_ptr<QFile> file = OpenForReader(path, error);
  if (!file) return false;
  QImageReader reader(file.get());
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
  const std::unique_ptr<QFile> file = OpenForReader(path, nullptr);
  if (!file) return 0;
  QImageReader reader(file.get());
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return 0;
  const int n = reader.imageCount();
  return n > 0 ? n : 1;
}

std::unique_ptr<QMovie> OpenAnimation(const QString& path) {
  if (ImageFrameCount(path) <= 1) return nullptr;
  auto movie = std::make_unique<QMovie>();
  // The movie reads its file for as long as it plays; it owns the opened file.
  std::unique_ptr<QFile> file = OpenForReader(path, nullptr, movie.get());
  if (!file) return nullptr;
  movie->setDevice(file.release());
  if (!movie->isValid()) return nullptr;
  movie->setCacheMode(QMovie::CacheNone);
  return movie;
}

}  // namespace tav
