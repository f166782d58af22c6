#pragma once
// A small TIFF directory walker: the header, one directory's entries, their values. Used for
// TIFF files and for the TIFF block inside a JPEG's EXIF section. Offsets are relative to the
// block's start; every offset, count and size is checked against the block.
#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/query/byte_source.h"

namespace tav::meta {

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t valueField = 0;   // the entry's last 4 bytes as a number (the offset when out of line)
  uint64_t valueOffset = 0;  // where the value lies inside the block
  uint64_t byteCount = 0;    // count x bytes of the type; 0 for unknown types
};

class TiffWalker {
 public:
  // The block is base .. base + length of source.
  TiffWalker(const ByteSource& source, uint64_t base, uint64_t length);

  // Reads the byte order and the 42; false when the block is no TIFF.
  bool ReadHeader();
  bool BigEndian() const { return fBigEndian; }
  uint32_t FirstDirectory() const { return fFirstDirectory; }

  // The entries of the directory at offset; false when its count does not fit the block.
  // Entries whose values would pass the block's end are dropped.
  bool ReadDirectory(uint64_t offset, std::vector<TiffEntry>& entries) const;
  // The offset of the next directory in the chain, 0 when none.
  uint32_t NextDirectory(uint64_t offset) const;

  // The value's bytes, at most maxBytes of them; false when longer or unreadable.
  bool ReadValue(const TiffEntry& e, std::vector<uint8_t>& bytes, uint64_t maxBytes) const;
  // The first value of an integer entry (BYTE, SHORT, LONG and their signed forms).
  std::optional<uint32_t> FirstInteger(const TiffEntry& e) const;

  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;

  static uint32_t BytesPerValue(uint16_t type);

 private:
  const ByteSource& fSource;
  uint64_t fBase;
  uint64_t fLength;
  bool fBigEndian = false;
  uint32_t fFirstDirectory = 0;
};

// Finds an entry by tag; null when absent.
const TiffEntry* FindEntry(const std::vector<TiffEntry>& entries, uint16_t tag);

}  // namespace tav::meta
