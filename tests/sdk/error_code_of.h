#pragma once
// Test helper: the DNG error code a call throws, or dng_error_none.
#include "sdk/base/dng_errors.h"

template <typename F>
dng_error_code ErrorCodeOf(F&& f) {
  try {
    f();
  } catch (const dng_exception& e) {
    return e.ErrorCode();
  }
  return dng_error_none;
}
