// The program's whole road from a DNG file to a bitmap: the render at a small size code, the
// preview, and the metadata text. Failures show message boxes (recorded) and result codes.
#include "dng/class_dngconvert.h"
#include "fuzz/targets.h"
#include "platform/gui/tjpegimage.h"

namespace tavfuzz {

int Run_render(const uint8_t* data, size_t size) {
  const std::string path = InputFile(data, size, "dng");
  // One converter for the process, as the program keeps one: what a bad file leaves behind
  // meets the next input.
  static DNGConvert convert;
  int32_t divisor = 0;
  convert.Open(path, 2, 0, false, divisor);
  TJPEGImage preview;
  convert.OpenDNGForPreview(path, preview);
  convert.OpenDNGForExif(path, false);
  return 0;
}

}  // namespace tavfuzz
