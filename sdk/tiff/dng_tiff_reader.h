#pragma once
// The TIFF header and one directory's entries as they lie in the file: the walk that every
// parser of this layer (and the metadata text) builds on. Classic TIFF and BigTIFF.
#include <vector>

#include "sdk/base/dng_types.h"

class dng_stream;

struct dng_tiff_header {
  bool fBigEndian = false;
  bool fBigTIFF = false;
  uint64 fFirstIFDOffset = 0;
};

// Reads the header at the stream start and sets the stream's byte order.
// A stream without a TIFF header throws the bad-format error.
dng_tiff_header ReadTIFFHeader(dng_stream& stream);

struct dng_tiff_entry {
  uint32 fCode = 0;
  uint32 fType = 0;
  uint32 fCount = 0;
  // File offset of the values (the entry's own value field when they fit in it).
  uint64 fOffset = 0;
  // File offset of the 12-byte (BigTIFF: 20-byte) entry itself.
  uint64 fEntryOffset = 0;
  // False when the type is unknown, the count does not fit 32 bits or the values lie
  // (partly) outside the stream; such entries are listed but never parsed.
  bool fValid = false;
  // The type and count are sound but the values run past the end of the stream.
  bool fOutside = false;

  uint64 DataSize() const;
};

struct dng_tiff_directory_entries {
  uint64 fOffset = 0;
  std::vector<dng_tiff_entry> fEntries;
  uint64 fNextIFD = 0;
};

// Reads the directory at offset. Throws the bad-format error when the entry count or the
// entries themselves lie outside the stream.
dng_tiff_directory_entries ReadTIFFDirectory(dng_stream& stream, uint64 offset, bool bigTIFF);
