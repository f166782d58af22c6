/*
 * Walks the TIFF structure at its lowest level: it reads the header for the byte order, the
 * classic or BigTIFF layout and the first directory's offset, then reads the entries of one
 * directory into plain records without parsing their values. ReadTIFFHeader must run first,
 * because it sets the stream byte order that every later read depends on and tells the caller
 * which bigTIFF flag to pass. Each entry records where its values lie and whether they can be
 * read.
 */
#include "sdk/tiff/dng_tiff_reader.h"

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/tiff/dng_tag_types.h"

dng_tiff_header ReadTIFFHeader(dng_stream& stream) {
  dng_tiff_header header;
  const uint64 length = stream.Length();
  if (length < 8) ThrowBadFormat("no TIFF header");
  stream.SetReadPosition(0);
  const uint16 order = stream.Get_uint16();
  if (order == 0x4949)
    header.fBigEndian = false;
  else if (order == 0x4D4D)
    header.fBigEndian = true;
  else
    ThrowBadFormat("no TIFF byte order");
  stream.SetBigEndian(header.fBigEndian);
  const uint16 magic = stream.Get_uint16();
  if (magic == 42) {
    header.fFirstIFDOffset = stream.Get_uint32();
  } else if (magic == 43) {
    if (length < 16) ThrowBadFormat("short BigTIFF header");
    const uint16 offsetSize = stream.Get_uint16();
    const uint16 zero = stream.Get_uint16();
    if (offsetSize != 8 || zero != 0) ThrowBadFormat("bad BigTIFF header");
    header.fBigTIFF = true;
    header.fFirstIFDOffset = stream.Get_uint64();
  } else {
    ThrowBadFormat("no TIFF magic number");
  }
  return header;
}

uint64 dng_tiff_entry::DataSize() const { return uint64(fCount) * TagTypeSize(fType); }

dng_tiff_directory_entries ReadTIFFDirectory(dng_stream& stream, uint64 offset, bool bigTIFF) {
  const uint64 length = stream.Length();
  const uint64 countSize = bigTIFF ? 8 : 2;
  const uint64 entrySize = bigTIFF ? 20 : 12;
  const uint64 valueFieldSize = bigTIFF ? 8 : 4;
  // Checked before seeking, so the count read cannot run past the end.
  if (offset >= length || length - offset < countSize) ThrowBadFormat("directory outside the file");

  stream.SetReadPosition(offset);
  const uint64 count = bigTIFF ? stream.Get_uint64() : stream.Get_uint16();
  const uint64 room = length - offset - countSize;
  // Dividing room by entrySize avoids overflowing count * entrySize. For example, 100 bytes left
  // in a classic file hold at most 8 twelve-byte entries. An empty directory is rejected as well.
  if (count == 0 || count > room / entrySize) ThrowBadFormat("directory entries outside the file");

  dng_tiff_directory_entries dir;
  dir.fOffset = offset;
  dir.fEntries.reserve(size_t(count));
  for (uint64 i = 0; i < count; i++) {
    dng_tiff_entry e;
    e.fEntryOffset = offset + countSize + i * entrySize;
    stream.SetReadPosition(e.fEntryOffset);
    e.fCode = stream.Get_uint16();
    e.fType = stream.Get_uint16();
    const uint64 rawCount = bigTIFF ? stream.Get_uint64() : stream.Get_uint32();
    // Skips the code and type (2 bytes each) and the count field: byte 8 of a classic entry, byte
    // 12 of a BigTIFF one.
    const uint64 valueField = e.fEntryOffset + 4 + (bigTIFF ? 8 : 4);
    const uint32 typeSize = TagTypeSize(e.fType);
    e.fCount = rawCount > 0xFFFFFFFFull ? 0 : uint32(rawCount);
    e.fValid = typeSize != 0 && rawCount <= 0xFFFFFFFFull;
    const uint64 size = rawCount * typeSize;  // only used when valid: count < 2^32, size <= 8
    // Values that fit the 4- or 8-byte field are stored in place, for example two SHORTs in
    // classic TIFF. Otherwise the field holds their offset.
    if (e.fValid && size <= valueFieldSize) {
      e.fOffset = valueField;
    } else {
      e.fOffset = bigTIFF ? stream.Get_uint64() : stream.Get_uint32();
      // Tests offset > length first so that length - offset cannot wrap.
      if (e.fValid && (e.fOffset > length || size > length - e.fOffset)) {
        e.fValid = false;
        e.fOutside = true;
      }
    }
    dir.fEntries.push_back(e);
  }
  stream.SetReadPosition(offset + countSize + count * entrySize);
  // A missing next-directory field leaves fNextIFD at 0, the same value that ends the chain.
  if (stream.CanRead(bigTIFF ? 8 : 4))
    dir.fNextIFD = bigTIFF ? stream.Get_uint64() : stream.Get_uint32();
  return dir;
}
