#include "sdk/codecs/dng_baseline_jpeg_encoder.h"

#include "sdk/base/dng_errors.h"

void EncodeBaselineJPEG(const uint8*, ptrdiff_t, uint32, uint32, uint32, int, std::vector<uint8>&) {
  ThrowNotYetImplemented("baseline JPEG");
}
