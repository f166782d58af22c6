#pragma once
// The XMP packet of a file (tag 700), read through exempi. Besides the parsed properties the
// wrapper keeps the packet's bytes exactly as stored (no terminator added) for readers that
// search the raw text.
#include <vector>

#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"

class dng_host;

// Namespaces the layer reads.
extern const char* const XMP_NS_TIFF;
extern const char* const XMP_NS_EXIF;
extern const char* const XMP_NS_AUX;
extern const char* const XMP_NS_XAP;
extern const char* const XMP_NS_DC;
extern const char* const XMP_NS_CRS;

class dng_xmp {
 public:
  dng_xmp();
  virtual ~dng_xmp();
  // A copy has the same properties but no raw packet (as a copied SDK wrapper).
  dng_xmp(const dng_xmp& other);
  dng_xmp& operator=(const dng_xmp& other) = delete;

  // Parses a packet; a packet exempi cannot read throws the bad-format error. The raw copy
  // replaces any earlier one either way.
  virtual void Parse(dng_host& host, const void* buffer, uint32 count);

  // A simple (text) property; false when absent.
  bool GetString(const char* ns, const char* path, dng_string& s) const;
  bool Exists(const char* ns, const char* path) const;

  // The packet's bytes as parsed last, or null when no packet was parsed.
  const std::vector<char>* GetRawBuffer() const { return fHaveRaw ? &fRawBuffer : nullptr; }

  bool HasMeta() const { return fXmp != nullptr; }

 private:
  void* fXmp = nullptr;  // XmpPtr, kept opaque so that exempi's header stays in one file
  std::vector<char> fRawBuffer;
  bool fHaveRaw = false;
};
