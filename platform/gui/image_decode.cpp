#include "platform/gui/image_decode.h"

#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/regular_file.h"
#include "platform/core/tbitmap_transform.h"
#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/decode_gate.h"
#include "platform/gui/image_decode_jpeg.h"
#include "platform/gui/image_decode_tiff.h"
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

// The file opened by its bytes through the safe open: a Qt file name is UTF-16 and loses a name
// that is not UTF-8, and Qt's readers never open a pipe or device themselves. Null with the
// reason when it is no readable regular file.
std::unique_ptr<QFile> OpenForReader(const std::string& path, QString* error, QObject* parent = nullptr) {
  FileProblem problem = FileProblem::None;
  const int fd = OpenRegularFile(path, &problem);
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

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Decodes the file's first picture through Qt's readers.
bool ReadThroughQt(QFile& file, QImage& out, QSize& fullSize, QString* error);

// Qt's reader's size of the file's first picture, invalid when it tells none.
QSize QtReaderSize(QFile& file) {
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  file.seek(0);
  return size;
}

// The gate's cost of the file's first picture: a JPEG by its own header alone.
DecodeCost CostOf(QFile& file, int kind, const std::function<int(QSize)>& reduction) {
  return FileDecodeCost(file.handle(), kind == kJpegXrKind, reduction, [&file] { return QtReaderSize(file); });
}

// Any kind but JPEG, once the gate grants its cost: JPEG XR through its helper, TIFF through
// libtiff at the divisor reduction asks for, the rest through Qt's readers.
bool DecodeGranted(const std::string& path, int kind, QFile& file, const std::function<int(QSize)>& reduction,
                   QImage& out, QSize& fullSize, QString* error) {
  if (!GrantDecode(CostOf(file, kind, reduction), error)) return false;
  if (kind == kJpegXrKind) {
    QImage image;
    if (!DecodeJxrFile(path, image, error)) return false;
    fullSize = image.size();
    out = std::move(image);
    return true;
  }
  // A TIFF is read strip by strip and reduced while it is read, at any integer divisor.
  if (IsTiffFile(file.handle()))
    return DecodeTiffReduced(file.handle(), TiffReduction(file.handle(), reduction), out, fullSize, error);
  return ReadThroughQt(file, out, fullSize, error);
}
}  // namespace

bool DecodeImageFile(const QString& path, int kind, QImage& out, QString* error) {
  return DecodeImageFile(PathBytes(path), kind, out, error);
}

bool DecodeImageFile(const std::string& path, int kind, QImage& out, QString* error) {
  QSize fullSize;
  return DecodeImageFileReduced(path, kind, nullptr, out, fullSize, error);
}

namespace {
// The upright picture, and with a monitor transform a JPEG's converted copy made beside its decode.
bool DecodeUprightPicture(const std::string& path, int kind, int orientation, TBitmap& out, QString* error,
                          const colour::TransformHandle& monitor, TBitmap& converted) {
  // One open for the kind, the gate and the decode.
  const std::unique_ptr<QFile> file = OpenForReader(path, error);
  if (!file) return false;
  if (kind != kJpegXrKind && IsJpegFile(file->handle())) {
    if (!monitor) return DecodeJpegFileUpright(file->handle(), orientation, out, error);
    // One row a call: the band workers are the threads.
    const RowConversion toMonitor = [&monitor](const uint8_t* in, uint8_t* to, int width) {
      colour::TranslateRows(monitor, in, to, width, 1, TBitmap::StrideFor(width));
    };
    return DecodeJpegFileUpright(file->handle(), orientation, out, error, toMonitor, &converted);
  }
  QImage image;
  QSize fullSize;
  if (!DecodeGranted(path, kind, *file, nullptr, image, fullSize, error)) return false;
  OrientedRowWriter writer(out, image.width(), image.height(), orientation);
  PutQImageRows(image, writer);
  return true;
}
}  // namespace

