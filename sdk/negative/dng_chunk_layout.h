#pragma once
// The strips or tiles (chunks) of one image directory and where each lands in the image.
#include <vector>

#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_ifd;

struct dng_chunk {
  dng_rect fArea;         // part of the image the chunk covers (clipped to the bounds)
  uint32 fPlane = 0;      // first image plane it holds
  uint64 fOffset = 0;     // file position of its bytes
  uint64 fByteCount = 0;
};

struct dng_chunk_layout {
  uint32 fImageWidth = 0;
  uint32 fImageLength = 0;
  uint32 fChunkWidth = 0;   // tile width (image width for strips)
  uint32 fChunkLength = 0;  // tile length (rows per strip for strips)
  bool fStrips = false;
  uint32 fSamplesPerPixel = 1;
  uint32 fChunkPlanes = 1;  // samples per pixel inside one chunk (1 when planar)
  uint32 fBitsPerSample = 0;
  bool fIsFloat = false;
  uint32 fCompression = 1;
  uint32 fPredictor = 1;
  std::vector<dng_chunk> fChunks;

  // Samples of one stored chunk row.
  uint32 RowSamples() const { return fChunkWidth * fChunkPlanes; }
  // Rows the chunk's data holds: whole tiles, but strips stop at the image's end.
  uint32 StoredRows(const dng_chunk& c) const { return fStrips ? c.fArea.H() : fChunkLength; }
};

// Builds and checks the layout; any inconsistency is the bad-format error.
dng_chunk_layout BuildChunkLayout(const dng_ifd& ifd);
