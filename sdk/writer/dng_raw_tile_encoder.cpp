/*
 * Splits a raw image into TIFF tiles or strips and encodes each one on its own, as lossless JPEG
 * (compression 7) or as plain 8- or 16-bit samples (compression 1). Make picks the geometry, and
 * TileArea maps an index to its rectangle. EncodeTile copies, pads and encodes that rectangle, and
 * EncodeAll runs EncodeTile over every index on threads, keeping index order.
 */
#include "sdk/writer/dng_raw_tile_encoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"

dng_tile_grid dng_tile_grid::Make(uint32 width, uint32 length, uint32 planes, uint32 tileSize, bool oneStrip) {
  if (width == 0 || length == 0 || planes == 0) ThrowProgramError("empty image");
  dng_tile_grid g;
  g.fImageWidth = width;
  g.fImageLength = length;
  if (tileSize) {
    // TIFF tiles are multiples of 16 on each side.
    const uint32 t = std::max<uint32>(16, (tileSize + 15) / 16 * 16);
    g.fTileWidth = g.fTileLength = t;
    return g;
  }
  g.fStrips = true;
  g.fTileWidth = width;
  const uint64 rowSamples = (uint64)width * planes;
  // Strips hold about 65536 samples: width 256 with one plane gives 256 rows, clamped to
  // 1..length.
  g.fTileLength = oneStrip ? length : (uint32)std::clamp<uint64>(65536 / rowSamples, 1, length);
  return g;
}

void dng_tile_grid::TileArea(uint32 index, uint32& row, uint32& col, uint32& rows, uint32& cols) const {
  row = index / TilesAcross() * fTileLength;
  col = index % TilesAcross() * fTileWidth;
  // Only strips are cut at the image bottom; tiles keep their full size, and EncodeTile pads what
  // lies past the edge.
  rows = fStrips ? std::min(fTileLength, fImageLength - row) : fTileLength;
  cols = fTileWidth;
}

dng_raw_tile_encoder::dng_raw_tile_encoder(const uint16* samples, ptrdiff_t rowStep, const dng_tile_grid& grid,
                                           const dng_raw_encode_params& params)
    : fSamples(samples), fRowStep(rowStep), fGrid(grid), fParams(params) {
  if (params.fCompression != 1 && params.fCompression != 7) ThrowProgramError("unsupported raw compression");
  if (params.fBitsPerSample < 8 || params.fBitsPerSample > 16) ThrowProgramError("raw bits per sample");
}

std::vector<uint8> dng_raw_tile_encoder::EncodeTile(uint32 index) const {
  uint32 row, col, rows, cols;
  fGrid.TileArea(index, row, col, rows, cols);
  const uint32 planes = fParams.fPlanes;
  const size_t rowSamples = (size_t)cols * planes;

  // The tile's samples, padded past the image edge by repeating the last row and column.
  std::vector<uint16> tile(rowSamples * rows);
  for (uint32 r = 0; r < rows; r++) {
    // Rows and columns past the edge clamp to the last ones: a 256 tile at column 256 of a
    // 300-wide image repeats column 299 in its last 212 columns.
    const uint16* src = fSamples + (ptrdiff_t)std::min(row + r, fGrid.fImageLength - 1) * fRowStep;
    uint16* dst = &tile[r * rowSamples];
    for (uint32 c = 0; c < cols; c++) {
      const uint32 sc = std::min(col + c, fGrid.fImageWidth - 1);
      for (uint32 p = 0; p < planes; p++) dst[(size_t)c * planes + p] = src[(size_t)sc * planes + p];
    }
  }

  std::vector<uint8> out;
  if (fParams.fCompression == 7) {
    uint32 comps = planes, width = cols;
    // One plane with the two-component setting encodes pairs of adjacent samples as two JPEG
    // components of a half-width image, only when the tile width is even; the row step in samples
    // is unchanged.
    if (planes == 1 && fParams.fJPEGComponentsForOnePlane == 2 && (cols & 1) == 0) {
      comps = 2;
      width = cols / 2;
    }
    dng_lossless_jpeg_encoder enc(width, rows, comps, fParams.fBitsPerSample, 1);
    enc.Encode(tile.data(), (ptrdiff_t)rowSamples, out);
    return out;
  }
  if (fParams.fBitsPerSample == 8) {
    out.resize(tile.size());
    for (size_t i = 0; i < tile.size(); i++) out[i] = (uint8)std::min<uint16>(tile[i], 255);
    return out;
  }
  out.resize(tile.size() * 2);
  for (size_t i = 0; i < tile.size(); i++) {
    const uint16 v = tile[i];
    // The bytes of each sample follow the file's byte order.
    out[2 * i + (fParams.fBigEndian ? 0 : 1)] = (uint8)(v >> 8);
    out[2 * i + (fParams.fBigEndian ? 1 : 0)] = (uint8)v;
  }
  return out;
}

std::vector<std::vector<uint8>> dng_raw_tile_encoder::EncodeAll(uint32 threads) const {
  const uint32 count = fGrid.TileCount();
  std::vector<std::vector<uint8>> tiles(count);
  uint32 n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  n = std::min(n, count);
  std::atomic<uint32> next{0};
  std::exception_ptr error;
  std::mutex errorLock;
  auto worker = [&] {
    try {
      for (uint32 i; (i = next.fetch_add(1)) < count;) tiles[i] = EncodeTile(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorLock);
      if (!error) error = std::current_exception();
      // Only the first exception is kept; it is rethrown after every thread has joined.
      next = count;  // the others stop after their current tile
    }
  };
  std::vector<std::thread> pool;
  for (uint32 i = 1; i < n; i++) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  return tiles;
}
