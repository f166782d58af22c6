/*
 * Turns one parsed image directory into a checked strip or tile layout. Image size, samples per
 * pixel, bit depth, planar setting and compression are each tested against fixed bounds and the
 * allowed codec pairings. Then one dng_chunk is made per strip or tile, with its clipped area,
 * plane and file extent. Every failed check throws the bad-format error, so a returned layout has
 * passed them all.
 */
#include "sdk/negative/dng_chunk_layout.h"

#include <algorithm>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_safe_arith.h"
#include "sdk/tiff/dng_ifd.h"

namespace {
constexpr uint32 kMaxImageSide = 300000;  // far beyond any sensor, small enough for int32 maths
// At most 4,194,304 chunks, counting every plane.
constexpr uint64 kMaxChunks = 1u << 22;
// Samples of the whole image: more than three planes of the largest sensors (about 150 million
// pixels), and a bound on what a small file can make the reader allocate.
constexpr uint64 kMaxImageSamples = uint64(1) << 29;
}  // namespace

dng_chunk_layout BuildChunkLayout(const dng_ifd& ifd) {
  dng_chunk_layout L;
  L.fImageWidth = ifd.fImageWidth;
  L.fImageLength = ifd.fImageLength;
  if (L.fImageWidth == 0 || L.fImageLength == 0 || L.fImageWidth > kMaxImageSide || L.fImageLength > kMaxImageSide)
    ThrowBadFormat("image size");

  L.fSamplesPerPixel = ifd.fSamplesPerPixel;
  if (L.fSamplesPerPixel < 1 || L.fSamplesPerPixel > kMaxSamplesPerPixel) ThrowBadFormat("SamplesPerPixel");
  // The product is taken in 64 bits. For example, 20000 x 15000 x 1 = 3e8 passes the 2^29 (about
  // 5.4e8) cap, but the same image with 3 samples, 9e8, is refused.
  if (uint64(L.fImageWidth) * L.fImageLength * L.fSamplesPerPixel > kMaxImageSamples) ThrowBadFormat("image too large");
  L.fBitsPerSample = ifd.fBitsPerSample[0];
  for (uint32 s = 1; s < L.fSamplesPerPixel; ++s)
    if (ifd.fBitsPerSample[s] != L.fBitsPerSample) ThrowBadFormat("mixed BitsPerSample");
  L.fIsFloat = ifd.fSampleFormat[0] == 3;
  if (L.fIsFloat ? (L.fBitsPerSample != 16 && L.fBitsPerSample != 24 && L.fBitsPerSample != 32)
                 : (L.fBitsPerSample < 1 || L.fBitsPerSample > 16))
    ThrowBadFormat("BitsPerSample");

  if (ifd.fPlanarConfiguration != 1 && ifd.fPlanarConfiguration != 2) ThrowBadFormat("PlanarConfiguration");
  // PlanarConfiguration 2 with a single sample is handled as chunky, since one plane has nothing
  // to separate.
  const bool planar = ifd.fPlanarConfiguration == 2 && L.fSamplesPerPixel > 1;
  L.fChunkPlanes = planar ? 1 : L.fSamplesPerPixel;

  L.fCompression = ifd.fCompression;
  L.fPredictor = ifd.fPredictor;
  // Accepted pairings are: uncompressed with integers or 16- or 32-bit floats; lossless JPEG with
  // integers only; deflate with 8- or 16-bit integers or any float depth; lossy JPEG with 8-bit
  // integers only. Any other compression value throws.
  switch (L.fCompression) {
    case 1:
      if (L.fIsFloat && L.fBitsPerSample != 32 && L.fBitsPerSample != 16) ThrowBadFormat("uncompressed float bits");
      break;
    case 7:
      if (L.fIsFloat) ThrowBadFormat("lossless JPEG of floats");
      break;
    case 8:
      if (!L.fIsFloat && L.fBitsPerSample != 8 && L.fBitsPerSample != 16) ThrowBadFormat("deflate bits");
      break;
    case 34892:
      if (L.fIsFloat || L.fBitsPerSample != 8) ThrowBadFormat("lossy JPEG bits");
      break;
    default:
      ThrowBadFormat("compression");
  }

  if (ifd.fUsesTiles) {
    L.fChunkWidth = ifd.fTileWidth;
    L.fChunkLength = ifd.fTileLength;
    if (L.fChunkWidth == 0 || L.fChunkLength == 0 || L.fChunkWidth > kMaxImageSide || L.fChunkLength > kMaxImageSide)
      ThrowBadFormat("tile size");
  } else {
    L.fStrips = true;
    L.fChunkWidth = L.fImageWidth;
    // RowsPerStrip 0 means one strip for the whole image, and a value above the image length is
    // clamped to it. For example, 1000 rows at 256 per strip gives 4 strips, the last one clipped
    // to 232 rows.
    L.fChunkLength = std::min(ifd.fRowsPerStrip ? ifd.fRowsPerStrip : L.fImageLength, L.fImageLength);
  }

  const uint32 across = CeilDivUint32(L.fImageWidth, L.fChunkWidth);
  const uint32 down = CeilDivUint32(L.fImageLength, L.fChunkLength);
  const uint64 perPlane = uint64(across) * down;
  // Planar data stores each plane's full grid of chunks one after another, so the count is
  // multiplied by the planes.
  const uint64 total = perPlane * (planar ? L.fSamplesPerPixel : 1);
  if (total > kMaxChunks) ThrowBadFormat("chunk count");
  // Longer offset or count lists are accepted; entries past total are never read.
  if (ifd.fTileOffset.size() < total || ifd.fTileByteCount.size() < total) ThrowBadFormat("Strip/TileOffsets");

  L.fChunks.resize(size_t(total));
  for (uint64 i = 0; i < total; ++i) {
    // Indices run plane by plane, then row by row within a plane. With 4 across, 3 down and 3
    // planes (perPlane 12), i = 17 gives plane 1, k = 5, row 1, col 1.
    const uint32 plane = uint32(i / perPlane);
    const uint32 k = uint32(i % perPlane);
    const uint32 row = k / across, col = k % across;
    dng_chunk& c = L.fChunks[size_t(i)];
    const int64 t = int64(row) * L.fChunkLength, l = int64(col) * L.fChunkWidth;
    // Edge chunks are clipped to the image. With width 1000 and tile 256, column 3 starts at 768
    // and ends at min(1024, 1000) = 1000.
    c.fArea = dng_rect(int32(t), int32(l), int32(std::min<int64>(t + L.fChunkLength, L.fImageLength)),
                       int32(std::min<int64>(l + L.fChunkWidth, L.fImageWidth)));
    c.fPlane = planar ? plane : 0;
    c.fOffset = ifd.fTileOffset[size_t(i)];
    c.fByteCount = ifd.fTileByteCount[size_t(i)];
  }
  return L;
}
