#pragma once
// The metadata a negative carries: EXIF (as parsed and as it stands), XMP, IPTC position,
// maker note position and the base orientation.
#include <memory>

#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_exif.h"
#include "sdk/tiff/dng_orientation.h"
#include "sdk/tiff/dng_xmp.h"

class dng_host;
class dng_info;
class dng_stream;

class dng_metadata {
 public:
  dng_metadata();
  ~dng_metadata();
  dng_metadata(const dng_metadata& other);
  dng_metadata& operator=(const dng_metadata&) = delete;

  // Takes the EXIF record, orientation and block positions of the parse, and parses the
  // XMP packet. A damaged XMP packet is dropped (the TIFF tags still hold); its raw bytes stay.
  void Parse(dng_host& host, dng_stream& stream, const dng_info& info);

  // Brings EXIF and XMP in line. The TIFF/EXIF tags stay master: XMP only fills EXIF fields
  // that the tags left empty.
  void SynchronizeMetadata();

  dng_exif* GetExif() { return fExif.get(); }
  const dng_exif* GetExif() const { return fExif.get(); }
  const dng_exif* GetOriginalExif() const { return fOriginalExif.get(); }
  dng_xmp* GetXMP() { return fXMP.get(); }
  const dng_xmp* GetXMP() const { return fXMP.get(); }
  void SetXMP(std::unique_ptr<dng_xmp> xmp) { fXMP = std::move(xmp); }

  const dng_orientation& BaseOrientation() const { return fBaseOrientation; }
  void SetBaseOrientation(const dng_orientation& o) { fBaseOrientation = o; }

  uint32 IPTCLength() const { return fIPTCCount; }
  uint64 IPTCOffset() const { return fIPTCOffset; }
  uint32 MakerNoteLength() const { return fMakerNoteCount; }
  uint64 MakerNoteOffset() const { return fMakerNoteOffset; }
  bool MakerNoteBigEndian() const { return fMakerNoteBigEndian; }
  bool IsMakerNoteSafe() const { return fMakerNoteSafe; }

 private:
  std::unique_ptr<dng_exif> fExif;
  std::unique_ptr<dng_exif> fOriginalExif;
  std::unique_ptr<dng_xmp> fXMP;
  dng_orientation fBaseOrientation;
  uint32 fIPTCCount = 0;
  uint64 fIPTCOffset = 0;
  uint32 fMakerNoteCount = 0;
  uint64 fMakerNoteOffset = 0;
  bool fMakerNoteBigEndian = false;
  bool fMakerNoteSafe = false;
};
