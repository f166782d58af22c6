// Raw image digests as the DNG format defines them: RawImageDigest over every sample in row-scan
// order, NewRawImageDigest over 256 x 256 tiles; samples as little-endian 16-bit values (32-bit
// for floats).
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "sdk/base/dng_md5_printer.h"
#include "sdk/base/dng_parallel_for.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"

namespace {

constexpr uint32 kDigestTile = 256;

// Reads area of image into bytes as rows of interleaved (old) or row-interleaved (new) planes,
// samples little-endian.
void GetSamples(const dng_image& image, const dng_rect& area, bool rowInterleaved, std::vector<uint8>& bytes) {
  const uint32 planes = image.Planes(), size = image.PixelSize(), w = area.W();
  bytes.assign(size_t(area.H()) * w * planes * size, 0);
  dng_pixel_buffer buffer;
  buffer.fArea = area;
  buffer.fPlane = 0;
  buffer.fPlanes = planes;
  buffer.fPixelType = image.PixelType();
  buffer.fPixelSize = size;
  buffer.fRowStep = int32(w * planes);
  buffer.fColStep = rowInterleaved ? 1 : int32(planes);
  buffer.fPlaneStep = rowInterleaved ? int32(w) : 1;
  buffer.fData = bytes.data();
  image.Get(buffer);
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i + size <= bytes.size(); i += size)
      for (uint32 a = 0, b = size - 1; a < b; ++a, --b) std::swap(bytes[i + a], bytes[i + b]);
  }
}

// A digest that ignores the first four bytes: an old converter wrote those wrongly, so a
// match of the other twelve counts as a match.
bool SameIgnoringFirstFour(const dng_fingerprint& a, const dng_fingerprint& b) {
  return std::memcmp(a.data + 4, b.data + 4, 12) == 0;
}

}  // namespace

dng_fingerprint dng_negative::FindRawImageDigest(dng_host&) const {
  const dng_image& image = RawImage();
  dng_md5_printer printer;
  std::vector<uint8> bytes;
  const dng_rect b = image.Bounds();
  for (int32 row = b.t; row < b.b; row += int32(kDigestTile)) {
    const dng_rect band(row, b.l, std::min<int32>(b.b, row + int32(kDigestTile)), b.r);
    GetSamples(image, band, false, bytes);
    printer.Process(bytes.data(), bytes.size());
  }
  return printer.Result();
}

dng_fingerprint dng_negative::FindNewRawImageDigest(dng_host&) const {
  if (fCompressedRawDigest.IsValid()) return fCompressedRawDigest;
  const dng_image& image = RawImage();
  const dng_rect b = image.Bounds();
  const uint32 across = (b.W() + kDigestTile - 1) / kDigestTile, down = (b.H() + kDigestTile - 1) / kDigestTile;
  std::vector<dng_fingerprint> tiles(size_t(across) * down);
  const dng_pixel_buffer* inPlace = std::endian::native == std::endian::little ? RowContiguousBuffer(image) : nullptr;
  ParallelFor(uint32(tiles.size()), DefaultDecodeThreads(), [&](uint32 i) {
    const int32 t = b.t + int32((i / across) * kDigestTile), l = b.l + int32((i % across) * kDigestTile);
    const dng_rect area(t, l, std::min<int32>(b.b, t + int32(kDigestTile)), std::min<int32>(b.r, l + int32(kDigestTile)));
    dng_md5_printer p;
    if (inPlace) {
      // Row by row straight from memory: the same bytes, in the same order, as the copy.
      const dng_pixel_buffer& buffer = *inPlace;
      const size_t rowBytes = size_t(area.W()) * buffer.fPixelSize;
      for (int32 row = area.t; row < area.b; ++row)
        for (uint32 plane = 0; plane < image.Planes(); ++plane)
          p.Process(buffer.ConstPixel(row, area.l, plane), rowBytes);
    } else {
      std::vector<uint8> bytes;
      GetSamples(image, area, true, bytes);
      p.Process(bytes.data(), bytes.size());
    }
    tiles[i] = p.Result();
  });
  dng_md5_printer all;
  for (const dng_fingerprint& d : tiles) all.Process(d.data, 16);
  return all.Result();
}

void dng_negative::ValidateRawImageDigest(dng_host& host) {
  if (!Stage1Image() && !HasSavedRawImage()) return;
  if (fNewRawImageDigest.IsValid()) {
    if (FindNewRawImageDigest(host) != fNewRawImageDigest) fIsDamaged = true;
    return;
  }
  if (fRawImageDigest.IsValid()) {
    if (!SameIgnoringFirstFour(FindRawImageDigest(host), fRawImageDigest)) fIsDamaged = true;
  }
}
