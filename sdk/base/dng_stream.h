#pragma once
// Byte streams with selectable byte order and a read/write buffer; 64-bit positions.
// Every read past the end throws the end-of-file error; nothing reads outside the data.
#include <bit>
#include <cstring>

#include "sdk/base/dng_types.h"

class dng_abort_sniffer;

const uint64 kDNGStreamInvalidOffset = ~uint64(0);

class dng_stream {
 public:
  enum : uint32 { kSmallBufferSize = 4 * 1024, kBigBufferSize = 64 * 1024, kDefaultBufferSize = kSmallBufferSize };

  // A read-only stream over memory the caller keeps alive.
  dng_stream(const void* data, uint64 count, uint64 offsetInOriginalFile = kDNGStreamInvalidOffset);
  virtual ~dng_stream();
  dng_stream(const dng_stream&) = delete;
  dng_stream& operator=(const dng_stream&) = delete;

  bool SwapBytes() const { return fSwapBytes; }
  void SetSwapBytes(bool swap) { fSwapBytes = swap; }
  bool BigEndian() const;
  void SetBigEndian(bool bigEndian = true);
  bool LittleEndian() const { return !BigEndian(); }
  void SetLittleEndian(bool littleEndian = true) { SetBigEndian(!littleEndian); }

  uint64 Length();
  uint64 Position() const { return fPosition; }
  uint64 PositionInOriginalFile() const;
  uint64 OffsetInOriginalFile() const { return fOffsetInOriginalFile; }

  void SetReadPosition(uint64 offset) { fPosition = offset; }
  void Skip(uint64 delta);

  // Reads exactly count bytes or throws the end-of-file error (the position then is unchanged).
  void Get(void* data, uint64 count);
  // True when count more bytes are available from the position.
  bool CanRead(uint64 count);

  uint8 Get_uint8() {
    if (fPosition >= fBufferStart && fPosition < fBufferEnd) return fBuffer[fPosition++ - fBufferStart];
    uint8 v;
    Get(&v, 1);
    return v;
  }
  int8 Get_int8() { return int8(Get_uint8()); }
  uint16 Get_uint16() { return Swap(GetRaw<uint16>()); }
  int16 Get_int16() { return int16(Get_uint16()); }
  uint32 Get_uint32() { return Swap(GetRaw<uint32>()); }
  int32 Get_int32() { return int32(Get_uint32()); }
  uint64 Get_uint64() { return Swap(GetRaw<uint64>()); }
  int64 Get_int64() { return int64(Get_uint64()); }
  real32 Get_real32() { return std::bit_cast<real32>(Get_uint32()); }
  real64 Get_real64() { return std::bit_cast<real64>(Get_uint64()); }

  // Reads a zero-terminated text of at most maxLength bytes (including the zero).
  void Get_CString(char* data, uint32 maxLength);

  // One value of a TIFF field of the given type, converted.
  uint32 TagValue_uint32(uint32 tagType);
  int32 TagValue_int32(uint32 tagType);
  real64 TagValue_real64(uint32 tagType);
  dng_urational TagValue_urational(uint32 tagType);
  dng_srational TagValue_srational(uint32 tagType);

  void SetWritePosition(uint64 offset) { fPosition = offset; }
  void Put(const void* data, uint64 count);
  void Put_uint8(uint8 v) { Put(&v, 1); }
  void Put_int8(int8 v) { Put_uint8(uint8(v)); }
  void Put_uint16(uint16 v) { PutRaw(Swap(v)); }
  void Put_int16(int16 v) { Put_uint16(uint16(v)); }
  void Put_uint32(uint32 v) { PutRaw(Swap(v)); }
  void Put_int32(int32 v) { Put_uint32(uint32(v)); }
  void Put_uint64(uint64 v) { PutRaw(Swap(v)); }
  void Put_int64(int64 v) { Put_uint64(uint64(v)); }
  void Put_real32(real32 v) { Put_uint32(std::bit_cast<uint32>(v)); }
  void Put_real64(real64 v) { Put_uint64(std::bit_cast<uint64>(v)); }
  void PutZeros(uint64 count);
  void PadAlign2();
  void PadAlign4();

  void Flush();
  void SetLength(uint64 length);

  // Copies count bytes from the position to the other stream's position.
  void CopyToStream(dng_stream& dst, uint64 count);
  // Copies the whole stream to dst (from its start) and sets dst's length.
  void DuplicateStream(dng_stream& dst);

  dng_abort_sniffer* Sniffer() const { return fSniffer; }
  void SetSniffer(dng_abort_sniffer* sniffer) { fSniffer = sniffer; }

 protected:
  dng_stream(dng_abort_sniffer* sniffer = nullptr, uint32 bufferSize = kDefaultBufferSize,
             uint64 offsetInOriginalFile = kDNGStreamInvalidOffset);

  // The backing store: subclasses read and write whole ranges that lie inside the length.
  virtual uint64 DoGetLength();
  virtual void DoRead(void* data, uint64 count, uint64 offset);
  virtual void DoSetLength(uint64 length);
  virtual void DoWrite(const void* data, uint64 count, uint64 offset);

 private:
  static uint16 ByteSwap(uint16 v) { return __builtin_bswap16(v); }
  static uint32 ByteSwap(uint32 v) { return __builtin_bswap32(v); }
  static uint64 ByteSwap(uint64 v) { return __builtin_bswap64(v); }
  template <typename T>
  T Swap(T v) const {
    return fSwapBytes ? ByteSwap(v) : v;
  }
  template <typename T>
  T GetRaw() {
    T v;
    if (fPosition >= fBufferStart && fPosition < fBufferEnd && fBufferEnd - fPosition >= sizeof(T)) {
      std::memcpy(&v, fBuffer + (fPosition - fBufferStart), sizeof(T));
      fPosition += sizeof(T);
    } else {
      Get(&v, sizeof(T));
    }
    return v;
  }
  template <typename T>
  void PutRaw(T v) {
    Put(&v, sizeof(T));
  }
  void InvalidateBuffer();

  bool fSwapBytes = false;
  bool fHaveLength = false;
  uint64 fLength = 0;
  uint64 fOffsetInOriginalFile;
  uint64 fPosition = 0;

  uint8* fBuffer = nullptr;  // owned unless fMemoryView
  bool fMemoryView = false;
  uint32 fBufferSize;
  uint64 fBufferStart = 0;
  uint64 fBufferEnd = 0;
  bool fBufferDirty = false;

  dng_abort_sniffer* fSniffer;
};
