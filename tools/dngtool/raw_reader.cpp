/*
 * Open fills a RawFile with a parsed DNG, keeping host, stream, info and negative together for
 * later reads. RunReporting runs a command body and turns a thrown exception into a printed error
 * code and exit code 2.
 */
#include "tools/dngtool/raw_reader.h"

#include <cstdio>
#include <new>
#include <vector>

#include "sdk/base/dng_errors.h"

namespace dngtool {

void RawFile::Open(const std::string& path, bool readImage) {
  stream.Reset(new dng_file_stream(path.c_str(), false, 4096));
  info.Parse(host, *stream);
  info.PostParse(host);
  valid = info.IsValidDNG();
  // An invalid file returns here, before the negative is made.
  if (!valid) return;
  negative.Reset(host.Make_dng_negative());
  negative->Parse(host, *stream, info);
  negative->PostParse(host, *stream, info);
  if (readImage) {
    negative->ReadStage1Image(host, *stream, info);
    negative->ValidateRawImageDigest(host);
  }
}

int RunReporting(int (*body)(const std::vector<std::string>&), const std::vector<std::string>& args) {
  try {
    return body(args);
  } catch (const dng_exception& e) {
    std::printf("error: %d\n", int(e.ErrorCode()));
  } catch (const std::bad_alloc&) {
    std::printf("error: %d\n", int(dng_error_memory));
  } catch (...) {
    std::printf("error: %d\n", int(dng_error_unknown));
  }
  return 2;
}

}  // namespace dngtool
