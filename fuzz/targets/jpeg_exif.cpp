// The JPEG section reader and its EXIF decoding, over the input as a whole file.
#include "fuzz/targets.h"
#include "metadata/class_jpgexif.h"
#include "platform/core/tmemorystream.h"

namespace tavfuzz {

int Run_jpeg_exif(const uint8_t* data, size_t size) {
  for (ReadMode_t mode : {READ_METADATA, READ_ALL}) {
    TMemoryStream stream;
    stream.Write(data, int64_t(size));
    stream.SetPosition(0);
    JPGExif exif;
    if (exif.ReadJpegSections(stream, mode)) {
      (void)exif.GetImageData();
      (void)exif.GetImageDataSize();
    }
  }
  return 0;
}

}  // namespace tavfuzz
