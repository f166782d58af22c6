#pragma once
// Decodes the bytes of one strip or tile into rows of samples: uint16 for integer data, real32 for
// floating-point data. Damaged data throws the bad-format error and never writes outside dst.
#include <cstddef>

#include "sdk/negative/dng_chunk_layout.h"

struct dng_chunk_source {
  const uint8* fData = nullptr;
  size_t fSize = 0;
  const uint8* fJPEGTables = nullptr;  // JPEGTables of the directory (lossy JPEG), may be null
  size_t fJPEGTablesSize = 0;
  bool fBigEndian = false;             // byte order of the file
};

// The fewest bytes the chunk's codec can hold its pixels in (for uncompressed data, the bytes it
// takes): a chunk below it is damaged, whatever its bytes, and is refused before anything is allocated.
uint64 MinimumChunkBytes(const dng_chunk_layout& L, const dng_chunk& c);

// dst holds L.StoredRows(c) rows of L.RowSamples() samples, row r at dst + r * rowStep samples.
// Uncompressed chunks fill only the c.fArea.H() rows the image uses.
void DecodeChunk(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                 ptrdiff_t rowStep);
