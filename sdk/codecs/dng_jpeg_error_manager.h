#pragma once
// libjpeg error handling that returns to the caller instead of exiting: error_exit longjmps to
// the jump buffer that the calling function set (libjpeg is C, so no exception may cross it).
// Only jpeglib.h users include this.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct dng_jpeg_error_manager {
  jpeg_error_mgr fPub;
  std::jmp_buf fJump;

  // Installs the handlers; returns the pointer for cinfo.err.
  jpeg_error_mgr* Install();
};
