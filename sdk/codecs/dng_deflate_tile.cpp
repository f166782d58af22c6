/*
 * Decodes and encodes zlib-compressed tiles of 8, 16 or 32-bit integers or 16, 24 or 32-bit floats
 * with an optional TIFF predictor. Decoding inflates the whole tile into one buffer of exact size,
 * then per row undoes the predictor and writes native integers, or 32-bit floats for float tiles.
 * Encoding runs the same steps backward: it reads native samples, applies the predictor, stores
 * bytes in stream order and deflates the buffer. Both paths first check the layout with
 * IsSupportedDeflatePredictor.
 */
#include "sdk/codecs/dng_deflate_tile.h"

#include <cstdint>
#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_float_expand.h"
#include "sdk/codecs/dng_tiff_predictor.h"
#include "sdk/codecs/dng_zlib.h"

namespace {

bool IsHorizontal(uint32 p) {
  return p == cpHorizontalDifference || p == cpHorizontalDifferenceX2 || p == cpHorizontalDifferenceX4;
}
bool IsFloatingPoint(uint32 p) { return p == cpFloatingPoint || p == cpFloatingPointX2 || p == cpFloatingPointX4; }

// The X2 and X4 variants multiply the differencing stride by 2 or 4.
uint32 Factor(uint32 p) {
  if (p == cpHorizontalDifferenceX2 || p == cpFloatingPointX2) return 2;
  if (p == cpHorizontalDifferenceX4 || p == cpFloatingPointX4) return 4;
  return 1;
}

bool IsValidShape(const dng_deflate_layout& l) {
  if (l.fRows == 0 || l.fCols == 0 || l.fPlanes == 0 || l.fPlanes > 65535) return false;
  if (l.fIsFloat) return l.fBitsPerSample == 16 || l.fBitsPerSample == 24 || l.fBitsPerSample == 32;
  return l.fBitsPerSample == 8 || l.fBitsPerSample == 16 || l.fBitsPerSample == 32;
}

// Bytes per row in the stream; throws when the tile's size cannot be held.
size_t StreamRowBytes(const dng_deflate_layout& l, size_t* total) {
  // The UINT32_MAX limit keeps row counts in 32 bits, all / fRows != rowBytes catches overflow of
  // the product (callers validate first, so fRows is never 0), and the PTRDIFF_MAX limit keeps the
  // size allocatable.
  const uint64 rowBytes = (uint64)l.fCols * l.fPlanes * (l.fBitsPerSample / 8);
  const uint64 all = rowBytes * l.fRows;
  if (rowBytes > UINT32_MAX || all / l.fRows != rowBytes || all > (uint64)PTRDIFF_MAX) ThrowMemoryFull("deflate tile");
  *total = (size_t)all;
  return (size_t)rowBytes;
}

// A sample of `bytes` bytes in the given byte order.
inline uint32 Load(const uint8* p, uint32 bytes, bool bigEndian) {
  // Example: bytes 0x12 0x34 load as 0x1234 big-endian and 0x3412 little-endian.
  uint32 v = 0;
  if (bigEndian)
    for (uint32 k = 0; k < bytes; ++k) v = (v << 8) | p[k];
  else
    for (uint32 k = bytes; k-- > 0;) v = (v << 8) | p[k];
  return v;
}

inline void Store(uint8* p, uint32 v, uint32 bytes, bool bigEndian) {
  for (uint32 k = 0; k < bytes; ++k) {
    // Inverse of Load; only the low `bytes` bytes of v are written, so higher bits are dropped.
    const uint32 shift = 8 * (bigEndian ? bytes - 1 - k : k);
    p[k] = (uint8)(v >> shift);
  }
}

template <typename T>
void IntegerRow(const uint8* in, void* out, uint32 count, bool bigEndian, uint32 predictor, uint32 stride) {
  T* row = static_cast<T*>(out);
  // Samples become native values before the difference is undone, since that predictor works on
  // values, not bytes.
  for (uint32 i = 0; i < count; ++i) row[i] = (T)Load(in + i * sizeof(T), sizeof(T), bigEndian);
  if (IsHorizontal(predictor)) UndoHorizontalDifference<T>(row, count, stride);
}

inline uint32 FloatBits(uint32 v, uint32 bytes) {
  // Half and 24-bit floats are widened to a 32-bit float bit pattern, so output is always real32.
  if (bytes == 2) return HalfToFloatBits((uint16)v);
  if (bytes == 3) return FP24ToFloatBits(v);
  return v;
}

}  // namespace

