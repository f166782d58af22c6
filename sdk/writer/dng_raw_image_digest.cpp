/*
 * Computes the two raw-image MD5 digests from 16-bit samples. ProcessArea serialises a rectangle
 * row by row as little-endian bytes, and FindRawImageDigest feeds the whole image to one hasher.
 * FindNewRawImageDigest hashes fixed-size tiles on worker threads, then hashes the tile digests in
 * order.
 */
#include "sdk/writer/dng_raw_image_digest.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "sdk/base/dng_md5_printer.h"

namespace {

// Feeds rows [r0, r1) x columns [c0, c1) as little-endian 16-bit samples, the planes of a row
// either interleaved pixel by pixel (the old digest) or one after the other (the new digest),
// as the reader's check forms them.
void ProcessArea(dng_md5_printer& md5, const uint16* samples, ptrdiff_t rowStep, uint32 planes, uint32 r0, uint32 r1,
                 uint32 c0, uint32 c1, bool rowInterleaved = false) {
  const size_t w = c1 - c0;
  std::vector<uint8> bytes(w * planes * 2);
  for (uint32 r = r0; r < r1; r++) {
    const uint16* row = samples + (ptrdiff_t)r * rowStep + (size_t)c0 * planes;
    for (size_t i = 0; i < w * planes; i++) {
      // For the new digest, output index i takes plane i / w of column i % w: with w = 3 and
      // planes = 2, i = 4 reads column 1, plane 1, source index 3.
      const size_t src = rowInterleaved ? (i % w) * planes + i / w : i;
      bytes[2 * i] = (uint8)row[src];
      bytes[2 * i + 1] = (uint8)(row[src] >> 8);
    }
    md5.Process(bytes.data(), bytes.size());
  }
}

}  // namespace

dng_fingerprint FindRawImageDigest(const uint16* samples, ptrdiff_t rowStep, uint32 width, uint32 height,
                                   uint32 planes) {
  dng_md5_printer md5;
  ProcessArea(md5, samples, rowStep, planes, 0, height, 0, width);
  return md5.Result();
}

dng_fingerprint FindNewRawImageDigest(const uint16* samples, ptrdiff_t rowStep, uint32 width, uint32 height,
                                      uint32 planes, uint32 threads) {
  const uint32 T = kNewRawImageDigestTileSize;
  const uint32 across = (width + T - 1) / T, down = (height + T - 1) / T;
  const uint32 count = across * down;
  std::vector<dng_fingerprint> tiles(count);
  std::atomic<uint32> next{0};
  auto worker = [&] {
    // Each index is claimed once from the atomic counter and written to its own slot, so the final
    // order is row-major whichever thread finishes first.
    for (uint32 i; (i = next.fetch_add(1)) < count;) {
      const uint32 r0 = i / across * T, c0 = i % across * T;
      dng_md5_printer md5;
      ProcessArea(md5, samples, rowStep, planes, r0, std::min(r0 + T, height), c0, std::min(c0 + T, width), true);
      tiles[i] = md5.Result();
    }
  };
  uint32 n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  // The thread count is between one and the tile count; the calling thread works too, so n - 1
  // threads are started.
  n = std::max(1u, std::min(n, count));
  std::vector<std::thread> pool;
  for (uint32 i = 1; i < n; i++) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();

  dng_md5_printer all;
  for (const dng_fingerprint& f : tiles) all.Process(f.data, sizeof(f.data));
  return all.Result();
}
