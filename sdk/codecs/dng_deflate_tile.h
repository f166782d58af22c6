#pragma once
// Deflate (Compression 8) tiles and strips with the TIFF/DNG predictors.
#include <cstddef>
#include <vector>

#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_tag_values.h"  // the Predictor values

// The shape of one compressed tile or strip.
struct dng_deflate_layout {
  uint32 fRows = 0;
  uint32 fCols = 0;            // pixels per row
  uint32 fPlanes = 1;          // samples per pixel (interleaved)
  uint32 fBitsPerSample = 16;  // integers: 8, 16, 32; floats: 16, 24, 32
  bool fIsFloat = false;
  bool fBigEndian = false;     // byte order of the file (integer samples)
  uint32 fPredictor = cpNullPredictor;

  uint32 RowSamples() const { return fCols * fPlanes; }
};

// True for the predictors DecodeDeflateTile understands with this sample format.
bool IsSupportedDeflatePredictor(const dng_deflate_layout& layout);

// Inflates src and undoes the predictor. Output rows hold native samples: uint8, uint16 or uint32
// for integers; real32 for floats (16- and 24-bit floats are expanded to 32 bits). Row r goes to
// dst + r * dstRowBytes (aligned for the sample type). An unsupported layout, damaged or short
// data throw dng_error_bad_format.
void DecodeDeflateTile(const uint8* src, size_t srcSize, const dng_deflate_layout& layout, void* dst,
                       ptrdiff_t dstRowBytes);

// The reverse, for writers: src rows hold native samples as DecodeDeflateTile produces them
// (integers of 8, 16 or 32 bits with predictor 1, 2 or its X2/X4 forms; 32-bit floats with
// predictor 1, 3 or its X2/X4 forms). The layout's byte order decides the order of the samples in
// the stream where no floating-point predictor is used.
void EncodeDeflateTile(const void* src, ptrdiff_t srcRowBytes, const dng_deflate_layout& layout,
                       std::vector<uint8>& out, int level = 6);
