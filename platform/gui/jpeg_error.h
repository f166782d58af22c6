#pragma once
// libjpeg's errors as a return to the caller: error_exit longjmps to the jump buffer that the
// calling function set (libjpeg is C, so no exception may cross it), and warnings leave the
// decode going, as the other readers do. Only jpeglib.h users include this.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tav {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;

  // Installs the handlers as info's error manager.
  void Install(jpeg_decompress_struct& info);
  // The error that ended the decode was a memory bound (libjpeg's own, or none left).
  bool OutOfMemory() const;
};

}  // namespace tav
