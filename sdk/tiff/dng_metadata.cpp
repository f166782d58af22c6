/*
 * Builds an image's metadata from a parsed file. Parse copies the EXIF record and keeps a second
 * copy as the original, picks the base orientation, records where the IPTC block and maker note
 * lie, and reads and parses the XMP packet. Parse relies on dng_info's PostParse having set the
 * main index, because the orientation fallback uses it. SynchronizeMetadata then fills empty EXIF
 * lens and serial fields from XMP properties.
 */
#include "sdk/tiff/dng_metadata.h"

#include <cstdlib>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_tag_values.h"

namespace {
// Longest XMP packet read (larger ones are left in the file).
constexpr uint32 kMaxXMPPacket = 64 * 1024 * 1024;

// "n/d" or a decimal as an XMP rational.
bool ParseRational(const dng_string& s, dng_urational& r) {
  const char* t = s.Get();
  char* end = nullptr;
  // strtoul stops at the first non-digit, so "3/2" gives n = 3 with end on '/', while "1.5" stops
  // on '.' and falls through to strtod.
  const unsigned long n = std::strtoul(t, &end, 10);
  if (end == t) return false;
  if (*end == '/') {
    const char* dt = end + 1;
    const unsigned long d = std::strtoul(dt, &end, 10);
    // Text after the denominator, or a part above 32 bits, rejects the whole string.
    if (end == dt || *end != '\0' || n > 0xFFFFFFFFul || d > 0xFFFFFFFFul) return false;
    r = dng_urational(uint32(n), uint32(d));
    return true;
  }
  const double x = std::strtod(t, &end);
  // !(x >= 0.0) also rejects NaN; "1.5" passes and becomes an approximating rational.
  if (*end != '\0' || !(x >= 0.0) || x > 4e9) return false;
  r.Set_real64(x);
  return true;
}
}  // namespace

dng_metadata::dng_metadata() : fExif(std::make_unique<dng_exif>()) {}
dng_metadata::~dng_metadata() = default;

dng_metadata::dng_metadata(const dng_metadata& o)
    : fExif(o.fExif ? std::make_unique<dng_exif>(*o.fExif) : nullptr),
      fOriginalExif(o.fOriginalExif ? std::make_unique<dng_exif>(*o.fOriginalExif) : nullptr),
      fXMP(o.fXMP ? std::make_unique<dng_xmp>(*o.fXMP) : nullptr),
      fBaseOrientation(o.fBaseOrientation),
      fIPTCCount(o.fIPTCCount),
      fIPTCOffset(o.fIPTCOffset),
      fMakerNoteCount(o.fMakerNoteCount),
      fMakerNoteOffset(o.fMakerNoteOffset),
      fMakerNoteBigEndian(o.fMakerNoteBigEndian),
      fMakerNoteSafe(o.fMakerNoteSafe) {}

void dng_metadata::Parse(dng_host& host, dng_stream& stream, const dng_info& info) {
  // A parse without EXIF starts from a default record.
  fExif = std::make_unique<dng_exif>(info.fExif ? *info.fExif : dng_exif());
  fOriginalExif = std::make_unique<dng_exif>(*fExif);

  // The orientation of a DNG is IFD 0's; older writers put it only on the raw image.
  fBaseOrientation = dng_orientation::Normal();
  uint32 tiff = info.fIFD.empty() ? 0 : info.fIFD[0]->fOrientation;
  // An orientation outside 1 to 8 (0 means the tag is absent) falls back to the main raw image's.
  if ((tiff < 1 || tiff > 8) && info.fMainIndex >= 0) tiff = info.fIFD[info.fMainIndex]->fOrientation;
  if (tiff >= 1 && tiff <= 8) fBaseOrientation.SetTIFF(tiff);

  fIPTCCount = info.fIPTCBlockCount;
  fIPTCOffset = info.fIPTCBlockOffset;
  fMakerNoteCount = info.fMakerNoteCount;
  fMakerNoteOffset = info.fMakerNoteOffset;
  fMakerNoteBigEndian = info.fMakerNoteBigEndian;
  // Only a MakerNoteSafety value of exactly 1 marks the maker note safe.
  fMakerNoteSafe = info.fShared && info.fShared->fMakerNoteSafety == 1;

  fXMP.reset();
  // An empty packet or one over the limit leaves fXMP null.
  if (info.fXMPBlockCount > 0 && info.fXMPBlockCount <= kMaxXMPPacket) {
    std::vector<char> packet(info.fXMPBlockCount);
    stream.SetReadPosition(info.fXMPBlockOffset);
    stream.Get(packet.data(), packet.size());
    std::unique_ptr<dng_xmp> xmp(host.Make_dng_xmp());
    try {
      xmp->Parse(host, packet.data(), uint32(packet.size()));
    } catch (const dng_exception& e) {
      if (e.ErrorCode() == dng_error_memory) throw;
      // Unreadable XML: the wrapper keeps the raw bytes and no properties.
    }
    // The wrapper is kept even when parsing threw a non-memory error.
    fXMP = std::move(xmp);
  }
}

void dng_metadata::SynchronizeMetadata() {
  if (!fExif) fExif = std::make_unique<dng_exif>();
  if (!fXMP) return;
  dng_exif& x = *fExif;
  dng_string s;
  auto fillText = [&](dng_string& field, const char* ns, const char* path) {
    // Only empty fields are filled, so values already in EXIF win over XMP.
    if (field.IsEmpty() && fXMP->GetString(ns, path, s)) field = s;
  };
  fillText(x.fCameraSerialNumber, XMP_NS_AUX, "SerialNumber");
  fillText(x.fLensName, XMP_NS_AUX, "Lens");
  fillText(x.fLensSerialNumber, XMP_NS_AUX, "LensSerialNumber");
  // The distance is filled only when invalid and only when the XMP text parses as a rational.
  if (x.fApproximateFocusDistance.NotValid() && fXMP->GetString(XMP_NS_AUX, "ApproximateFocusDistance", s)) {
    dng_urational r;
    if (ParseRational(s, r)) x.fApproximateFocusDistance = r;
  }
}
