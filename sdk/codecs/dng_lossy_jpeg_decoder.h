#pragma once
// Baseline (DCT) JPEG decoding through libjpeg-turbo: lossy DNG tiles and JPEG previews.
#include <cstddef>
#include <memory>

#include "sdk/base/dng_types.h"

// The fewest bytes a complete stream of width x height pixels takes: every 8x8 block costs a DC code
// of at least one bit, and with sampling factors of 1 to 4 the fullest-sampled component has a block
// for every 8 x 32 pixels or fewer.
constexpr uint64 LossyJPEGMinimumBytes(uint64 width, uint64 height) { return width * height / 256 / 8; }

class dng_lossy_jpeg_decoder {
 public:
  // tables/tablesSize: an optional abbreviated stream holding only tables (the JPEGTables tag).
  dng_lossy_jpeg_decoder(const uint8* data, size_t size, const uint8* tables = nullptr, size_t tablesSize = 0);
  ~dng_lossy_jpeg_decoder();
  dng_lossy_jpeg_decoder(const dng_lossy_jpeg_decoder&) = delete;
  dng_lossy_jpeg_decoder& operator=(const dng_lossy_jpeg_decoder&) = delete;

  void ReadHeader();
  uint32 Width() const;
  uint32 Height() const;
  uint32 Components() const;  // of the output: 1 (grey) or 3 (RGB)

  // Decodes into 8-bit rows of Width() x Components() samples, row r at dst + r * rowStep bytes.
  void Decode(uint8* dst, ptrdiff_t rowStep);

  struct state;

 private:
  std::unique_ptr<state> fState;
};
