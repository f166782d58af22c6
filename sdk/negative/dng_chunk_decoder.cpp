/*
 * Decodes one stored chunk of raw data into a caller's destination. DecodeChunk picks a path by
 * compression code: 1 uncompressed, 7 lossless JPEG, 8 deflate, 34892 lossy JPEG. Integer samples
 * come out as uint16 and float samples as real32, with each destination row rowStep samples after
 * the previous one. MinimumChunkBytes gives, per code, the smallest source size a chunk can have,
 * and 0 for codes it does not list.
 */
#include "sdk/negative/dng_chunk_decoder.h"

#include <cstring>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_safe_arith.h"
#include "sdk/codecs/dng_bit_unpack.h"
#include "sdk/codecs/dng_deflate_tile.h"
#include "sdk/codecs/dng_float_expand.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"
#include "sdk/codecs/dng_lossy_jpeg_decoder.h"
#include "sdk/codecs/dng_zlib.h"

namespace {

real32 HalfToFloat(uint16 h) {
  const uint32 bits = HalfToFloatBits(h);
  real32 f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void Widen8(const uint8* src, ptrdiff_t srcStep, uint32 rows, uint32 rowSamples, uint16* dst, ptrdiff_t dstStep) {
  for (uint32 r = 0; r < rows; ++r) {
    // Steps count elements of each side, so 8-bit samples are zero-extended into uint16 rows that
    // may be wider than the source rows.
    const uint8* s = src + r * srcStep;
    uint16* d = dst + r * dstStep;
    for (uint32 i = 0; i < rowSamples; ++i) d[i] = s[i];
  }
}

void DecodeUncompressed(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                        ptrdiff_t rowStep) {
  const uint32 rows = c.fArea.H();
  const uint32 rowSamples = L.RowSamples();
  if (L.fIsFloat) {
    const uint32 bytes = L.fBitsPerSample / 8;
    // Source rows are packed tightly, rowSamples * bytes each; the size product is checked, and a
    // short chunk is malformed input.
    const size_t need = SafeSizetMult(rows, rowSamples, bytes);
    if (src.fSize < need) ThrowBadFormat("short float chunk");
    for (uint32 r = 0; r < rows; ++r) {
      const uint8* s = src.fData + size_t(r) * rowSamples * bytes;
      real32* d = static_cast<real32*>(dst) + r * rowStep;
      for (uint32 i = 0; i < rowSamples; ++i, s += bytes) {
        if (bytes == 4) {
          // Bytes are assembled by the stored byte order, so the float's bits come out the same on
          // any host: big-endian b0 b1 b2 b3 gives b0 << 24 | b1 << 16 | b2 << 8 | b3.
          uint32 v = src.fBigEndian ? uint32(s[0]) << 24 | uint32(s[1]) << 16 | uint32(s[2]) << 8 | s[3]
                                    : uint32(s[3]) << 24 | uint32(s[2]) << 16 | uint32(s[1]) << 8 | s[0];
          std::memcpy(&d[i], &v, 4);
        } else {
          // Any width other than 4 bytes is read as 16-bit half floats and expanded to real32.
          d[i] = HalfToFloat(src.fBigEndian ? uint16(s[0] << 8 | s[1]) : uint16(s[1] << 8 | s[0]));
        }
      }
    }
    return;
  }
  uint16* d = static_cast<uint16*>(dst);
  switch (L.fBitsPerSample) {
    case 8:
      // 8-bit data is read as tight rows of rowSamples bytes, so the chunk needs rows * rowSamples
      // bytes.
      if (src.fSize < SafeSizetMult(rows, rowSamples)) ThrowBadFormat("short 8-bit chunk");
      Widen8(src.fData, rowSamples, rows, rowSamples, d, rowStep);
      break;
    case 16:
      // The 16-bit and other-depth unpackers receive the source size along with the row count and
      // row samples.
      Unpack16(src.fData, src.fSize, src.fBigEndian, rows, rowSamples, d, rowStep);
      break;
    default:
      UnpackBitsMSB(src.fData, src.fSize, L.fBitsPerSample, rows, rowSamples, d, rowStep);
      break;
  }
}

void DecodeLosslessJPEG(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                        ptrdiff_t rowStep) {
  // The stored rows follow from the stream's own frame: strips may or may not be padded.
  dng_lossless_jpeg_decoder header(src.fData, src.fSize);
  header.ReadHeader();
  // Rows are counted from the frame's own samples: a frame 256 wide with 2 components and 20 high
  // holds 10240 samples, which at 512 samples per row gives 20 rows.
  const uint64 total = uint64(header.Width()) * header.Components() * header.Height();
  const uint32 rowSamples = L.RowSamples();
  if (total == 0 || total % rowSamples) ThrowBadFormat("lossless JPEG size");
  const uint64 rows = total / rowSamples;
  // Fewer rows than the chunk's area is too short; more than StoredRows would not fit the rows the
  // destination holds for this chunk.
  if (rows < c.fArea.H() || rows > L.StoredRows(c)) ThrowBadFormat("lossless JPEG rows");
  DecodeLosslessJPEGTile(src.fData, src.fSize, static_cast<uint16*>(dst), uint32(rows), rowSamples, rowStep);
}

void DecodeDeflate(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                   ptrdiff_t rowStep) {
  dng_deflate_layout d;
  d.fRows = L.StoredRows(c);
  d.fCols = L.fChunkWidth;
  d.fPlanes = L.fChunkPlanes;
  d.fBitsPerSample = L.fBitsPerSample;
  d.fIsFloat = L.fIsFloat;
  d.fBigEndian = src.fBigEndian;
  d.fPredictor = L.fPredictor;
  if (!IsSupportedDeflatePredictor(d)) ThrowBadFormat("deflate predictor");
  const uint32 rowSamples = L.RowSamples();
  // 16-bit and float data decode straight into the destination, whose row step is passed in bytes:
  // 4 per sample for float, 2 for 16-bit.
  if (L.fIsFloat || L.fBitsPerSample == 16) {
    const ptrdiff_t sampleBytes = L.fIsFloat ? 4 : 2;
    DecodeDeflateTile(src.fData, src.fSize, d, dst, rowStep * sampleBytes);
    return;
  }
  // Any other integer data first decodes into a tight byte buffer of StoredRows rows, and then
  // each byte is widened to uint16.
  std::vector<uint8> bytes(SafeSizetMult(d.fRows, rowSamples));
  DecodeDeflateTile(src.fData, src.fSize, d, bytes.data(), rowSamples);
  Widen8(bytes.data(), rowSamples, d.fRows, rowSamples, static_cast<uint16*>(dst), rowStep);
}

void DecodeLossyJPEG(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                     ptrdiff_t rowStep) {
  dng_lossy_jpeg_decoder dec(src.fData, src.fSize, src.fJPEGTables, src.fJPEGTablesSize);
  dec.ReadHeader();
  const uint32 rows = L.StoredRows(c);
  // The frame must have the chunk's plane count and lie between the chunk's area and its stored
  // size in both width and height.
  if (dec.Components() != L.fChunkPlanes || dec.Width() < c.fArea.W() || dec.Width() > L.fChunkWidth ||
      dec.Height() < c.fArea.H() || dec.Height() > rows)
    ThrowBadFormat("lossy JPEG size");
  // The decoder writes tight 8-bit rows of width * components samples, which are then widened into
  // the destination row by row.
  const size_t step = size_t(dec.Width()) * dec.Components();
  std::vector<uint8> bytes(SafeSizetMult(step, dec.Height()));
  dec.Decode(bytes.data(), ptrdiff_t(step));
  Widen8(bytes.data(), ptrdiff_t(step), dec.Height(), uint32(step), static_cast<uint16*>(dst), rowStep);
}

}  // namespace

uint64 MinimumChunkBytes(const dng_chunk_layout& L, const dng_chunk& c) {
  const uint64 rowSamples = L.RowSamples();
  switch (L.fCompression) {
    // Uncompressed chunks need whole packed rows for the area's height.
    case 1: return uint64(c.fArea.H()) * PackedRowBytes(L.fBitsPerSample, L.RowSamples());
    // The stream's frame may be padded, but it holds the rows the image uses.
    case 7: return LosslessJPEGMinimumBytes(uint64(c.fArea.H()) * rowSamples);
    // The deflate bound uses StoredRows, the row count DecodeDeflate decompresses, times the bytes
    // per sample.
    case 8: return DeflateMinimumBytes(uint64(L.StoredRows(c)) * rowSamples * (L.fBitsPerSample / 8));
    case 34892: return LossyJPEGMinimumBytes(c.fArea.W(), c.fArea.H());
    default: return 0;
  }
}

void DecodeChunk(const dng_chunk_layout& L, const dng_chunk& c, const dng_chunk_source& src, void* dst,
                 ptrdiff_t rowStep) {
  // A row step shorter than one row would make decoded rows overlap, so it is a program error.
  if (rowStep < ptrdiff_t(L.RowSamples())) ThrowProgramError("chunk row step");
  switch (L.fCompression) {
    case 1: DecodeUncompressed(L, c, src, dst, rowStep); break;
    case 7: DecodeLosslessJPEG(L, c, src, dst, rowStep); break;
    case 8: DecodeDeflate(L, c, src, dst, rowStep); break;
    case 34892: DecodeLossyJPEG(L, c, src, dst, rowStep); break;
    // An unknown code is malformed input, not a program error.
    default: ThrowBadFormat("compression");
  }
}
