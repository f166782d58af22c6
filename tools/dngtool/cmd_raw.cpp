// dngtool raw FILE OUT.pgm: stage 1, plane 0, as read (before linearisation), as a 16-bit PGM.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "tools/dngtool/dngtool.h"
#include "tools/dngtool/raw_reader.h"

namespace dngtool {
namespace {

// Pixels are written row by row, two bytes each, high byte first, as a PGM with maxval 65535
// requires. Float samples are clamped to 0..1 and scaled, so 0.5 becomes lround(32767.5) = 32768;
// integer samples are copied as they are.
int Raw(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: dngtool raw FILE OUT.pgm\n");
    return 1;
  }
  RawFile f;
  f.Open(args[0], true);
  // A throw here leaves through RunReporting, which prints the error code.
  if (!f.valid || !f.negative->Stage1Image()) ThrowBadFormat("not a valid DNG");
  const dng_image& img = *f.negative->Stage1Image();
  const uint32 w = img.Width(), h = img.Height();
  std::vector<uint8> out(size_t(w) * h * 2);
  // One tile buffer spans the whole bounds, so each pixel is addressed in image coordinates,
  // offset by the bounds' top and left.
  dng_const_tile_buffer tile(img, img.Bounds());
  const dng_rect b = img.Bounds();
  for (uint32 r = 0; r < h; ++r)
    for (uint32 c = 0; c < w; ++c) {
      uint16 v;
      if (img.PixelType() == ttFloat) {
        const real32 x = *tile.ConstPixel_real32(b.t + int32(r), b.l + int32(c), 0);
        v = uint16(std::lround(std::fmin(std::fmax(x, 0.0f), 1.0f) * 65535.0f));
      } else {
        v = *tile.ConstPixel_uint16(b.t + int32(r), b.l + int32(c), 0);
      }
      out[(size_t(r) * w + c) * 2] = uint8(v >> 8);
      out[(size_t(r) * w + c) * 2 + 1] = uint8(v);
    }
  FILE* fp = std::fopen(args[1].c_str(), "wb");
  if (!fp) ThrowOpenFile();
  std::fprintf(fp, "P5\n%u %u\n65535\n", w, h);
  const bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
  // fclose is checked as well, since buffered bytes are only flushed there.
  if (std::fclose(fp) != 0 || !ok) ThrowWriteFile();
  return 0;
}

int RawCommand(const std::vector<std::string>& args) { return RunReporting(Raw, args); }

}  // namespace

DNGTOOL_COMMAND("raw", "FILE OUT.pgm: stage 1 plane 0 as a 16-bit binary PGM", RawCommand);

}  // namespace dngtool
