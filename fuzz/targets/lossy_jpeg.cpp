// The lossy JPEG decoder (libjpeg-turbo), as a tile with or without a separate tables stream: the
// first two bytes (big-endian) give the tables' length, the tables follow, then the tile's stream.
// An input that starts as a JPEG (FF D8) is a whole stream with no tables. The size and depth are
// the stream's own.
#include <vector>

#include "fuzz/targets.h"
#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossy_jpeg_decoder.h"

namespace tavfuzz {

int Run_lossy_jpeg(const uint8_t* data, size_t size) {
  constexpr uint64_t kMaxSamples = 1u << 22;  // keeps the fuzzer's own output buffer small
  InputHeader h(data, size);
  const uint16_t tablesSize = uint16_t(h.Byte() << 8 | h.Byte());
  const uint8_t* tables = nullptr;
  const uint8_t* stream = data;
  size_t streamSize = size;
  if (tablesSize != 0xFFD8) {
    if (tablesSize > h.RestSize()) return 0;
    tables = tablesSize ? h.Rest() : nullptr;
    stream = h.Rest() + tablesSize;
    streamSize = h.RestSize() - tablesSize;
  }
  try {
    dng_lossy_jpeg_decoder d(stream, streamSize, tables, tablesSize == 0xFFD8 ? 0 : tablesSize);
    d.ReadHeader();
    const uint64_t rowBytes = (uint64_t)d.Width() * d.Components();
    if (rowBytes * d.Height() > kMaxSamples) return 0;
    // A gap after each row must stay as it was.
    const size_t step = (size_t)rowBytes + 5;
    std::vector<uint8_t> out(step * d.Height(), 0xA5);
    d.Decode(out.data(), (ptrdiff_t)step);
    for (uint32_t r = 0; r < d.Height(); ++r)
      for (size_t i = (size_t)rowBytes; i < step; ++i) Expect(out[r * step + i] == 0xA5, "lossy JPEG: wrote past a row");
  } catch (const dng_exception&) {
  }
  return 0;
}

}  // namespace tavfuzz
