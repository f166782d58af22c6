#pragma once
// The JPEG image object the strip's previews are held in: a decoded picture that loads from
// JPEG bytes or takes a bitmap, and saves itself as JPEG. Gray pictures stay gray.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/tbitmap.h"

class TJPEGImage {
 public:
  int Width() const { return fImage.width(); }
  int Height() const { return fImage.height(); }
  bool Empty() const { return fImage.isNull(); }
  bool Grayscale() const { return fImage.format() == QImage::Format_Grayscale8; }

  // Decodes JPEG bytes; false (picture unchanged) when they are not a JPEG picture.
  bool LoadFromBytes(const uint8_t* data, size_t size);
  // Takes a 24-bit picture.
  void Assign(const TBitmap& bitmap);
  // Takes a gray picture held one byte per pixel, rows from the top.
  void AssignGray(const uint8_t* pixels, int width, int height, size_t rowStride);
  void Assign(const QImage& image);

  // Rows [first, first + count) of the picture, same kind (gray or colour).
  void KeepRows(int first, int count);

  std::vector<uint8_t> SaveToBytes(int quality = 90) const;
  const QImage& Image() const { return fImage; }
  TBitmap ToBitmap() const;

 private:
  QImage fImage;
};
