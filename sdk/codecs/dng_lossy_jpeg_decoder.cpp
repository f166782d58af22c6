#include "sdk/codecs/dng_lossy_jpeg_decoder.h"

#include "sdk/base/dng_errors.h"

struct dng_lossy_jpeg_decoder::state {};

dng_lossy_jpeg_decoder::dng_lossy_jpeg_decoder(const uint8*, size_t, const uint8*, size_t) : fState(new state) {}
dng_lossy_jpeg_decoder::~dng_lossy_jpeg_decoder() = default;
void dng_lossy_jpeg_decoder::ReadHeader() { ThrowNotYetImplemented("lossy JPEG"); }
uint32 dng_lossy_jpeg_decoder::Width() const { return 0; }
uint32 dng_lossy_jpeg_decoder::Height() const { return 0; }
uint32 dng_lossy_jpeg_decoder::Components() const { return 0; }
void dng_lossy_jpeg_decoder::Decode(uint8*, ptrdiff_t) { ThrowNotYetImplemented("lossy JPEG"); }
