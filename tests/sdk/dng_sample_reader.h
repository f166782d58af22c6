#pragma once
// Test helpers: reading a DNG (file or bytes) as the program does, and the stage-1 digest form of
// the reference list (plane 0, samples as 16-bit big-endian, row by row).
#include <string>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"

namespace tavtest {

struct SampleRead {
  dng_host host;
  dng_info info;
  AutoPtr<dng_negative> negative;
  bool valid = false;
};

// Parse, PostParse, and when valid the negative with stage 1 read and its digest checked.
// Throws dng_exception.
void ReadDNG(dng_stream& stream, SampleRead& out, bool readImage = true);
void ReadDNGFile(const std::string& path, SampleRead& out, bool readImage = true);

// MD5 (lower-case hex) of plane 0 as 16-bit big-endian samples, row by row.
std::string Stage1Md5(const dng_image& image);

}  // namespace tavtest
