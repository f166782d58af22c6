#pragma once
// Opening a DNG the way the program does (file stream, dng_info, negative, stage 1), for the
// raw-reading subcommands.
#include <string>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"

namespace dngtool {

struct RawFile {
  dng_host host;
  AutoPtr<dng_file_stream> stream;
  dng_info info;
  AutoPtr<dng_negative> negative;
  bool valid = false;

  // Parses the file; when it is a valid DNG, also makes the negative and (readImage) stage 1.
  // Throws dng_exception.
  void Open(const std::string& path, bool readImage);
};

// Runs body, turning a dng_exception (or any other failure) into "error: CODE" and exit code 2.
int RunReporting(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args);

}  // namespace dngtool
