#pragma once
// The hard cap of the one decode gate, where code without the GUI layer (the conversion library)
// books against it too.
#include <cstddef>

namespace tav {

// Largest cost one picture may have: its decoded pixels and the decoder's working memory. A
// 16000 x 16000 picture of four bytes a pixel is above it.
constexpr size_t kDecodeCapBytes = size_t{1000} * 1000 * 1000;

}  // namespace tav
