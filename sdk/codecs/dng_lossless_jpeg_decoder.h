#pragma once
// Lossless (process 14, SOF3) Huffman JPEG decoder over a byte buffer.
//
// Usage: construct over the tile's bytes, call ReadHeader(), check Width(), Height(), Components()
// and Precision() against the tile, then Decode() into the caller's rows. Each output row holds
// Width() pixels of Components() interleaved samples, i.e. RowSamples() uint16 values. A CFA tile
// stored as two components of half width (components x JPEG width = tile width) therefore comes
// out as plain tile rows without any reshuffling.
//
// The decoder keeps no global state: one decoder per tile, any number in parallel.
// Damaged, truncated or hostile data throws dng_error_bad_format; it never reads outside the buffer.
#include <cstddef>
#include <memory>

#include "sdk/base/dng_types.h"

class dng_lossless_jpeg_decoder {
 public:
  dng_lossless_jpeg_decoder(const uint8* data, size_t size);
  ~dng_lossless_jpeg_decoder();
  dng_lossless_jpeg_decoder(const dng_lossless_jpeg_decoder&) = delete;
  dng_lossless_jpeg_decoder& operator=(const dng_lossless_jpeg_decoder&) = delete;

  // Parses the markers up to the first scan header.
  void ReadHeader();

  uint32 Width() const;       // samples per line of one component
  uint32 Height() const;      // lines
  uint32 Components() const;  // 1..4
  uint32 Precision() const;   // 2..16 bits
  uint32 RowSamples() const { return Width() * Components(); }

  // Decodes every scan of the frame. Row r goes to dst + r * rowStep (rowStep counted in samples,
  // at least RowSamples()). Calls ReadHeader() first when the caller did not.
  void Decode(uint16* dst, ptrdiff_t rowStep);

  struct state;

 private:
  std::unique_ptr<state> fState;
};

// The fewest bytes a complete stream of `samples` samples takes: each sample costs a Huffman code of
// at least one bit.
constexpr uint64 LosslessJPEGMinimumBytes(uint64 samples) { return samples / 8; }

// Decodes a lossless JPEG stream into a tile of `rows` rows of `rowSamples` samples
// (row r at dst + r * rowStep). The stream's frame need not have the tile's shape: only the total
// sample count must match, as the DNG format allows; rows are then refilled in stream order.
// Throws dng_error_bad_format when the counts differ or the data is damaged.
void DecodeLosslessJPEGTile(const uint8* data, size_t size, uint16* dst, uint32 rows, uint32 rowSamples,
                            ptrdiff_t rowStep);
