#include "sdk/codecs/dng_jpeg_error_manager.h"

namespace {

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<dng_jpeg_error_manager*>(cinfo->err)->fJump, 1);
}

// Warnings and trace messages are not printed: damaged data surfaces as an error or a decoded image.
void OutputMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* dng_jpeg_error_manager::Install() {
  jpeg_error_mgr* e = jpeg_std_error(&fPub);
  e->error_exit = ErrorExit;
  e->output_message = OutputMessage;
  return e;
}
