/*
 * Decodes baseline JPEG through libjpeg in two stages, ReadHeader and then Decode, both sharing
 * one state object. Every libjpeg call sits in a plain function guarded by setjmp, and those
 * functions report failure as false, which the members turn into exceptions. Decode reads the
 * header itself when that has not been done, and a decoder decodes only once.
 */
#include "sdk/codecs/dng_lossy_jpeg_decoder.h"

#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_jpeg_error_manager.h"

struct dng_lossy_jpeg_decoder::state {
  jpeg_decompress_struct fInfo = {};
  dng_jpeg_error_manager fError = {};
  // Set once jpeg_create_decompress has run, so that the destructor only destroys what was
  // created; it also marks an earlier header attempt that failed.
  bool fCreated = false;
  bool fHeaderRead = false;
  bool fDecoded = false;
  const uint8* fData = nullptr;
  size_t fSize = 0;
  const uint8* fTables = nullptr;
  size_t fTablesSize = 0;

  ~state() {
    if (fCreated) jpeg_destroy_decompress(&fInfo);
  }
};

namespace {

// The libjpeg calls, in functions that hold no C++ objects, as longjmp requires.
bool ReadHeaderC(dng_lossy_jpeg_decoder::state& s) {
  // When the installed error manager jumps back here, setjmp returns nonzero and the function
  // reports failure.
  if (setjmp(s.fError.fJump)) return false;
  s.fInfo.err = s.fError.Install();
  jpeg_create_decompress(&s.fInfo);
  s.fCreated = true;
  if (s.fTables && s.fTablesSize) {
    jpeg_mem_src(&s.fInfo, s.fTables, (unsigned long)s.fTablesSize);
    // The tables-only stream is read first, into the same decompress object, so that the image
    // stream can use its tables.
    if (jpeg_read_header(&s.fInfo, FALSE) != JPEG_HEADER_TABLES_ONLY) return false;
  }
  jpeg_mem_src(&s.fInfo, s.fData, (unsigned long)s.fSize);
  if (jpeg_read_header(&s.fInfo, TRUE) != JPEG_HEADER_OK) return false;
  // Only one- and three-component images are accepted, with output as grey or as RGB.
  if (s.fInfo.num_components == 1) {
    s.fInfo.out_color_space = JCS_GRAYSCALE;
  } else if (s.fInfo.num_components == 3) {
    s.fInfo.out_color_space = JCS_RGB;
  } else {
    return false;
  }
  return true;
}

bool DecodeC(dng_lossy_jpeg_decoder::state& s, uint8* dst, ptrdiff_t rowStep) {
  if (setjmp(s.fError.fJump)) return false;
  jpeg_start_decompress(&s.fInfo);
  // The output size must equal the image size, so that rows fill exactly Width() x Height().
  if (s.fInfo.output_width != s.fInfo.image_width || s.fInfo.output_height != s.fInfo.image_height) return false;
  while (s.fInfo.output_scanline < s.fInfo.output_height) {
    JSAMPROW row = dst + (ptrdiff_t)s.fInfo.output_scanline * rowStep;
    if (jpeg_read_scanlines(&s.fInfo, &row, 1) != 1) return false;
  }
  jpeg_finish_decompress(&s.fInfo);
  return true;
}

}  // namespace

dng_lossy_jpeg_decoder::dng_lossy_jpeg_decoder(const uint8* data, size_t size, const uint8* tables,
                                               size_t tablesSize)
    : fState(new state) {
  fState->fData = data;
  // A null buffer counts as empty, so ReadHeader rejects it under the four-byte minimum.
  fState->fSize = data ? size : 0;
  fState->fTables = tables;
  fState->fTablesSize = tables ? tablesSize : 0;
}

dng_lossy_jpeg_decoder::~dng_lossy_jpeg_decoder() = default;

void dng_lossy_jpeg_decoder::ReadHeader() {
  state& s = *fState;
  if (s.fHeaderRead) return;
  // fCreated without fHeaderRead means an earlier attempt failed; that attempt is not retried.
  if (s.fSize < 4 || s.fCreated) ThrowBadFormat("JPEG: no data");
  if (!ReadHeaderC(s)) ThrowBadFormat("JPEG: bad header");
  s.fHeaderRead = true;
}

uint32 dng_lossy_jpeg_decoder::Width() const { return fState->fInfo.image_width; }
uint32 dng_lossy_jpeg_decoder::Height() const { return fState->fInfo.image_height; }
uint32 dng_lossy_jpeg_decoder::Components() const { return (uint32)fState->fInfo.num_components; }

void dng_lossy_jpeg_decoder::Decode(uint8* dst, ptrdiff_t rowStep) {
  ReadHeader();
  state& s = *fState;
  if (s.fDecoded) ThrowProgramError("JPEG: decoded twice");
  if (rowStep < (ptrdiff_t)(Width() * Components())) ThrowProgramError("JPEG: row step too small");
  // Marked as decoded before decoding, so a damaged stream cannot be decoded a second time.
  s.fDecoded = true;
  if (!DecodeC(s, dst, rowStep)) ThrowBadFormat("JPEG: damaged data");
}
