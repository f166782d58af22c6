/*
 * Wraps zlib for inflating into a buffer of known size and for deflating into a growing vector.
 * Both hand zlib at most UINT_MAX bytes at a time, because its counts are 32-bit.
 */
#include "sdk/codecs/dng_zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "sdk/base/dng_errors.h"

void InflateExact(const uint8* src, size_t srcSize, uint8* dst, size_t dstSize) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) ThrowMemoryFull("inflate");
  z.next_in = const_cast<Bytef*>(src);
  z.next_out = dst;
  const uint8* inEnd = src + srcSize;
  uint8* outEnd = dst + dstSize;
  for (;;) {
    // zlib counts in 32 bits: hand it the buffers in pieces.
    if (z.avail_in == 0) z.avail_in = (uInt)std::min<size_t>((size_t)(inEnd - z.next_in), UINT_MAX);
    if (z.avail_out == 0) z.avail_out = (uInt)std::min<size_t>((size_t)(outEnd - z.next_out), UINT_MAX);
    if (z.avail_out == 0) break;
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Any result other than Z_OK ends the loop; success is judged afterwards only by whether the
    // output filled.
    if (rc != Z_OK) break;  // the end of the stream, damage, or no input left
  }
  const bool complete = z.next_out == outEnd;
  inflateEnd(&z);
  if (!complete) ThrowBadFormat("deflate: damaged or short data");
}

void DeflateBuffer(const uint8* src, size_t srcSize, std::vector<uint8>& out, int level) {
  z_stream z = {};
  if (deflateInit(&z, level) != Z_OK) ThrowMemoryFull("deflate");
  const size_t start = out.size();
  // The output starts at deflate's bound plus some slack; the loop below doubles it if that is not
  // enough.
  out.resize(start + deflateBound(&z, (uLong)std::min<size_t>(srcSize, ULONG_MAX)) + 64);
  z.next_in = const_cast<Bytef*>(src);
  size_t inLeft = srcSize;
  size_t written = start;
  int rc;
  do {
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = (uInt)std::min<size_t>(inLeft, UINT_MAX);
      inLeft -= z.avail_in;
    }
    // Z_BUF_ERROR with a full output keeps the loop going, and it gets more room here.
    if (written == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + written;
    z.avail_out = (uInt)std::min<size_t>(out.size() - written, UINT_MAX);
    const uInt before = z.avail_out;
    // Z_FINISH is asked for only after the last piece of input has been handed over.
    rc = deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    written += before - z.avail_out;
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) ThrowProgramError("deflate failed");
  out.resize(written);
}
