/*
 * Implements a seekable byte stream that reads and writes through one buffer window [fBufferStart,
 * fBufferEnd) over a backing store reached only through the virtual Do* hooks, or directly over
 * caller memory when built as a memory view. Reads fill the window from DoRead, or bypass it for
 * large requests. Writes collect in the window while fBufferDirty is set and reach DoWrite only on
 * Flush, a non-adjacent write, a refill or SetLength. The length is fetched lazily once and then
 * grown by writes, and the TagValue readers decode one TIFF field value by type, clipping or
 * rounding where the target cannot hold it.
 */
#include "sdk/base/dng_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sdk/base/dng_abort_sniffer.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_safe_arith.h"

// The buffer is at least 64 bytes, so a requested size of 0 still gives a usable window.
dng_stream::dng_stream(dng_abort_sniffer* sniffer, uint32 bufferSize, uint64 offsetInOriginalFile)
    : fOffsetInOriginalFile(offsetInOriginalFile), fBufferSize(std::max<uint32>(bufferSize, 64)), fSniffer(sniffer) {
  fBuffer = new uint8[fBufferSize];
}

// The whole memory range is the window from the start (fBufferStart 0, fBufferEnd count) and
// fBufferSize is 0, so Get never needs a refill and Put throws; the memory is borrowed and never
// freed here.
dng_stream::dng_stream(const void* data, uint64 count, uint64 offsetInOriginalFile)
    : fHaveLength(true),
      fLength(count),
      fOffsetInOriginalFile(offsetInOriginalFile),
      fBuffer(static_cast<uint8*>(const_cast<void*>(data))),
      fMemoryView(true),
      fBufferSize(0),
      fBufferEnd(count),
      fSniffer(nullptr) {}

dng_stream::~dng_stream() {
  if (!fMemoryView) delete[] fBuffer;
}

// fSwapBytes means "differs from native order", so on a little-endian host swapping on means
// big-endian.
bool dng_stream::BigEndian() const {
  constexpr bool nativeBig = std::endian::native == std::endian::big;
  return fSwapBytes != nativeBig;
}

void dng_stream::SetBigEndian(bool bigEndian) {
  constexpr bool nativeBig = std::endian::native == std::endian::big;
  fSwapBytes = bigEndian != nativeBig;
}

// DoGetLength is asked once and the answer cached; Put and SetLength keep the cache current
// afterwards.
uint64 dng_stream::Length() {
  if (!fHaveLength) {
    fLength = DoGetLength();
    fHaveLength = true;
  }
  return fLength;
}

uint64 dng_stream::PositionInOriginalFile() const {
  // The invalid-offset marker passes through unchanged instead of being shifted by the position.
  if (fOffsetInOriginalFile == kDNGStreamInvalidOffset) return kDNGStreamInvalidOffset;
  return fOffsetInOriginalFile + fPosition;
}

// Only moves the position, throwing on 64-bit overflow; a position past the end is caught by
// CanRead at the next read.
void dng_stream::Skip(uint64 delta) { fPosition = SafeUint64Add(fPosition, delta); }

// Comparing count with len - fPosition, after checking fPosition <= len, avoids overflow in
// fPosition + count. Example: len 100, position 90: count 10 fits, 11 does not.
bool dng_stream::CanRead(uint64 count) {
  const uint64 len = Length();
  return fPosition <= len && count <= len - fPosition;
}

void dng_stream::InvalidateBuffer() {
  fBufferStart = 0;
  fBufferEnd = 0;
}

// The check comes before any byte moves, so a short read throws with the position untouched. Each
// pass copies what the window holds at the position, then either reads a large remainder straight
// into data or refills the window from the position.
void dng_stream::Get(void* data, uint64 count) {
  if (!CanRead(count)) ThrowEndOfFile();
  uint8* dst = static_cast<uint8*>(data);
  while (count) {
    if (fPosition >= fBufferStart && fPosition < fBufferEnd) {
      const uint64 n = std::min<uint64>(count, fBufferEnd - fPosition);
      std::memcpy(dst, fBuffer + (fPosition - fBufferStart), n);
      dst += n;
      count -= n;
      fPosition += n;
      continue;
    }
    if (fMemoryView) ThrowEndOfFile();  // unreachable: the whole view is the buffer
    // A dirty window must reach the store before it is replaced, or its bytes would be lost.
    Flush();
    // Example: with a 4096-byte buffer, a 10000-byte remainder is read straight into dst without
    // touching the window.
    if (count >= fBufferSize) {
      // Large reads go straight to the destination.
      DoRead(dst, count, fPosition);
      fPosition += count;
      return;
    }
    fBufferStart = fPosition;
    // The refill stops at the stream length, so DoRead is only asked for bytes inside the data.
    fBufferEnd = std::min<uint64>(fPosition + fBufferSize, Length());
    DoRead(fBuffer, fBufferEnd - fBufferStart, fBufferStart);
    // Each refill gives the sniffer a chance to abort a long read.
    dng_abort_sniffer::SniffForAbort(fSniffer);
  }
}

