#pragma once
// Lossless (SOF3) Huffman JPEG encoder: writes a complete SOI..EOI stream with Huffman tables
// optimised for the given samples (one table per component).
#include <cstddef>
#include <vector>

#include "sdk/base/dng_types.h"

class dng_lossless_jpeg_encoder {
 public:
  // components 1..4, precision 2..16 bits, predictor 1..7.
  dng_lossless_jpeg_encoder(uint32 width, uint32 height, uint32 components, uint32 precision,
                            uint32 predictor = 1);

  // Encodes Height() rows of width x components interleaved samples, row r at src + r * rowStep
  // (counted in samples). Samples must fit the precision. Appends the stream to out.
  void Encode(const uint16* src, ptrdiff_t rowStep, std::vector<uint8>& out) const;

  uint32 Width() const { return fWidth; }
  uint32 Height() const { return fHeight; }
  uint32 Components() const { return fComponents; }
  uint32 Precision() const { return fPrecision; }
  uint32 Predictor() const { return fPredictor; }

 private:
  uint32 fWidth;
  uint32 fHeight;
  uint32 fComponents;
  uint32 fPrecision;
  uint32 fPredictor;
};
