#pragma once
// Resolves the imaging component's metadata query paths in JPEG and TIFF files:
//   JPEG: /app1/ifd/{ushort=N}, /app1/ifd/exif/{ushort=N}, /app1/ifd/gps/..., /xmp/prefix:Name
//   TIFF: /ifd/{ushort=N}, /ifd/exif/{ushort=N}, /ifd/gps/..., /ifd/xmp/prefix:Name
// ({uint=N} names the same tag; /exif/interop under an EXIF directory). Any other path is not
// found. The reader is built once per file; directories and the XMP packet are read on demand.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metadata/query/byte_source.h"
#include "metadata/query/query_value.h"
#include "metadata/query/tiff_walker.h"
#include "metadata/query/xmp_properties.h"

namespace tav::meta {

class MetadataQueryReader {
 public:
  // Null when the file cannot be read or is neither a JPEG nor a TIFF.
  static std::unique_ptr<MetadataQueryReader> CreateFromFilename(const std::string& path);
  // The same for bytes in memory (kept by the caller while the reader lives).
  static std::unique_ptr<MetadataQueryReader> CreateFromMemory(const uint8_t* data, size_t size);

  // True with a non-empty value when the path names something present.
  bool GetMetadataByName(const std::string& query, QueryValue& value) const;

  bool IsJpeg() const { return fJpeg; }

 private:
  MetadataQueryReader() = default;
  bool Init(std::unique_ptr<ByteSource> source);
  const std::vector<TiffEntry>* Directory(uint32_t offset) const;
  const XmpProperties* Xmp(bool fromIfd) const;
  bool FromDirectory(const std::vector<std::string>& parts, size_t at, uint32_t dirOffset, int depth,
                     QueryValue& value) const;

  std::unique_ptr<ByteSource> fOwned;
  const ByteSource* fSource = nullptr;
  bool fJpeg = false;
  std::vector<uint8_t> fExifBlock;  // a JPEG's TIFF block, in memory
  std::unique_ptr<MemorySource> fExifSource;
  std::unique_ptr<TiffWalker> fTiff;  // over the TIFF file or the JPEG's TIFF block
  uint64_t fXmpOffset = 0, fXmpLength = 0;
  bool fHaveJpegXmp = false;

  mutable std::map<uint32_t, std::unique_ptr<std::vector<TiffEntry>>> fDirectories;
  mutable std::unique_ptr<XmpProperties> fXmp[2];  // [0] the JPEG's XMP section, [1] tag 700
  mutable bool fXmpTried[2] = {false, false};
};

}  // namespace tav::meta
