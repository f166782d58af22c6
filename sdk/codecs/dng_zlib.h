#pragma once
// Deflate streams (zlib format) to and from byte buffers.
#include <cstddef>
#include <vector>

#include "sdk/base/dng_types.h"

// Inflates exactly dstSize bytes. Throws dng_error_bad_format when the stream is damaged or ends
// before dstSize bytes; bytes after them are ignored.
void InflateExact(const uint8* src, size_t srcSize, uint8* dst, size_t dstSize);

// The fewest stream bytes that can inflate to rawBytes bytes: deflate codes at best a 258-byte match
// in two bits (a one-bit length code and a one-bit distance code), 1032:1.
constexpr uint64 DeflateMinimumBytes(uint64 rawBytes) { return rawBytes / 1032; }

// Appends the zlib stream of src to out.
void DeflateBuffer(const uint8* src, size_t srcSize, std::vector<uint8>& out, int level = 6);
