#pragma once
// Stage 2's 16-bit plane read in place as mosaic rows. At factor 1 the integer copy would hold the
// same values, so the demosaic reads these rows directly and the copy's 4 bytes a pixel are saved.
#include <cstddef>
#include <cstdint>

class MosaicRows16 {
 public:
  MosaicRows16() = default;
  // Rows of `width` contiguous samples, `rowStep` samples apart.
  MosaicRows16(const uint16_t* base, ptrdiff_t rowStep, int height, int width)
      : fBase(base), fRowStep(rowStep), fHeight(height > 0 ? height : 0), fWidth(width > 0 ? width : 0) {}
  int Height() const { return fHeight; }
  int Width() const { return fWidth; }
  const uint16_t* Row(int r) const { return fBase + r * fRowStep; }

 private:
  const uint16_t* fBase = nullptr;
  ptrdiff_t fRowStep = 0;
  int fHeight = 0;
  int fWidth = 0;
};