// Stores at most maxLength - 1 characters and always terminates; reading stops at the zero byte or
// when the array is full, leaving the rest unread. Example: maxLength 4 on "abcdef" stores "abc"
// and consumes 'd'.
void dng_stream::Get_CString(char* data, uint32 maxLength) {
  if (maxLength == 0) return;
  uint32 n = 0;
  while (true) {
    const char c = char(Get_uint8());
    if (c == 0) break;
    if (n + 1 < maxLength) data[n++] = c;
    else break;
  }
  data[n] = 0;
}

namespace {
// NaN and non-positive values give 0 (NaN fails x > 0.0), values at or above the top saturate,
// others round half up, so 2.5 gives 3.
uint32 ClipToUint32(real64 x) {
  if (!(x > 0.0)) return 0;
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32(x + 0.5);
}
// Rounds half up through floor(x + 0.5), so -2.5 gives -2 and 2.5 gives 3; NaN is 0 and
// out-of-range values saturate.
int32 ClipToInt32(real64 x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<int32>::min();
  if (x >= 2147483647.0) return std::numeric_limits<int32>::max();
  return int32(std::floor(x + 0.5));
}
}  // namespace

// Unsigned integer types are read directly; every other type goes through real64 and is clipped,
// so a rational 7/2 gives 4 and any negative signed value gives 0.
uint32 dng_stream::TagValue_uint32(uint32 tagType) {
  switch (tagType) {
    case ttByte:
    case ttUndefined:
    case ttAscii:
      return Get_uint8();
    case ttShort:
      return Get_uint16();
    case ttLong:
    case ttIFD:
      return Get_uint32();
    default:
      return ClipToUint32(TagValue_real64(tagType));
  }
}

// Unsigned types of up to 16 bits fit int32 directly; ttLong and ttIFD take the real64 path, so a
// Long above 2147483647 saturates at the int32 maximum.
int32 dng_stream::TagValue_int32(uint32 tagType) {
  switch (tagType) {
    case ttSByte:
      return Get_int8();
    case ttSShort:
      return Get_int16();
    case ttSLong:
      return Get_int32();
    case ttByte:
    case ttUndefined:
    case ttAscii:
      return Get_uint8();
    case ttShort:
      return Get_uint16();
    default:
      return ClipToInt32(TagValue_real64(tagType));
  }
}

// Integer types reuse the integer readers, which call back here only for types this switch does
// not send to them; a zero denominator gives 0.0, and an unknown type reads nothing and gives 0.0.
real64 dng_stream::TagValue_real64(uint32 tagType) {
  switch (tagType) {
    case ttByte:
    case ttUndefined:
    case ttAscii:
    case ttShort:
    case ttLong:
    case ttIFD:
      return TagValue_uint32(tagType);
    case ttSByte:
    case ttSShort:
    case ttSLong:
      return TagValue_int32(tagType);
    case ttRational: {
      const uint32 n = Get_uint32();
      const uint32 d = Get_uint32();
      return d ? real64(n) / real64(d) : 0.0;
    }
    case ttSRational: {
      const int32 n = Get_int32();
      const int32 d = Get_int32();
      return d ? real64(n) / real64(d) : 0.0;
    }
    case ttFloat:
      return Get_real32();
    case ttDouble:
      return Get_real64();
    case ttLong8:
    case ttIFD8:
      return real64(Get_uint64());
    case ttSLong8:
      return real64(Get_int64());
    default:
      return 0.0;
  }
}

dng_urational dng_stream::TagValue_urational(uint32 tagType) {
  dng_urational r;
  switch (tagType) {
    case ttRational:
      r.n = Get_uint32();
      r.d = Get_uint32();
      break;
    case ttSRational: {
      const int32 n = Get_int32();
      const int32 d = Get_int32();
      // Example: -3/-4 becomes 3/4 and -3/4 becomes 0/1; negating in int64 lets the int32 minimum
      // become 2147483648.
      if ((n < 0) == (d < 0)) {
        r.n = uint32(n < 0 ? -int64(n) : n);
        r.d = uint32(d < 0 ? -int64(d) : d);
      } else {
        r = dng_urational(0, 1);
      }
      break;
    }
    case ttByte:
    case ttShort:
    case ttLong:
    case ttIFD:
      r = dng_urational(TagValue_uint32(tagType), 1);
      break;
    case ttSByte:
    case ttSShort:
    case ttSLong: {
      const int32 v = TagValue_int32(tagType);
      r = dng_urational(v > 0 ? uint32(v) : 0, 1);
      break;
    }
    default:
      r.Set_real64(TagValue_real64(tagType));
      break;
  }
  return r;
}

