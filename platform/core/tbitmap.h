#pragma once
// 24-bit bitmap with the device-independent layout the drawing code expects:
// rows stored bottom-up, BGR byte order, each row padded to 4 bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/zeroed_block.h"

class TMemoryStream;

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  bool Empty() const { return fWidth == 0 || fHeight == 0; }
  // Bytes from one row to the next in memory (rows are 4-byte aligned).
  size_t RowStride() const { return fStride; }
  static size_t StrideFor(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

  // Resizes; pixel contents become black. Negative sizes count as 0.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, fHeight); }
  void SetHeight(int height) { SetSize(fWidth, height); }

  // Row y counted from the top (0 = top row); BGR triples.
  uint8_t* ScanLine(int y) { return fBits.data() + RowOffset(y); }
  const uint8_t* ScanLine(int y) const { return fBits.data() + RowOffset(y); }

  // The whole pixel memory, bottom row first.
  uint8_t* Bits() { return fBits.data(); }
  const uint8_t* Bits() const { return fBits.data(); }
  size_t BitsSize() const { return fBits.size(); }

  void Assign(const TBitmap& other) { *this = other; }
  void Fill(uint8_t b, uint8_t g, uint8_t r);

  // Windows BMP file (file header + 40-byte info header, 24 bits, bottom-up).
  std::vector<uint8_t> SaveToBMP() const;
  // Reads a 24-bit uncompressed BMP (bottom-up or top-down); false on anything else.
  bool LoadFromBMP(const uint8_t* data, size_t size);
  // Writes a BMP file at the stream's position; reads one from the position (false on anything
  // but a 24-bit uncompressed BMP, leaving the bitmap unchanged).
  void SaveToStream(TMemoryStream& stream) const;
  bool LoadFromStream(TMemoryStream& stream);
  bool SaveToFile(const char* path) const;
  bool LoadFromFile(const char* path);

  bool operator==(const TBitmap& o) const { return fWidth == o.fWidth && fHeight == o.fHeight && fBits == o.fBits; }

 private:
  size_t RowOffset(int y) const { return static_cast<size_t>(fHeight - 1 - y) * fStride; }

  int fWidth = 0;
  int fHeight = 0;
  size_t fStride = 0;
  tav::ZeroedArray<uint8_t> fBits;
};
