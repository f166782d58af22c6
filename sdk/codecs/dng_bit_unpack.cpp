#include "sdk/codecs/dng_bit_unpack.h"

#include "sdk/base/dng_errors.h"

size_t PackedRowBytes(uint32 bits, uint32 rowSamples) { return ((size_t)bits * rowSamples + 7) / 8; }
void UnpackBitsMSB(const uint8*, size_t, uint32, uint32, uint32, uint16*, ptrdiff_t) { ThrowNotYetImplemented(); }
void Unpack16(const uint8*, size_t, bool, uint32, uint32, uint16*, ptrdiff_t) { ThrowNotYetImplemented(); }
