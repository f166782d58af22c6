// One strip frame read from the input bytes as the program's read pool reads it: the kind the
// file's first bytes show (a TIFF both as a DNG and as a TIFF, anything else as a PNG), its cost
// from the header, then the read. Any input must end in a picture, a problem code or a failed read.
#include <QCoreApplication>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/main_filelist.h"
#include "app/strip_readers.h"
#include "app/strip_readpool.h"
#include "dng/class_dngconvert.h"
#include "fuzz/targets.h"

namespace tavfuzz {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

void ReadAs(const uint8_t* data, size_t size, int32_t kind, const char* extension) {
  static DNGConvert* conv = new DNGConvert();  // lives to the end, as a worker's does
  static const std::string cache = "/dev/shm/tavfuzz-cache-" + std::to_string(getpid());
  StripReadJob job;
  job.Path = InputFile(data, size, extension);
  job.Kind = kind;
  job.FrameHeight = 108;
  StripReadBytes(job);
  const StripReadResult r = ReadStripFrame(job, *conv, 30, cache);
  if (kind != fkDNG && r.Thumbnail.Ok) Expect(!r.Thumbnail.Thumbnail.isNull(), "strip read: a read thumbnail is empty");
}

}  // namespace

int Run_strip_read(const uint8_t* data, size_t size) {
  // Qt's image plugins are found through the application.
  static int argc = 1;
  static char name[] = "fuzz_strip_read";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) {
    ReadAs(data, size, fkDNG, "dng");
    ReadAs(data, size, fkTIFF, "tif");
  } else if (StartsWith(data, size, "\xFF\xD8", 2)) {
    ReadAs(data, size, fkJPEG, "jpg");
  } else if (StartsWith(data, size, "GIF8", 4)) {
    ReadAs(data, size, fkGIF, "gif");
  } else if (StartsWith(data, size, "BM", 2)) {
    ReadAs(data, size, fkBMP, "bmp");
  } else if (StartsWith(data, size, "\0\0\1\0", 4)) {
    ReadAs(data, size, fkICO, "ico");
  } else {
    ReadAs(data, size, fkPNG, "png");
  }
  return 0;
}

}  // namespace tavfuzz
