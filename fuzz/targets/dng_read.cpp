// Parse a DNG from the input bytes and read its stage 1, as the program does.
// Any input must end in a DNG error or a result; the sanitizers report everything else.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"

namespace tavfuzz {

int Run_dng_read(const uint8_t* data, size_t size) {
  try {
    dng_stream stream(data, size);
    dng_host host;
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    if (!info.IsValidDNG()) return 0;
    AutoPtr<dng_negative> negative(host.Make_dng_negative());
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
    negative->ReadStage1Image(host, stream, info);
    negative->ValidateRawImageDigest(host);
  } catch (const dng_exception&) {
  }
  return 0;
}

}  // namespace tavfuzz
