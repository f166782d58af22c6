#pragma once
// Unpacking uncompressed integer samples into 16-bit rows.
#include <cstddef>

#include "sdk/base/dng_types.h"

// Samples of `bits` bits (1..16), packed MSB first with every row starting on a byte boundary, as
// TIFF strips and tiles store them. Reads rows x rowSamples samples from src into
// dst + r * dstRowStep (counted in samples). Throws dng_error_bad_format when src is too short.
void UnpackBitsMSB(const uint8* src, size_t srcSize, uint32 bits, uint32 rows, uint32 rowSamples, uint16* dst,
                   ptrdiff_t dstRowStep);

// 16-bit samples in the given byte order.
void Unpack16(const uint8* src, size_t srcSize, bool bigEndian, uint32 rows, uint32 rowSamples, uint16* dst,
              ptrdiff_t dstRowStep);

// Bytes a row of rowSamples samples of `bits` bits takes (rounded up to whole bytes).
size_t PackedRowBytes(uint32 bits, uint32 rowSamples);
