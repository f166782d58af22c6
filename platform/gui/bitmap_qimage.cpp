#include "platform/gui/bitmap_qimage.h"

#include <QSysInfo>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/core/tbitmap_transform.h"
#include "platform/core/worker_thread.h"
#include "platform/core/zeroed_block.h"

namespace {

struct PixelBlock {
  void* data;
  size_t size;
};

void FreePixelBlock(void* info) {
  auto* block = static_cast<PixelBlock*>(info);
  tav::FreeZeroed(block->data, block->size);
  delete block;
}

// A large picture's pixels come from whole fresh pages: a few faults instead of one per 4 KB
// of a heap block, which for a 24 MP picture costs more than the conversion itself.
QImage NewImage(int width, int height, QImage::Format format) {
  constexpr size_t kOwnPagesFrom = size_t{1} << 20;
  const size_t depth = format == QImage::Format_RGB32 ? 4 : 3;
  const size_t bpl = (static_cast<size_t>(width) * depth + 3) & ~size_t{3};
  const size_t size = bpl * static_cast<size_t>(height);
  if (width <= 0 || height <= 0 || size < kOwnPagesFrom) return QImage(width, height, format);
  void* data = tav::AllocateZeroed(size);
  if (!data) return QImage(width, height, format);
  return QImage(static_cast<uchar*>(data), width, height, static_cast<qsizetype>(bpl), format, FreePixelBlock,
                new PixelBlock{data, size});
}

// One BGR row as 0xffRRGGBB words: a pixel's three bytes read as one little-endian word with
// the next pixel's first byte, which the opaque alpha replaces. The last pixel is read alone, so
// that no byte past the row is read.
void BgrRowToRgb32(const uint8_t* src, QRgb* out, int w) {
  int x = 0;
  if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    for (; x + 1 < w; ++x) {
      uint32_t v;
      std::memcpy(&v, src + 3 * x, sizeof v);
      out[x] = v | 0xFF000000u;
    }
  }
  for (; x < w; ++x) out[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
}

}  // namespace

QImage BitmapToQImage(const TBitmap& bitmap, QImage::Format format) {
  const bool rgb32 = format == QImage::Format_RGB32;
  QImage out = NewImage(bitmap.Width(), bitmap.Height(), rgb32 ? QImage::Format_RGB32 : QImage::Format_RGB888);
  const int w = bitmap.Width();
  // Row addresses taken once: the workers must not each detach the image.
  uchar* const bits = out.isNull() ? nullptr : out.bits();
  const qsizetype bpl = out.bytesPerLine();
  auto rows = [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint8_t* src = bitmap.ScanLine(y);
      uchar* dst = bits + bpl * y;
      if (rgb32) {
        BgrRowToRgb32(src, reinterpret_cast<QRgb*>(dst), w);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  };
  // A large picture (a full render shown in the viewer) is converted in row bands on eight
  // workers; each band writes only its own rows.
  constexpr int kBands = 8;
  constexpr int64_t kBandedPixels = 1 << 20;
  if (static_cast<int64_t>(w) * bitmap.Height() < kBandedPixels) {
    rows(0, bitmap.Height());
    return out;
  }
  RunBands(kBands, 60000, [&](int band) {
    const TBand b = SplitBand(bitmap.Height(), kBands, band);
    rows(b.first, b.last);
  });
  return out;
}

void PutQImageRows(const QImage& image, OrientedRowWriter& writer) {
  // Opaque 32-bit rows are taken as they are.
  if (image.format() == QImage::Format_RGB32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    writer.Put(0, image.height(), image.constBits(), static_cast<size_t>(image.bytesPerLine()),
               OrientedRowWriter::Pixels::Bgrx);
    return;
  }
  const int w = image.width(), h = image.height();
  // Converted a band of rows at a time: a large picture is never held twice beside the bitmap.
  constexpr int kBandRows = 64;
  for (int y0 = 0; y0 < h; y0 += kBandRows) {
    const int rows = std::min(kBandRows, h - y0);
    QImage band(image.constScanLine(y0), w, rows, image.bytesPerLine(), image.format());
    band.setColorTable(image.colorTable());
    const QImage rgb = image.hasAlphaChannel() ? band.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGB888)
                                               : band.convertToFormat(QImage::Format_RGB888);
    writer.Put(y0, rows, rgb.constBits(), static_cast<size_t>(rgb.bytesPerLine()), OrientedRowWriter::Pixels::Rgb);
  }
}

void QImageToBitmap(const QImage& image, TBitmap& bitmap) {
  OrientedRowWriter writer(bitmap, image.width(), image.height(), 1);
  PutQImageRows(image, writer);
}