bool IsSupportedDeflatePredictor(const dng_deflate_layout& l) {
  if (!IsValidShape(l)) return false;
  if (l.fPredictor == cpNullPredictor) return true;
  return l.fIsFloat ? IsFloatingPoint(l.fPredictor) : IsHorizontal(l.fPredictor);
}

void DecodeDeflateTile(const uint8* src, size_t srcSize, const dng_deflate_layout& l, void* dst,
                       ptrdiff_t dstRowBytes) {
  if (!IsSupportedDeflatePredictor(l)) ThrowBadFormat("deflate: unsupported sample format or predictor");
  size_t total;
  const size_t rowBytes = StreamRowBytes(l, &total);
  std::vector<uint8> buf(total);
  InflateExact(src, srcSize, buf.data(), total);

  const uint32 count = l.RowSamples();
  const uint32 bytes = l.fBitsPerSample / 8;
  // Example: 3 planes with an X2 predictor give a stride of 6.
  const uint32 stride = l.fPlanes * Factor(l.fPredictor);
  // Only the floating-point predictor needs scratch; otherwise it stays empty.
  std::vector<uint8> scratch(l.fIsFloat && IsFloatingPoint(l.fPredictor) ? rowBytes : 0);
  for (uint32 r = 0; r < l.fRows; ++r) {
    uint8* in = buf.data() + r * rowBytes;
    void* out = static_cast<uint8*>(dst) + r * dstRowBytes;
    if (!l.fIsFloat) {
      if (bytes == 1) IntegerRow<uint8>(in, out, count, l.fBigEndian, l.fPredictor, stride);
      else if (bytes == 2) IntegerRow<uint16>(in, out, count, l.fBigEndian, l.fPredictor, stride);
      else IntegerRow<uint32>(in, out, count, l.fBigEndian, l.fPredictor, stride);
      continue;
    }
    bool bigEndian = l.fBigEndian;
    if (IsFloatingPoint(l.fPredictor)) {
      UndoFloatingPointPredictor(in, scratch.data(), count, bytes, stride);
      // After the floating-point predictor is undone, the bytes are read big-endian whatever
      // fBigEndian says.
      bigEndian = true;
    }
    real32* row = static_cast<real32*>(out);
    for (uint32 i = 0; i < count; ++i) {
      const uint32 bits = FloatBits(Load(in + i * bytes, bytes, bigEndian), bytes);
      std::memcpy(row + i, &bits, 4);
    }
  }
}

void EncodeDeflateTile(const void* src, ptrdiff_t srcRowBytes, const dng_deflate_layout& l, std::vector<uint8>& out,
                       int level) {
  // Only 32-bit floats are written; half and 24-bit floats can be decoded but not encoded.
  if (!IsSupportedDeflatePredictor(l) || (l.fIsFloat && l.fBitsPerSample != 32))
    ThrowProgramError("deflate encoder: unsupported sample format or predictor");
  size_t total;
  const size_t rowBytes = StreamRowBytes(l, &total);
  std::vector<uint8> buf(total);
  const uint32 count = l.RowSamples();
  const uint32 bytes = l.fBitsPerSample / 8;
  const uint32 stride = l.fPlanes * Factor(l.fPredictor);
  std::vector<uint32> samples(count);
  std::vector<uint8> scratch(rowBytes);
  for (uint32 r = 0; r < l.fRows; ++r) {
    const uint8* in = static_cast<const uint8*>(src) + r * srcRowBytes;
    uint8* row = buf.data() + r * rowBytes;
    for (uint32 i = 0; i < count; ++i) {
      uint32 v = 0;
      if (bytes == 1) v = in[i];
      else if (bytes == 2) v = reinterpret_cast<const uint16*>(in)[i];
      else std::memcpy(&v, in + 4 * i, 4);
      samples[i] = v;
    }
    // Differences modulo 2^32 keep their low bits right for narrower samples.
    if (IsHorizontal(l.fPredictor)) ApplyHorizontalDifference<uint32>(samples.data(), count, stride);
    const bool floatPredictor = IsFloatingPoint(l.fPredictor);
    // Rows for the floating-point predictor are stored big-endian, matching what the decoder reads
    // back.
    for (uint32 i = 0; i < count; ++i) Store(row + i * bytes, samples[i], bytes, floatPredictor || l.fBigEndian);
    // Applied after Store because this predictor works on the row's stored bytes.
    if (floatPredictor) ApplyFloatingPointPredictor(row, scratch.data(), count, bytes, stride);
  }
  // The whole tile is deflated in one call at the given level into out.
  DeflateBuffer(buf.data(), buf.size(), out, level);
}
