#pragma once
// A DNG given to a driver is read up to its header checks before any figure is taken, so that a
// damaged file ends the driver at once with a message and status 2.
#include <string>

#include "bench/bench_args.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"

namespace bench {

inline const std::string& RequireDng(const Args& args, const std::string& path) {
  args.File(path);
  bool valid = false;
  int error = 0;
  try {
    dng_host host;
    dng_file_stream stream(path.c_str());
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    valid = info.IsValidDNG();
  } catch (const dng_exception& e) {
    error = int(e.ErrorCode());
  } catch (...) {
    error = -1;
  }
  if (!valid) args.Damaged(path, error ? "not read as a DNG (error " + std::to_string(error) + ")" : "not a DNG");
  return path;
}

}  // namespace bench