dng_srational dng_stream::TagValue_srational(uint32 tagType) {
  dng_srational r;
  switch (tagType) {
    case ttSRational:
      r.n = Get_int32();
      r.d = Get_int32();
      break;
    case ttRational: {
      const uint32 n = Get_uint32();
      const uint32 d = Get_uint32();
      // Halve both until they fit a signed value; the ratio keeps its meaning.
      uint32 nn = n, dd = d;
      // Example: 3000000000/4000000000 becomes 1500000000/2000000000 after one halving, still
      // 0.75; odd values lose their low bit, so the ratio can shift slightly.
      while (nn > 0x7FFFFFFFu || dd > 0x7FFFFFFFu) {
        nn >>= 1;
        dd >>= 1;
      }
      r = dng_srational(int32(nn), int32(dd));
      break;
    }
    case ttSByte:
    case ttSShort:
    case ttSLong:
      r = dng_srational(TagValue_int32(tagType), 1);
      break;
    case ttByte:
    case ttShort:
      // Byte and Short values are at most 65535, so the int32 cast keeps them exact.
      r = dng_srational(int32(TagValue_uint32(tagType)), 1);
      break;
    default:
      r.Set_real64(TagValue_real64(tagType));
      break;
  }
  return r;
}

// Extends the dirty window when the write starts inside it or right at its end and the result
// still fits the buffer; otherwise it flushes, drops the window and either writes directly (at
// least a buffer long) or starts a new window at the position.
void dng_stream::Put(const void* data, uint64 count) {
  if (fMemoryView) ThrowWriteFile("read-only stream");
  if (count == 0) return;
  const uint64 end = SafeUint64Add(fPosition, count);
  const uint8* src = static_cast<const uint8*>(data);
  // Example: dirty window [100, 150) with a 4096-byte buffer; 20 bytes at 150 extend it to [100,
  // 170).
  if (fBufferDirty && fPosition >= fBufferStart && fPosition <= fBufferEnd && end - fBufferStart <= fBufferSize) {
    std::memcpy(fBuffer + (fPosition - fBufferStart), src, count);
    fBufferEnd = std::max(fBufferEnd, end);
  } else {
    Flush();
    InvalidateBuffer();
    if (count >= fBufferSize) {
      DoWrite(src, count, fPosition);
    } else {
      fBufferStart = fPosition;
      fBufferEnd = end;
      std::memcpy(fBuffer, src, count);
      fBufferDirty = true;
    }
  }
  fPosition = end;
  // Loading the stored length first lets the max below keep the larger value; otherwise a write
  // inside an existing file would shrink the cached length to the write's end.
  if (!fHaveLength) {
    fLength = DoGetLength();
    fHaveLength = true;
  }
  fLength = std::max(fLength, end);
}

// Writes from a static 1024-byte zero block piece by piece, so any count needs no allocation.
void dng_stream::PutZeros(uint64 count) {
  static const uint8 zeros[1024] = {};
  while (count) {
    const uint64 n = std::min<uint64>(count, sizeof(zeros));
    Put(zeros, n);
    count -= n;
  }
}

// Adds at most one zero byte; PadAlign4 adds up to three.
void dng_stream::PadAlign2() {
  if (fPosition & 1) Put_uint8(0);
}

void dng_stream::PadAlign4() {
  while (fPosition & 3) Put_uint8(0);
}

// The window stays valid after the write-back and keeps serving reads.
void dng_stream::Flush() {
  if (fBufferDirty) {
    // Clear the flag first: a failing write must not be retried from a destructor.
    fBufferDirty = false;
    DoWrite(fBuffer, fBufferEnd - fBufferStart, fBufferStart);
  }
}

// The window is dropped because it may hold bytes past the new length.
void dng_stream::SetLength(uint64 length) {
  Flush();
  InvalidateBuffer();
  DoSetLength(length);
  fLength = length;
  fHaveLength = true;
}

// Checked up front so a short source throws before anything is written to dst; data passes through
// a 64 KiB stack block.
void dng_stream::CopyToStream(dng_stream& dst, uint64 count) {
  if (!CanRead(count)) ThrowEndOfFile();
  uint8 block[64 * 1024];
  while (count) {
    const uint64 n = std::min<uint64>(count, sizeof(block));
    Get(block, n);
    dst.Put(block, n);
    count -= n;
  }
}

void dng_stream::DuplicateStream(dng_stream& dst) {
  SetReadPosition(0);
  dst.SetWritePosition(0);
  CopyToStream(dst, Length());
  // Setting dst's length trims any older, longer content it held.
  dst.SetLength(Length());
}

// The base class only serves memory views; a subclass that overrides nothing reports length 0 and
// throws on read, write or resize.
uint64 dng_stream::DoGetLength() { return fMemoryView ? fLength : 0; }

void dng_stream::DoRead(void*, uint64, uint64) { ThrowEndOfFile(); }

void dng_stream::DoSetLength(uint64) { ThrowProgramError("stream cannot be resized"); }

void dng_stream::DoWrite(const void*, uint64, uint64) { ThrowProgramError("stream cannot be written"); }