bool DecodeImageFileUpright(const std::string& path, int kind, int orientation, TBitmap& out, QString* error,
                            const colour::TransformHandle& monitor, TBitmap* converted) {
  const colour::TransformHandle toMonitor = converted ? monitor : nullptr;
  TBitmap picture, twin;
  if (!DecodeUprightPicture(path, kind, orientation, picture, error, toMonitor, twin)) return false;
  // What the decode did not convert beside it is converted whole, once the decoder's memory is gone.
  if (toMonitor && twin.Empty()) colour::TranslateBitmapBits(toMonitor, picture, twin);
  out = std::move(picture);
  if (toMonitor) *converted = std::move(twin);
  return true;
}

QSize ImageFileSize(const std::string& path, int kind) {
  if (kind == kJpegXrKind) return QSize();
  const std::unique_ptr<QFile> file = OpenForReader(path, nullptr);
  if (!file) return QSize();
  const QSize size = QtReaderSize(*file);
  return size.isValid() ? size : QSize();
}

size_t ImageDecodeBytes(const std::string& path, int kind, const std::function<int(QSize)>& reduction) {
  const std::unique_ptr<QFile> file = OpenForReader(path, nullptr);
  if (!file) return SIZE_MAX;
  const DecodeCost cost = CostOf(*file, kind, reduction);
  // A refused decode holds nothing.
  return cost.Damaged ? 0 : cost.Bytes;
}

bool DecodeImageFileReduced(const std::string& path, int kind, const std::function<int(QSize)>& reduction, QImage& out,
                            QSize& fullSize, QString* error) {
  const std::unique_ptr<QFile> file = OpenForReader(path, error);
  if (!file) return false;
  // A JPEG goes to libjpeg directly, whatever its name: it asks the gate with the header it reads.
  if (kind != kJpegXrKind && IsJpegFile(file->handle())) return DecodeJpegFile(file->handle(), reduction, out, fullSize, error);
  return DecodeGranted(path, kind, *file, reduction, out, fullSize, error);
}

namespace {
bool ReadThroughQt(QFile& file, QImage& out, QSize& fullSize, QString* error) {
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMb);
  const QSize size = reader.size();
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    if (error) *error = reader.errorString();
    return false;
  }
  fullSize = size.isValid() ? size : image.size();
  out = std::move(image);
  return true;
}
}  // namespace

int ImageFrameCount(const QString& path) {
  const std::unique_ptr<QFile> file = OpenForReader(PathBytes(path), nullptr);
  if (!file) return 0;
  QImageReader reader(file.get());
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return 0;
  const int n = reader.imageCount();
  return n > 0 ? n : 1;
}

std::unique_ptr<QMovie> OpenAnimation(const QString& path) { return OpenAnimation(PathBytes(path)); }

std::unique_ptr<QMovie> OpenAnimation(const std::string& path) {
  auto movie = std::make_unique<QMovie>();
  // The movie reads its file for as long as it plays; it owns the opened file.
  std::unique_ptr<QFile> file = OpenForReader(path, nullptr, movie.get());
  if (!file) return nullptr;
  QSize size;
  {
    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.imageCount() <= 1) return nullptr;
    size = reader.size();
    if (!file->seek(0)) return nullptr;
  }
  // The player keeps its reader's screen and the frame it shows: above the cap it is not played.
  if (!GrantDecode(AnimationCost(file->handle(), size), nullptr)) return nullptr;
  movie->setDevice(file.release());
  if (!movie->isValid()) return nullptr;
  movie->setCacheMode(QMovie::CacheNone);
  return movie;
}

void PlayAnimationFromStart(QMovie& movie) {
  movie.stop();
  // A stopped movie rewinds by making a new reader on its device wherever the last read left
  // it, and that reader fails on every second start. Handing it the device back at the start
  // of the file resets the reader and the frame count, as for a movie just opened.
  QIODevice* device = movie.device();
  if (device && device->seek(0)) movie.setDevice(device);
  movie.start();
}

}  // namespace tav
