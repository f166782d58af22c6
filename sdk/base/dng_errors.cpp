#include "sdk/base/dng_errors.h"

#include <cstdio>
#include <cstdlib>

namespace {
// DNG_TRACE_ERRORS=1 prints each thrown error with its message: a debugging aid only.
bool TraceErrors() {
  static const bool on = [] {
    const char* v = std::getenv("DNG_TRACE_ERRORS");
    return v && *v == '1';
  }();
  return on;
}
}  // namespace

void Throw_dng_error(dng_error_code err, const char* message, const char* sub_message, bool silent) {
  if (!silent && TraceErrors()) {
    std::fprintf(stderr, "dng error %d: %s%s%s\n", (int)err, message ? message : "", sub_message ? " " : "",
                 sub_message ? sub_message : "");
  }
  throw dng_exception(err);
}
