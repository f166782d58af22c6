#pragma once
// The parse of a whole TIFF/DNG file: the directory tree, the EXIF and shared records,
// and the choice of the main raw image, previews and thumbnail.
#include <memory>
#include <vector>

#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_exif.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_shared.h"

class dng_host;
class dng_stream;

class dng_info {
 public:
  dng_info();
  virtual ~dng_info();

  // Reads the header and every directory. A stream without a TIFF header, or whose first
  // directory is unreadable, throws the bad-format error (100006).
  virtual void Parse(dng_host& host, dng_stream& stream);
  // Picks the main raw image, the mask, the previews and the thumbnail; applies defaults.
  virtual void PostParse(dng_host& host);
  // The DNG specification's rules: DNG tags present, the main image readable as a raw image.
  virtual bool IsValidDNG();

  uint32 IFDCount() const { return uint32(fIFD.size()); }

  uint64 fTIFFBlockOffset = 0;

  bool fBigEndian = false;
  bool fBigTIFF = false;
  uint32 fMagic = 0;

  std::unique_ptr<dng_exif> fExif;
  std::unique_ptr<dng_shared> fShared;

  // Directories in the SDK's order: IFD 0 and its chained IFDs, then the SubIFDs of each
  // listed directory (appended as they are found).
  std::vector<std::unique_ptr<dng_ifd>> fIFD;
  // Parent code of each directory: 0 for IFD 0, tcFirstChainedIFD + n, tcFirstSubIFD + n.
  std::vector<uint32> fIFDParentCode;
  uint32 fChainedIFDCount = 0;

  int32 fMainIndex = -1;
  int32 fMaskIndex = -1;
  std::vector<uint32> fPreviewIndices;  // NewSubFileType 1 (and 0x10001), in directory order
  int32 fThumbnailIndex = -1;           // IFD 0 when it is a preview, else the smallest preview

  // Offsets of the EXIF, GPS and interoperability IFDs (0 when absent).
  uint64 fExifOffset = 0;
  uint64 fGPSOffset = 0;
  uint64 fInteropOffset = 0;

  // XMP packet (tag 700) as found in IFD 0.
  uint32 fXMPBlockCount = 0;
  uint64 fXMPBlockOffset = 0;
  // IPTC and ICC blocks of IFD 0.
  uint32 fIPTCBlockCount = 0;
  uint64 fIPTCBlockOffset = 0;

  // MakerNote, also as found inside DNGPrivateData ("Adobe" "MakN" block).
  uint32 fMakerNoteCount = 0;
  uint64 fMakerNoteOffset = 0;
  bool fMakerNoteBigEndian = false;
  uint64 fMakerNoteOriginalOffset = 0;

  const char* fInvalidReason = nullptr;

 protected:
  // Parses one directory and dispatches its entries; returns the next-IFD offset.
  virtual uint64 ParseIFD(dng_stream& stream, uint64 offset, uint32 parentCode, dng_ifd* ifd);
  virtual void ParseTag(dng_stream& stream, uint32 parentCode, dng_ifd* ifd, const dng_tiff_entry& entry);
  void ParseDNGPrivateData(dng_stream& stream);

 private:
  std::vector<uint64> fVisited;  // directory offsets already parsed (loops)
  bool Visit(uint64 offset);
  void ReadSubIFDOffsets(dng_stream& stream, const dng_ifd& ifd, std::vector<uint64>& out);
};
