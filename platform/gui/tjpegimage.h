#pragma once
// The JPEG image object the strip's previews are held in: a decoded picture that loads from
// JPEG bytes or takes a bitmap, and saves itself as JPEG. Gray pictures stay gray. JPEG bytes
// may also be held undecoded; the picture is then decoded when it is first asked for.
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/tbitmap.h"

class TJPEGImage {
 public:
  int Width() const { return Picture().width(); }
  int Height() const { return Picture().height(); }
  bool Empty() const { return Picture().isNull(); }
  bool Grayscale() const { return Picture().format() == QImage::Format_Grayscale8; }

  // Decodes JPEG bytes; false (picture unchanged) when they are not a JPEG picture.
  bool LoadFromBytes(const uint8_t* data, size_t size);
  // Keeps JPEG bytes in place of the picture without decoding them. Bytes that turn out to
  // be no JPEG picture leave the object empty once decoded.
  void HoldBytes(const uint8_t* data, size_t size);
  // Decodes held bytes now: false when they are no JPEG picture; true when none are held.
  bool Decode();
  // The size of the held bytes' picture from their header, nothing decoded; empty when no bytes
  // are held or their header is no JPEG one.
  QSize HeldSize() const;
  // Decodes held bytes reduced by libjpeg to 1/reduction (1, 2, 4 or 8; sides rounded up), as
  // Decode does otherwise. A picture the direct decode cannot take (CMYK) is decoded whole.
  bool DecodeReduced(int reduction);
  // The last decode was refused as too large for the decode gate (the object is then empty).
  bool TooLarge() const { return fTooLarge; }
  // Takes a 24-bit picture.
  void Assign(const TBitmap& bitmap);
  // Takes a gray picture held one byte per pixel, rows from the top.
  void AssignGray(const uint8_t* pixels, int width, int height, size_t rowStride);
  void Assign(const QImage& image);

  // Rows [first, first + count) of the picture, same kind (gray or colour).
  void KeepRows(int first, int count);

  std::vector<uint8_t> SaveToBytes(int quality = 90) const;
  const QImage& Image() const { return Picture(); }
  TBitmap ToBitmap() const;

 private:
  // The picture, decoded from held bytes first (so the object is one thread's at a time).
  const QImage& Picture() const;

  mutable QImage fImage;
  mutable std::vector<uint8_t> fHeld;
  mutable bool fTooLarge = false;
};
