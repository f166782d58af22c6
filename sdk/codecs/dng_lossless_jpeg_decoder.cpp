#include "sdk/codecs/dng_lossless_jpeg_decoder.h"

#include "sdk/base/dng_errors.h"

struct dng_lossless_jpeg_decoder::state {};

dng_lossless_jpeg_decoder::dng_lossless_jpeg_decoder(const uint8*, size_t) : fState(new state) {}
dng_lossless_jpeg_decoder::~dng_lossless_jpeg_decoder() = default;
void dng_lossless_jpeg_decoder::ReadHeader() { ThrowNotYetImplemented("lossless JPEG"); }
uint32 dng_lossless_jpeg_decoder::Width() const { return 0; }
uint32 dng_lossless_jpeg_decoder::Height() const { return 0; }
uint32 dng_lossless_jpeg_decoder::Components() const { return 0; }
uint32 dng_lossless_jpeg_decoder::Precision() const { return 0; }
void dng_lossless_jpeg_decoder::Decode(uint16*, ptrdiff_t) { ThrowNotYetImplemented("lossless JPEG"); }
void DecodeLosslessJPEGTile(const uint8*, size_t, uint16*, uint32, uint32, ptrdiff_t) {
  ThrowNotYetImplemented("lossless JPEG");
}
