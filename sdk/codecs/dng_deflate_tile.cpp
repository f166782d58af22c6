#include "sdk/codecs/dng_deflate_tile.h"

#include "sdk/base/dng_errors.h"

bool IsSupportedDeflatePredictor(const dng_deflate_layout&) { return false; }
void DecodeDeflateTile(const uint8*, size_t, const dng_deflate_layout&, void*, ptrdiff_t) {
  ThrowNotYetImplemented("deflate");
}
void EncodeDeflateTile(const void*, ptrdiff_t, const dng_deflate_layout&, std::vector<uint8>&, int) {
  ThrowNotYetImplemented("deflate");
}
