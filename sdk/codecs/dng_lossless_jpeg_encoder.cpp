#include "sdk/codecs/dng_lossless_jpeg_encoder.h"

#include "sdk/base/dng_errors.h"

dng_lossless_jpeg_encoder::dng_lossless_jpeg_encoder(uint32 width, uint32 height, uint32 components,
                                                     uint32 precision, uint32 predictor)
    : fWidth(width), fHeight(height), fComponents(components), fPrecision(precision), fPredictor(predictor) {}
void dng_lossless_jpeg_encoder::Encode(const uint16*, ptrdiff_t, std::vector<uint8>&) const {
  ThrowNotYetImplemented("lossless JPEG encoder");
}
