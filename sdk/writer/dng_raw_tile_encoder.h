#pragma once
// Encodes an image of 16-bit samples into the strips or tiles of a TIFF IFD: uncompressed
// (8-bit or 16-bit storage in the file's byte order) or lossless JPEG. Tiles are encoded in
// parallel; each worker takes whole tiles and writes only its own tiles' buffers.
#include <cstddef>
#include <vector>

#include "sdk/base/dng_types.h"

// How an image is cut into strips or tiles.
struct dng_tile_grid {
  uint32 fImageWidth = 0;
  uint32 fImageLength = 0;
  uint32 fTileWidth = 0;   // for strips: the image width
  uint32 fTileLength = 0;  // for strips: rows per strip
  bool fStrips = false;

  // Tiles of the given size, or strips (tileSize 0) of about 64 KB of samples each; one
  // strip when oneStrip is set (a lossless JPEG in strips is read best as one stream).
  static dng_tile_grid Make(uint32 width, uint32 length, uint32 planes, uint32 tileSize, bool oneStrip);

  uint32 TilesAcross() const { return (fImageWidth + fTileWidth - 1) / fTileWidth; }
  uint32 TilesDown() const { return (fImageLength + fTileLength - 1) / fTileLength; }
  uint32 TileCount() const { return TilesAcross() * TilesDown(); }
  // Rows and columns of the image the tile covers (a strip's last rows may be fewer; tiles
  // are always written at full size, padded with their edge samples).
  void TileArea(uint32 index, uint32& row, uint32& col, uint32& rows, uint32& cols) const;
};

struct dng_raw_encode_params {
  uint32 fPlanes = 1;
  uint32 fBitsPerSample = 16;  // 8 stores bytes when uncompressed; lossless JPEG precision
  uint32 fCompression = 1;     // 1 or 7
  // Lossless JPEG components for a one-plane image: 2 interleaves the two colours of a CFA
  // row as two components of half width, which predicts each from its own colour.
  uint32 fJPEGComponentsForOnePlane = 1;
  bool fBigEndian = false;
};

class dng_raw_tile_encoder {
 public:
  // samples: image rows of width x planes interleaved samples, row r at samples + r * rowStep.
  dng_raw_tile_encoder(const uint16* samples, ptrdiff_t rowStep, const dng_tile_grid& grid,
                       const dng_raw_encode_params& params);

  std::vector<uint8> EncodeTile(uint32 index) const;
  // Every tile, in tile order; threads 0 means all cores.
  std::vector<std::vector<uint8>> EncodeAll(uint32 threads = 0) const;

 private:
  const uint16* fSamples;
  ptrdiff_t fRowStep;
  dng_tile_grid fGrid;
  dng_raw_encode_params fParams;
};
