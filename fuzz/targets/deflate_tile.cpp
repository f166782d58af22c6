// The deflate tile decoder: a tile's shape, sample format and predictor from the first five bytes,
// the zlib stream after them. What decodes is encoded again and must decode to the same samples.
#include <cstring>
#include <vector>

#include "fuzz/targets.h"
#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_deflate_tile.h"

namespace tavfuzz {

namespace {

struct SampleFormat {
  uint32_t bits;
  bool isFloat;
};
constexpr SampleFormat kFormats[] = {{8, false}, {16, false}, {32, false}, {16, true}, {24, true}, {32, true}};
constexpr uint32_t kPredictors[] = {cpNullPredictor,          cpHorizontalDifference,   cpFloatingPoint,
                                    cpHorizontalDifferenceX2, cpHorizontalDifferenceX4, cpFloatingPointX2,
                                    cpFloatingPointX4,        5 /* none of them */};

}  // namespace

int Run_deflate_tile(const uint8_t* data, size_t size) {
  InputHeader h(data, size);
  dng_deflate_layout l;
  l.fRows = 1 + h.Byte() % 64;
  l.fCols = 1 + h.Word() % 512;
  const uint8_t format = h.Byte();
  l.fPlanes = 1 + format % 4;
  const SampleFormat& f = kFormats[(format >> 2) % 6];
  l.fBitsPerSample = f.bits;
  l.fIsFloat = f.isFloat;
  l.fBigEndian = format & 0x80;
  l.fPredictor = kPredictors[h.Byte() % 8];

  // Native samples out; a gap after each row, as a tile inside a wider buffer has, must stay as it was.
  const size_t sampleBytes = l.fIsFloat ? 4 : l.fBitsPerSample / 8;
  const size_t rowBytes = l.RowSamples() * sampleBytes;
  const size_t step = rowBytes + 4 * sizeof(uint32_t);
  std::vector<uint8_t> out(step * l.fRows, 0xA5);
  try {
    DecodeDeflateTile(h.Rest(), h.RestSize(), l, out.data(), (ptrdiff_t)step);
  } catch (const dng_exception&) {
    return 0;
  }
  for (uint32_t r = 0; r < l.fRows; ++r)
    for (size_t i = rowBytes; i < step; ++i) Expect(out[r * step + i] == 0xA5, "deflate tile: wrote past a row");

  // The encoder takes every layout the decoder does but 16- and 24-bit floats.
  if (l.fIsFloat && l.fBitsPerSample != 32) return 0;
  std::vector<uint8_t> stream;
  EncodeDeflateTile(out.data(), (ptrdiff_t)step, l, stream, 1);
  std::vector<uint8_t> again(out.size(), 0xA5);
  DecodeDeflateTile(stream.data(), stream.size(), l, again.data(), (ptrdiff_t)step);
  Expect(again == out, "deflate tile: encoded samples decode differently");
  return 0;
}

}  // namespace tavfuzz
