#pragma once
// The hard cap of the one decode gate, where code without the GUI layer (the conversion library)
// books against it too.
#include <cstddef>

namespace tav {

// Largest cost one picture may have: its decoded pixels and the decoder's working memory. A
// 16000 x 16000 picture of four bytes a pixel is above it.
constexpr size_t kDecodeCapBytes = size_t{1000} * 1000 * 1000;

// A raw's render and conversion hold several stages of the whole sensor at once (9-12 bytes a
// pixel at 1:1): the sensors of real cameras and their multi-shot files, up to about 150 million
// pixels at 1:1 with a lens warp, fit under it; a raw of 24000 x 16000 does not.
constexpr size_t kRawCapBytes = 2 * kDecodeCapBytes;

}  // namespace tav
