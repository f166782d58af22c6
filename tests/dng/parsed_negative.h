#pragma once
// Test helper: a DNG parsed up to its negative, as the converters parse it before stage 1 is
// read (the program's negative or the library's, by the factory).
#include <memory>
#include <string>

#include "dng/shared/class_sblmhost.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_memory.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"

namespace tavtest {

struct ParsedNegative {
  dng_memory_allocator allocator;
  SBLMHost host;
  dng_file_stream stream;
  dng_info info;
  std::unique_ptr<dng_negative> negative;

  ParsedNegative(const std::string& path, SBLMHost::NegativeFactory factory)
      : host(&allocator, factory), stream(path.c_str()) {
    info.Parse(host, stream);
    info.PostParse(host);
    negative.reset(host.Make_dng_negative());
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
  }
};

}  // namespace tavtest
