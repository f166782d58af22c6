#pragma once
// One TIFF image file directory being built for writing: entries kept in ascending tag order,
// values held in host order and encoded in either byte order, values that do not fit the
// four-byte entry field stored after the entry table.
#include <string>
#include <vector>

#include "sdk/base/dng_types.h"

class tiff_tag {
 public:
  tiff_tag() = default;
  // data holds count elements of the type, in host byte order (rationals as two 32-bit halves).
  tiff_tag(uint16 code, uint16 type, uint32 count, const void* data);

  uint16 Code() const { return fCode; }
  uint16 Type() const { return fType; }
  uint32 Count() const { return fCount; }
  // Bytes of the value (count x element size).
  uint32 ValueSize() const { return (uint32)fData.size(); }
  const std::vector<uint8>& Data() const { return fData; }

  // Size in bytes of one element of a TIFF field type (0 for an unknown type).
  static uint32 TypeSize(uint16 type);

 private:
  uint16 fCode = 0;
  uint16 fType = 0;
  uint32 fCount = 0;
  std::vector<uint8> fData;
};

class dng_tiff_directory {
 public:
  // Adds an entry, replacing one of the same code.
  void Add(const tiff_tag& tag);
  void Remove(uint16 code);
  bool Has(uint16 code) const { return Find(code) != nullptr; }
  const tiff_tag* Find(uint16 code) const;
  uint32 EntryCount() const { return (uint32)fTags.size(); }
  const std::vector<tiff_tag>& Tags() const { return fTags; }

  void AddByte(uint16 code, uint8 v) { AddBytes(code, &v, 1); }
  void AddBytes(uint16 code, const uint8* v, uint32 count, uint16 type = ttByte);
  void AddShort(uint16 code, uint16 v) { AddShorts(code, &v, 1); }
  void AddShorts(uint16 code, const uint16* v, uint32 count);
  void AddShorts(uint16 code, const std::vector<uint16>& v) { AddShorts(code, v.data(), (uint32)v.size()); }
  void AddLong(uint16 code, uint32 v) { AddLongs(code, &v, 1); }
  void AddLongs(uint16 code, const uint32* v, uint32 count, uint16 type = ttLong);
  void AddLongs(uint16 code, const std::vector<uint32>& v) { AddLongs(code, v.data(), (uint32)v.size()); }
  void AddSLongs(uint16 code, const int32* v, uint32 count);
  void AddURational(uint16 code, const dng_urational& v) { AddURationals(code, &v, 1); }
  void AddURationals(uint16 code, const dng_urational* v, uint32 count);
  void AddURationals(uint16 code, const std::vector<dng_urational>& v) { AddURationals(code, v.data(), (uint32)v.size()); }
  void AddSRational(uint16 code, const dng_srational& v) { AddSRationals(code, &v, 1); }
  void AddSRationals(uint16 code, const dng_srational* v, uint32 count);
  void AddSRationals(uint16 code, const std::vector<dng_srational>& v) { AddSRationals(code, v.data(), (uint32)v.size()); }
  void AddReals(uint16 code, const real32* v, uint32 count);
  // ASCII text with its terminating NUL counted.
  void AddAscii(uint16 code, const std::string& text);
  // A directory offset (type LONG, a placeholder until the layout is known).
  void AddOffset(uint16 code, uint32 v = 0) { AddLong(code, v); }

  // Bytes the directory occupies when written: entry count, entries, next-directory offset
  // and the out-of-line values, each value starting on a word boundary.
  uint32 Size() const;

  // Appends the encoded directory to out. fileOffset is where its first byte lands in the
  // file (it must be even); out-of-line values follow the entry table.
  void Encode(std::vector<uint8>& out, uint64 fileOffset, bool bigEndian, uint32 nextIFD = 0) const;

 private:
  std::vector<tiff_tag> fTags;  // ascending by code
};

// Appends an element of 16/32/64 bits to out in the given byte order.
void tiff_put_uint16(std::vector<uint8>& out, uint16 v, bool bigEndian);
void tiff_put_uint32(std::vector<uint8>& out, uint32 v, bool bigEndian);

// Checks that a file offset or size fits a classic TIFF's 32-bit fields.
uint32 tiff_checked_offset(uint64 offset);
