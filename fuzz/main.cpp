// The libFuzzer entry of one target; TAV_FUZZ_RUN names its body (fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavfuzz::SilenceMessageBoxes();
  return tavfuzz::TAV_FUZZ_RUN(data, size);
}
