#pragma once
// Where a JPEG keeps its metadata: the TIFF block of the APP1 EXIF section and the XMP packet
// of the APP1 XMP section, found by walking the marker sections up to the start of scan.
#include <cstdint>

#include "metadata/query/byte_source.h"

namespace tav::meta {

struct JpegMetadataBlocks {
  bool exif = false;
  uint64_t exifOffset = 0;  // the TIFF header, after "Exif\0\0"
  uint64_t exifLength = 0;
  bool xmp = false;
  uint64_t xmpOffset = 0;  // the packet, after the namespace text and its zero byte
  uint64_t xmpLength = 0;
};

// False when the bytes do not start with a JPEG start-of-image marker. The first section of
// each kind counts; a damaged section list ends the walk with what was found before it.
bool FindJpegMetadata(const ByteSource& source, JpegMetadataBlocks& blocks);

}  // namespace tav::meta
