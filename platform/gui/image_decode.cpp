#include "platform/gui/image_decode.h"

#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QSysInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/core/regular_file.h"
#include "platform/core/tbitmap_transform.h"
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

// A PNG with a chunk that claims more bytes than the file has left: libpng would take the claim
// (gigabytes for a few hundred bytes) before it finds the file short, and fail there.
bool PngChunkOverruns(int fd) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[8];
  struct stat st {};
  if (::pread(fd, head, 8, 0) != 8 || std::memcmp(head, kSignature, 8) != 0 || ::fstat(fd, &st) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  for (uint64_t at = 8; at + 8 <= size;) {
    if (::pread(fd, head, 8, static_cast<off_t>(at)) != 8) return false;
    const uint64_t length = uint64_t{head[0]} << 24 | uint64_t{head[1]} << 16 | uint64_t{head[2]} << 8 | head[3];
    if (at + 12 + length > size) return true;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return false;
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
// Rows of a decoded picture converted at a time.
constexpr int kUprightBandRows = 64;

// The picture's rows in bands, each converted as QImageToBitmap converts a whole picture.
void PutUpright(const QImage& image, OrientedRowWriter& writer) {
  // Opaque 32-bit rows are taken as they are.
  if (image.format() == QImage::Format_RGB32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    writer.Put(0, image.height(), image.constBits(), static_cast<size_t>(image.bytesPerLine()),
               OrientedRowWriter::Pixels::Bgrx);
    return;
  }
  for (int y = 0; y < image.height(); y += kUprightBandRows) {
    const int n = std::min(kUprightBandRows, image.height() - y);
    QImage band = image.copy(0, y, image.width(), n);
    if (band.hasAlphaChannel()) band = band.convertToFormat(QImage::Format_RGB32);
    band = band.convertToFormat(QImage::Format_RGB888);
    writer.Put(y, n, band.constBits(), static_cast<size_t>(band.bytesPerLine()), OrientedRowWriter::Pixels::Rgb);
  }
}
}  // namespace

bool DecodeImageFileUpright(const std::string& path, int kind, int orientation, TBitmap& out, QString* error) {
  QImage image;
  if (kind == kJpegXrKind) {
    if (!DecodeJxrFile(path, image, error)) return false;
  } else {
    // One open for the kind and the decode.
    const std::unique_ptr<QFile> file = OpenForReader(path, error);
    if (!file) return false;
    if (IsJpegFile(file->handle())) return DecodeJpegFileUpright(file->handle(), orientation, out, error);
    QSize fullSize;
    const bool read = IsTiffFile(file->handle()) ? DecodeTiffReduced(file->handle(), 1, image, fullSize, error)
                                                 : ReadThroughQt(*file, image, fullSize, error);
    if (!read) return false;
  }
  TBitmap picture;
  OrientedRowWriter writer(picture, image.width(), image.height(), orientation);
  PutUpright(image, writer);
  image = QImage();
  out = std::move(picture);
  return true;
}

QSize ImageFileSize(const std::string& path, int kind) {
  if (kind == kJpegXrKind) return QSize();
  const std::unique_ptr<QFile> file = OpenForReader(path, nullptr);
  if (!file) return QSize();
  QImageReader reader(file.get());
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  return size.isValid() ? size : QSize();
}

size_t ImageDecodeBytes(const std::string& path, int kind, const std::function<int(QSize)>& reduction) {
  constexpr size_t kUnknown = SIZE_MAX;
  if (kind == kJpegXrKind) return kUnknown;
  const std::unique_ptr<QFile> file = OpenForReader(path, nullptr);
  if (!file) return kUnknown;
  if (IsTiffFile(file->handle())) return TiffDecodeBytes(file->handle(), TiffReduction(file->handle(), reduction));
  QSize size;
  size_t kept = 0;
  int d = 1;
  if (IsJpegFile(file->handle())) {
    JpegFacts facts;
    // The decode stops at the same header.
    if (!ReadJpegFacts(file->handle(), facts, nullptr) || facts.damaged) return 0;
    size = facts.size;
    kept = facts.coefficientBytes;
    d = JpegReduction(reduction, size);
  } else {
    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    size = reader.size();
    if (!size.isValid()) return kUnknown;
  }
  const size_t w = (static_cast<size_t>(size.width()) + d - 1) / d, h = (static_cast<size_t>(size.height()) + d - 1) / d;
  return w * h * 4 + kept;
}

bool DecodeImageFileReduced(const std::string& path, int kind, const std::function<int(QSize)>& reduction, QImage& out,
                            QSize& fullSize, QString* error) {
  if (kind == kJpegXrKind) {
    QImage image;
    if (!DecodeJxrFile(path, image, error)) return false;
    fullSize = image.size();
    out = std::move(image);
    return true;
  }
  const std::unique_ptr<QFile> file = OpenForReader(path, error);
  if (!file) return false;
  // A JPEG goes to libjpeg directly, whatever its name: its memory is bounded there.
  if (IsJpegFile(file->handle())) return DecodeJpegFile(file->handle(), reduction, out, fullSize, error);
  // A TIFF is read strip by strip and reduced while it is read, at any integer divisor.
  if (IsTiffFile(file->handle()))
    return DecodeTiffReduced(file->handle(), TiffReduction(file->handle(), reduction), out, fullSize, error);
  return ReadThroughQt(*file, out, fullSize, error);
}

namespace {
bool ReadThroughQt(QFile& file, QImage& out, QSize& fullSize, QString* error) {
  if (PngChunkOverruns(file.handle())) {
    if (error) *error = QStringLiteral("The PNG data is damaged");
    return false;
  }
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
  {
    QImageReader reader(file.get());
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || reader.imageCount() <= 1 || !file->seek(0)) return nullptr;
  }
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
