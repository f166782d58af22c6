#pragma once
// The two MD5 digests a DNG may carry of its raw image, computed from the samples (not from
// the stored bytes, so that they survive a change of compression):
// - RawImageDigest: every pixel in row-scan order, samples of a pixel in plane order, each
//   sample as 16 bits little-endian.
// - NewRawImageDigest: the same sample bytes, cut into 256 x 256 tiles in row-major tile
//   order (edge tiles as far as the image goes); the digest of each tile is computed on its
//   own (in parallel), and the result is the MD5 of the tile digests one after another.
#include <cstddef>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_types.h"

enum : uint32 { kNewRawImageDigestTileSize = 256 };

// samples: rows of width x planes interleaved samples, row r at samples + r * rowStep.
dng_fingerprint FindRawImageDigest(const uint16* samples, ptrdiff_t rowStep, uint32 width, uint32 height,
                                   uint32 planes);
dng_fingerprint FindNewRawImageDigest(const uint16* samples, ptrdiff_t rowStep, uint32 width, uint32 height,
                                      uint32 planes, uint32 threads = 0);
