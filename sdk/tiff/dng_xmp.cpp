/*
 * Wraps an exempi XMP object behind an opaque pointer. Parse replaces that object with a newly
 * parsed packet and keeps the raw bytes, while GetString and Exists query properties and return
 * false when nothing was parsed. Both constructors start exempi once per process before any exempi
 * call.
 */
#include "sdk/tiff/dng_xmp.h"

#include <exempi/xmp.h>

#include <mutex>

#include "sdk/base/dng_errors.h"

const char* const XMP_NS_TIFF = "http://ns.adobe.com/tiff/1.0/";
const char* const XMP_NS_EXIF = "http://ns.adobe.com/exif/1.0/";
const char* const XMP_NS_AUX = "http://ns.adobe.com/exif/1.0/aux/";
const char* const XMP_NS_XAP = "http://ns.adobe.com/xap/1.0/";
const char* const XMP_NS_DC = "http://purl.org/dc/elements/1.1/";
const char* const XMP_NS_CRS = "http://ns.adobe.com/camera-raw-settings/1.0/";

namespace {
// exempi keeps process-wide state; start it once, from whichever thread comes first.
void InitExempi() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!xmp_init()) ThrowProgramError("exempi did not start");
  });
}

XmpPtr X(void* p) { return static_cast<XmpPtr>(p); }
}  // namespace

dng_xmp::dng_xmp() { InitExempi(); }

dng_xmp::~dng_xmp() {
  if (fXmp) xmp_free(X(fXmp));
}

dng_xmp::dng_xmp(const dng_xmp& other) {
  InitExempi();
  // A source that never parsed a packet leaves this copy empty, and the raw bytes are not copied
  // in either case.
  if (other.fXmp) fXmp = xmp_copy(X(other.fXmp));
}

void dng_xmp::Parse(dng_host& host, const void* buffer, uint32 count) {
  (void)host;
  const char* bytes = static_cast<const char*>(buffer);
  // The raw copy is stored before parsing, so it replaces the old bytes even when the packet then
  // fails to parse.
  fRawBuffer.assign(bytes, bytes + count);
  fHaveRaw = true;
  XmpPtr xmp = xmp_new_empty();
  if (!xmp) ThrowMemoryFull("XMP");
  if (count == 0 || !xmp_parse(xmp, bytes, count)) {
    xmp_free(xmp);
    ThrowBadFormat("XMP packet");
  }
  // The old object is freed only after the new one has parsed, so a failed Parse keeps the earlier
  // properties.
  if (fXmp) xmp_free(X(fXmp));
  fXmp = xmp;
}

bool dng_xmp::GetString(const char* ns, const char* path, dng_string& s) const {
  if (!fXmp) return false;
  XmpStringPtr value = xmp_string_new();
  uint32_t options = 0;
  const bool found = xmp_get_property(X(fXmp), ns, path, value, &options);
  // Only simple values are texts; arrays and structures are not.
  const bool simple = found && !(options & (XMP_PROP_VALUE_IS_STRUCT | XMP_PROP_VALUE_IS_ARRAY));
  if (simple) s.Set(xmp_string_cstr(value));
  xmp_string_free(value);
  return simple;
}

bool dng_xmp::Exists(const char* ns, const char* path) const {
  if (!fXmp) return false;
  return xmp_get_property(X(fXmp), ns, path, nullptr, nullptr);
}
