// The lossless JPEG decoder over arbitrary bytes, both as a frame and as a tile.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/targets.h"
#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"

namespace tavfuzz {

int Run_ljpeg_decoder(const uint8_t* data, size_t size) {
  constexpr uint64_t kMaxSamples = 1u << 22;  // keeps the fuzzer's own output buffer small
  try {
    dng_lossless_jpeg_decoder d(data, size);
    d.ReadHeader();
    const uint64_t samples = (uint64_t)d.RowSamples() * d.Height();
    if (samples > kMaxSamples) return 0;
    // A strided destination with a gap after each row, as tiles inside a larger image have.
    const ptrdiff_t step = d.RowSamples() + 1;
    std::vector<uint16_t> out((size_t)step * d.Height());
    d.Decode(out.data(), step);
    // The same stream refilled into a tile of half the row length (when the count allows).
    if (d.RowSamples() % 2 == 0) {
      std::vector<uint16_t> tile(samples);
      DecodeLosslessJPEGTile(data, size, tile.data(), d.Height() * 2, d.RowSamples() / 2, d.RowSamples() / 2);
    }
  } catch (const dng_exception&) {
  }
  return 0;
}

}  // namespace tavfuzz
