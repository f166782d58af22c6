/*
 * Compresses 8-bit grey or RGB rows into a baseline JPEG in memory with libjpeg.
 * EncodeBaselineJPEG checks the parameters and owns the result buffer, while EncodeC makes every
 * libjpeg call. A library error longjmps through the error manager back to EncodeC's setjmp, which
 * destroys the compressor and reports failure so the caller can throw.
 */
#include "sdk/codecs/dng_baseline_jpeg_encoder.h"

#include <cstdlib>

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_jpeg_error_manager.h"

namespace {

// One plain struct holds all state so it survives the longjmp and the caller can free fBuffer
// afterwards.
struct encode_job {
  jpeg_compress_struct fInfo;
  dng_jpeg_error_manager fError;
  unsigned char* fBuffer = nullptr;
  unsigned long fSize = 0;
};

// The libjpeg calls, in a function that holds no C++ objects, as longjmp requires.
bool EncodeC(encode_job& j, const uint8* src, ptrdiff_t rowStep, uint32 width, uint32 height, uint32 components,
             int quality) {
  // setjmp returns nonzero only when an error jumped back here.
  if (setjmp(j.fError.fJump)) {
    jpeg_destroy_compress(&j.fInfo);
    return false;
  }
  j.fInfo.err = j.fError.Install();
  jpeg_create_compress(&j.fInfo);
  jpeg_mem_dest(&j.fInfo, &j.fBuffer, &j.fSize);
  j.fInfo.image_width = width;
  j.fInfo.image_height = height;
  j.fInfo.input_components = (int)components;
  j.fInfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&j.fInfo);  // RGB becomes YCbCr with 2x2 chroma subsampling
  jpeg_set_quality(&j.fInfo, quality, TRUE);
  jpeg_start_compress(&j.fInfo, TRUE);
  while (j.fInfo.next_scanline < height) {
    // next_scanline counts rows already written, so row r starts at src + r * rowStep; a negative
    // rowStep walks rows upward.
    JSAMPROW row = const_cast<uint8*>(src) + (ptrdiff_t)j.fInfo.next_scanline * rowStep;
    jpeg_write_scanlines(&j.fInfo, &row, 1);
  }
  jpeg_finish_compress(&j.fInfo);
  jpeg_destroy_compress(&j.fInfo);
  return true;
}

}  // namespace

void EncodeBaselineJPEG(const uint8* src, ptrdiff_t rowStep, uint32 width, uint32 height, uint32 components,
                        int quality, std::vector<uint8>& out) {
  if (width < 1 || width > 65500 || height < 1 || height > 65500 || (components != 1 && components != 3))
    ThrowProgramError("JPEG encoder: bad parameters");
  // Zeroed so fBuffer is null if encoding fails before any output is allocated.
  encode_job j = {};
  const bool ok = EncodeC(j, src, rowStep, width, height, components, Pin(1, quality, 100));
  if (ok) out.insert(out.end(), j.fBuffer, j.fBuffer + j.fSize);
  // Freed on both paths; libjpeg's memory destination allocates it with malloc.
  std::free(j.fBuffer);
  if (!ok) ThrowMemoryFull("JPEG encoder");
}
