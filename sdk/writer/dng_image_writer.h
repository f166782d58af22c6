#pragma once
// Writes a negative as a DNG file: its stage-1 image as the raw image (lossless JPEG tiles, or
// uncompressed when asked), its DNG, EXIF and XMP data, and the given previews. The byte
// order is the stream's.
#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_tag_values.h"

class dng_host;
class dng_negative;
class dng_preview;
class dng_preview_list;
class dng_stream;

class dng_image_writer {
 public:
  dng_image_writer() = default;
  virtual ~dng_image_writer() = default;

  // Side of the square raw tiles (0: strips); 256 unless set.
  void SetRawTileSize(uint32 size) { fRawTileSize = size; }
  uint32 RawTileSize() const { return fRawTileSize; }

  // The previews of the list, the first one in IFD 0.
  virtual void WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative,
                        const dng_preview_list* previewList = nullptr,
                        uint32 maxBackwardVersion = dngVersion_SaveDefault, bool uncompressed = false);
  // The thumbnail in IFD 0, then the list's previews.
  virtual void WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative, const dng_preview& thumbnail,
                        const dng_preview_list* previewList = nullptr,
                        uint32 maxBackwardVersion = dngVersion_SaveDefault, bool uncompressed = false);

 private:
  void Write(dng_host& host, dng_stream& stream, const dng_negative& negative, const dng_preview* thumbnail,
             const dng_preview_list* previewList, uint32 maxBackwardVersion, bool uncompressed);

  uint32 fRawTileSize = 256;
};
