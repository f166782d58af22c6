#pragma once
// Previews a DNG carries beside its raw image: a rendered 8-bit image stored uncompressed
// (dng_image_preview) or a baseline JPEG (dng_jpeg_preview), each with the DNG preview
// tags of its dng_preview_info.
#include <memory>
#include <vector>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_point.h"
#include "sdk/base/dng_string.h"
#include "sdk/tiff/dng_tag_values.h"
#include "sdk/writer/dng_tiff_directory.h"

class dng_image;

class dng_preview_info {
 public:
  bool fIsPrimary = true;
  dng_string fApplicationName;
  dng_string fApplicationVersion;
  dng_string fSettingsName;
  dng_fingerprint fSettingsDigest;
  uint32 fColorSpace = previewColorSpace_sRGB;  // PreviewColorSpace
  dng_string fDateTime;
};

// A preview's directory (without its strip offsets) and its data, ready for the file layout.
struct dng_preview_encoding {
  dng_tiff_directory fIFD;
  std::vector<uint8> fData;  // one strip
};

class dng_preview {
 public:
  dng_preview_info fInfo;

  virtual ~dng_preview() = default;
  // Fills the directory's image and preview tags and the data. The writer adds StripOffsets
  // and StripByteCounts once the data has its place.
  virtual void Encode(dng_preview_encoding& out) const = 0;

 protected:
  void AddInfoTags(dng_tiff_directory& ifd) const;
  // Tags every preview shares: NewSubFileType, size, samples, one strip.
  static void AddImageTags(dng_tiff_directory& ifd, uint32 width, uint32 height, uint32 planes, uint32 compression,
                           uint32 photometric);
};

// A rendered image (one or three planes of 8 bits), stored uncompressed.
class dng_image_preview : public dng_preview {
 public:
  AutoPtr<dng_image> fImage;

  dng_image_preview();
  ~dng_image_preview() override;
  void Encode(dng_preview_encoding& out) const override;
};

// A baseline JPEG preview, already compressed (YCbCr 4:2:0 for colour, or grey).
class dng_jpeg_preview : public dng_preview {
 public:
  dng_point fPreviewSize;  // v = rows, h = columns
  uint32 fPhotometricInterpretation = 6;  // 6 YCbCr, 1 grey
  dng_point fYCbCrSubSampling = dng_point(2, 2);
  std::vector<uint8> fCompressedData;

  void Encode(dng_preview_encoding& out) const override;
};

class dng_preview_list {
 public:
  uint32 Count() const { return (uint32)fPreview.size(); }
  const dng_preview& Preview(uint32 index) const { return *fPreview.at(index); }
  void Append(std::unique_ptr<dng_preview> preview) { fPreview.push_back(std::move(preview)); }

 private:
  std::vector<std::unique_ptr<dng_preview>> fPreview;
};
