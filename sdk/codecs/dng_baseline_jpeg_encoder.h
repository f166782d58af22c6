#pragma once
// Baseline JPEG encoding through libjpeg-turbo, for previews.
#include <cstddef>
#include <vector>

#include "sdk/base/dng_types.h"

// Encodes 8-bit rows of width x components samples (1 = grey, 3 = RGB, written as YCbCr 4:2:0),
// row r at src + r * rowStep bytes, at quality 1..100. Appends the stream to out.
void EncodeBaselineJPEG(const uint8* src, ptrdiff_t rowStep, uint32 width, uint32 height, uint32 components,
                        int quality, std::vector<uint8>& out);
