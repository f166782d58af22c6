// dngtool orientation IMAGE: the orientation code a JPEG or TIFF file carries (0 when none).
#include <cstdio>

#include "metadata/class_exifitems.h"
#include "tools/dngtool/dngtool.h"

namespace {

int Orientation(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: dngtool orientation IMAGE\n");
    return 2;
  }
  ExifItems items;
  // The query answers JPEG and TIFF files whatever kind they are listed as; kind 0 asks.
  std::printf("%d\n", items.GetOrientation(0, args[0]));
  return 0;
}

}  // namespace

DNGTOOL_COMMAND("orientation", "IMAGE  (EXIF orientation of a JPEG or TIFF, 0 when none)", Orientation);
