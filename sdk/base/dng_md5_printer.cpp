/*
 * Computes MD5 incrementally. Process feeds bytes, keeping any partial 64-byte block in fPending
 * and running Transform on each full one. Result pads the message once, appends the bit length and
 * writes the four state words little-endian into the fingerprint. fCount counts every byte
 * processed and drives both the block position and the final length, and fFinal makes later Result
 * calls return the cached digest.
 */
#include "sdk/base/dng_md5_printer.h"

#include <cstring>

namespace {

// Only called with kShift values, which lie between 4 and 23, so neither shift reaches 32.
inline uint32 Rotl(uint32 x, int s) { return (x << s) | (x >> (32 - s)); }

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void dng_md5_printer::Reset() {
  fState[0] = 0x67452301;
  fState[1] = 0xefcdab89;
  fState[2] = 0x98badcfe;
  fState[3] = 0x10325476;
  fCount = 0;
  fFinal = false;
}

void dng_md5_printer::Transform(const uint8* block) {
  uint32 m[16];
  // Message words are read little-endian, with byte 0 lowest.
  for (int i = 0; i < 16; ++i)
    m[i] = uint32(block[4 * i]) | uint32(block[4 * i + 1]) << 8 | uint32(block[4 * i + 2]) << 16 |
           uint32(block[4 * i + 3]) << 24;
  uint32 a = fState[0], b = fState[1], c = fState[2], d = fState[3];
  for (int i = 0; i < 64; ++i) {
    uint32 f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // Rotates the four registers: d moves to a, c to d, b to c, and the new b mixes in the old a.
    const uint32 t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = t;
  }
  fState[0] += a;
  fState[1] += b;
  fState[2] += c;
  fState[3] += d;
}

void dng_md5_printer::Process(const void* data, size_t length) {
  const uint8* p = static_cast<const uint8*>(data);
  // Bytes already waiting in fPending; fCount is updated up front, so input that only fills the
  // buffer is still counted.
  size_t have = size_t(fCount & 63);
  fCount += length;
  if (have) {
    const size_t n = length < 64 - have ? length : 64 - have;
    std::memcpy(fPending + have, p, n);
    p += n;
    length -= n;
    have += n;
    if (have < 64) return;
    Transform(fPending);
  }
  while (length >= 64) {
    Transform(p);
    p += 64;
    length -= 64;
  }
  if (length) std::memcpy(fPending, p, length);
}

const dng_fingerprint& dng_md5_printer::Result() {
  if (!fFinal) {
    // The bit length is captured before padding, because the Process calls below also advance
    // fCount.
    const uint64 bits = fCount * 8;
    static const uint8 pad[64] = {0x80};
    const size_t have = size_t(fCount & 63);
    // Adds 0x80 and zeros until the position is 56 within a block, leaving room for the 8-byte
    // length. For example, with 60 bytes pending it adds 60, reaching 120, which is 56 past the
    // next block start.
    Process(pad, have < 56 ? 56 - have : 120 - have);
    uint8 len[8];
    for (int i = 0; i < 8; ++i) len[i] = uint8(bits >> (8 * i));
    Process(len, 8);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) fResult.data[4 * i + j] = uint8(fState[i] >> (8 * j));
    fFinal = true;
  }
  return fResult;
}
