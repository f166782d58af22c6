#include "mono/sblm_export.h"

#include <mutex>
#include <string>

#include "mono/class_dngconvert.h"

namespace {

// Conversions share process-wide state (the divergence weight of the median filter): one at a time.
std::mutex gConversionLock;

std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

extern "C" int DoMonochrome(const char16_t* path, const char16_t* name, int32_t interpolation, int32_t red,
                            int32_t blue, int32_t /*unused*/, int32_t counter) {
  std::lock_guard<std::mutex> hold(gConversionLock);
  try {
    sblm::DNGConvert convert;
    // Narrowed as the converter stores it: 65536 becomes 0 (VNG).
    convert.InterpolationCode = static_cast<int16_t>(interpolation);
    convert.OutputCounter = counter;
    return convert.Open(Copy(path), Copy(name), false, red, blue, 0, true);
  } catch (...) {
  }
  return sblm::kMonoFailed;
}
