// dngtool stage2 FILE OUT.pgm: plane 0 of stage 2 (after BuildStage2Image) as a 16-bit binary PGM.
#include <cstdio>
#include <memory>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "tools/dngtool/dngtool.h"

namespace {

// Reads the image one row at a time into row, through a pixel buffer over plane 0 as 16-bit planar
// data, and writes each row high byte first, so memory holds one row rather than the whole
// picture. The unique_ptr also closes the file when a write throws.
void WritePGM(const dng_image& image, const char* path) {
  const dng_rect bounds = image.Bounds();
  std::vector<uint16> row(bounds.W());
  std::vector<uint8> bytes(size_t(bounds.W()) * 2);
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path, "wb"), std::fclose);
  if (!out) ThrowOpenFile(path);
  if (std::fprintf(out.get(), "P5\n%u %u\n65535\n", bounds.W(), bounds.H()) < 0) ThrowWriteFile(path);
  for (int32 r = bounds.t; r < bounds.b; ++r) {
    dng_pixel_buffer buffer(dng_rect(r, bounds.l, r + 1, bounds.r), 0, 1, ttShort, pcPlanar, row.data());
    image.Get(buffer);
    for (size_t c = 0; c < row.size(); ++c) {
      bytes[2 * c] = uint8(row[c] >> 8);
      bytes[2 * c + 1] = uint8(row[c]);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) ThrowWriteFile(path);
  }
  if (std::fflush(out.get()) != 0) ThrowWriteFile(path);
}

// Each step needs the one before it: parse and post-parse for validity, then the negative, its
// stage 1 and, from that, stage 2. Exit code 2 covers bad usage and any dng_exception, whose code
// is printed on stdout.
int Stage2(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: dngtool stage2 FILE OUT.pgm\n");
    return 2;
  }
  try {
    dng_host host;
    dng_file_stream stream(args[0].c_str());
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    if (!info.IsValidDNG()) ThrowBadFormat("not a valid DNG");
    AutoPtr<dng_negative> negative(host.Make_dng_negative());
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
    negative->ReadStage1Image(host, stream, info);
    negative->BuildStage2Image(host);
    const dng_image* stage2 = negative->Stage2Image();
    // Only a 16-bit stage 2 is written, matching the ttShort buffer that WritePGM reads into.
    if (!stage2 || stage2->PixelType() != ttShort) ThrowBadFormat("stage 2 is not 16-bit");
    WritePGM(*stage2, args[1].c_str());
    return 0;
  } catch (const dng_exception& e) {
    std::printf("error: %d\n", e.ErrorCode());
    return 2;
  }
}

}  // namespace

DNGTOOL_COMMAND("stage2", "FILE OUT.pgm  (plane 0 of stage 2 as a 16-bit PGM)", Stage2);
