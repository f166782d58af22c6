/*
 * Holds a picture as a QImage. JPEG bytes are decoded through libjpeg directly for grey, YCbCr and
 * RGB data, and through Qt's reader for other kinds, unless the direct decode refused them. Bytes
 * given to HoldBytes wait in fHeld; Picture decodes them on first use and drops them whether or
 * not that worked. Every call that stores a new picture clears fHeld, so held bytes never replace
 * a picture set later.
 */
#include "platform/gui/tjpegimage.h"

#include <QBuffer>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/gui/bitmap_qimage.h"
#include "platform/gui/decode_gate.h"
#include "platform/gui/image_decode_jpeg.h"
#include "platform/gui/jpeg_error.h"

namespace {

using tav::JpegError;

// Colour and grey pictures straight through libjpeg-turbo (Qt's reader costs several times the
// decode for a small preview); false leaves other kinds (CMYK, damaged data) to Qt's reader,
// unless refused: bytes that cannot fill the size they claim, or a decode over libjpeg's memory
// bound, are no picture for any reader.
bool DecodeJpegDirect(const uint8_t* data, size_t size, QImage& into, int reduction, bool& refused, bool& tooLarge) {
  jpeg_decompress_struct info{};
  JpegError err{};
  err.Install(info);
  QImage img;
  // A fatal libjpeg error jumps back here through err.jump; only an out-of-memory error marks the
  // bytes refused, and any other lets DecodeJpeg try Qt's reader.
  if (setjmp(err.jump)) {
    refused = err.OutOfMemory();
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  tav::BoundJpegMemory(info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const tav::JpegFacts facts = tav::JpegFactsOf(info, info.src->bytes_in_buffer);
  // Above the gate's cap no reader decodes it.
  tooLarge = !facts.damaged && !tav::GrantDecode(tav::JpegFactsCost(facts, reduction, 3), nullptr);
  if (facts.damaged || tooLarge) {
    refused = true;
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  // CMYK and other colour spaces return unrefused, so DecodeJpeg decodes them with Qt's reader at
  // full size.
  if (!grey && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  info.scale_num = 1;
  // libjpeg scales the output to 1/reduction with sides rounded up: 4001 by 3000 at reduction 4
  // gives 1001 by 750.
  info.scale_denom = static_cast<unsigned>(reduction);
  jpeg_start_decompress(&info);
  // libjpeg's output rows (three bytes per pixel for RGB, one for grey) match these formats, so
  // each scanline is read straight into the image's row.
  img = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
               grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (img.isNull()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = img.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  into = std::move(img);
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, QImage& into, bool& tooLarge, int reduction = 1) {
  tooLarge = false;
  // loadFromData takes an int size, hence the bound; tooLarge is reset first so an earlier refusal
  // does not linger.
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  bool refused = false;
  if (DecodeJpegDirect(data, size, into, reduction, refused, tooLarge)) return true;
  if (refused) return false;
  QImage img;
  if (!img.loadFromData(data, static_cast<int>(size), "JPEG")) return false;
  // Qt's result is brought to the direct decode's two formats, so Grayscale and the row layout
  // agree whichever reader ran.
  if (img.format() != QImage::Format_Grayscale8) img = img.convertToFormat(QImage::Format_RGB888);
  into = std::move(img);
  return true;
}
}  // namespace

bool TJPEGImage::LoadFromBytes(const uint8_t* data, size_t size) {
  QImage img;
  // On failure the picture and held bytes stay, but fTooLarge reports this call.
  if (!DecodeJpeg(data, size, img, fTooLarge)) return false;
  fHeld.clear();
  fImage = std::move(img);
  return true;
}

void TJPEGImage::HoldBytes(const uint8_t* data, size_t size) {
  fImage = QImage();
  fTooLarge = false;
  fHeld.assign(data, data + size);
}

bool TJPEGImage::Decode() {
  if (fHeld.empty()) return true;
  return !Picture().isNull();  // held bytes replaced the picture, so a failed decode leaves none
}

QSize TJPEGImage::HeldSize() const {
  if (fHeld.empty() || fHeld.size() > static_cast<size_t>(INT32_MAX)) return QSize();
  jpeg_decompress_struct info{};
  JpegError err{};
  err.Install(info);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return QSize();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, fHeld.data(), static_cast<unsigned long>(fHeld.size()));
  QSize size;
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0 &&
      info.image_width <= INT32_MAX && info.image_height <= INT32_MAX)
    size = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
  jpeg_destroy_decompress(&info);
  return size;
}

bool TJPEGImage::DecodeReduced(int reduction) {
  if (fHeld.empty()) return true;
  // Any other reduction, 3 for example, decodes at full size.
  if (reduction != 2 && reduction != 4 && reduction != 8) reduction = 1;
  fImage = QImage();
  DecodeJpeg(fHeld.data(), fHeld.size(), fImage, fTooLarge, reduction);
  // Cleared even on failure, so Picture does not retry a failed decode.
  fHeld.clear();
  return !fImage.isNull();
}

const QImage& TJPEGImage::Picture() const {
  // The const accessor writes the mutable fields; the held bytes go whether the decode worked or
  // not, so it is tried once.
  if (!fHeld.empty()) {
    DecodeJpeg(fHeld.data(), fHeld.size(), fImage, fTooLarge);
    fHeld.clear();
  }
  return fImage;
}

void TJPEGImage::Assign(const TBitmap& bitmap) {
  fHeld.clear();
  fTooLarge = false;
  fImage = BitmapToQImage(bitmap);
}

void TJPEGImage::AssignGray(const uint8_t* pixels, int width, int height, size_t rowStride) {
  QImage img(width, height, QImage::Format_Grayscale8);
  // rowStride is in bytes; only width bytes of each source row are copied, so any padding past
  // them is skipped.
  for (int y = 0; y < height; ++y) std::memcpy(img.scanLine(y), pixels + y * rowStride, static_cast<size_t>(width));
  fHeld.clear();
  fTooLarge = false;
  fImage = std::move(img);
}

void TJPEGImage::Assign(const QImage& image) {
  fHeld.clear();
  fTooLarge = false;
  fImage = image;
}

void TJPEGImage::KeepRows(int first, int count) {
  Picture();
  if (fImage.isNull()) return;
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // Clamped to the picture: with 100 rows, first 90 and count 20 keep rows 90 to 99, while first
  // 120 leaves no rows.
  if (first + count > fImage.height()) count = fImage.height() - first;
  if (count <= 0) {
    fImage = QImage(fImage.width(), 0, fImage.format());
    return;
  }
  fImage = fImage.copy(0, first, fImage.width(), count);
}

std::vector<uint8_t> TJPEGImage::SaveToBytes(int quality) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Picture().save(&buffer, "JPEG", quality);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TBitmap TJPEGImage::ToBitmap() const {
  TBitmap b;
  QImageToBitmap(Picture(), b);
  return b;
}
