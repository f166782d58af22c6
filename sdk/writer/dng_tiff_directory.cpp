/*
 * Builds TIFF directories in memory. Each tiff_tag copies its value bytes in host order when
 * constructed; the directory keeps tags sorted by code with at most one per code; and Encode
 * writes the entry count, the entries, the next-directory offset and the out-of-line values in the
 * requested byte order. Size repeats Encode's layout arithmetic without producing bytes, so a file
 * layout can place directories before encoding them, and the two must stay in step. Offset checks
 * throw whenever a position would not fit classic TIFF's 32-bit fields.
 */
#include "sdk/writer/dng_tiff_directory.h"

#include <algorithm>
#include <cstring>

#include "sdk/base/dng_errors.h"
#include "sdk/tiff/dng_tag_types.h"

uint32 tiff_tag::TypeSize(uint16 type) { return TagTypeSize(type); }

tiff_tag::tiff_tag(uint16 code, uint16 type, uint32 count, const void* data) : fCode(code), fType(type), fCount(count) {
  const uint32 size = TypeSize(type);
  if (size == 0) ThrowProgramError("unknown TIFF type");
  const uint64 bytes = (uint64)size * count;
  // Element size times count is computed in 64 bits, so a huge count throws instead of wrapping
  // the 32-bit size.
  if (bytes > 0xFFFFFFFFull) ThrowImageTooBigTIFF();
  fData.resize((size_t)bytes);
  // The copy runs only for a non-empty value, so a zero count never reads data.
  if (bytes) std::memcpy(fData.data(), data, (size_t)bytes);
}

void tiff_put_uint16(std::vector<uint8>& out, uint16 v, bool bigEndian) {
  // Big-endian writes the high byte first: 0x1234 becomes 12 34, and little-endian writes 34 12.
  if (bigEndian) {
    out.push_back((uint8)(v >> 8));
    out.push_back((uint8)v);
  } else {
    out.push_back((uint8)v);
    out.push_back((uint8)(v >> 8));
  }
}

void tiff_put_uint32(std::vector<uint8>& out, uint32 v, bool bigEndian) {
  if (bigEndian) {
    tiff_put_uint16(out, (uint16)(v >> 16), true);
    tiff_put_uint16(out, (uint16)v, true);
  } else {
    tiff_put_uint16(out, (uint16)v, false);
    tiff_put_uint16(out, (uint16)(v >> 16), false);
  }
}

uint32 tiff_checked_offset(uint64 offset) {
  if (offset > 0xFFFFFFFFull) ThrowImageTooBigTIFF();
  return (uint32)offset;
}

void dng_tiff_directory::Add(const tiff_tag& tag) {
  // A binary search on the sorted vector finds the insertion point; an entry with the same code is
  // overwritten, keeping codes unique and ascending, as TIFF requires of directory entries.
  auto it = std::lower_bound(fTags.begin(), fTags.end(), tag.Code(),
                             [](const tiff_tag& t, uint16 code) { return t.Code() < code; });
  if (it != fTags.end() && it->Code() == tag.Code())
    *it = tag;
  else
    fTags.insert(it, tag);
}

void dng_tiff_directory::Remove(uint16 code) {
  // Removes every entry with the code; Add keeps at most one, and a missing code is a no-op.
  fTags.erase(std::remove_if(fTags.begin(), fTags.end(), [code](const tiff_tag& t) { return t.Code() == code; }),
              fTags.end());
}

const tiff_tag* dng_tiff_directory::Find(uint16 code) const {
  for (const tiff_tag& t : fTags)
    if (t.Code() == code) return &t;
  return nullptr;
}

void dng_tiff_directory::AddBytes(uint16 code, const uint8* v, uint32 count, uint16 type) {
  Add(tiff_tag(code, type, count, v));
}

void dng_tiff_directory::AddShorts(uint16 code, const uint16* v, uint32 count) { Add(tiff_tag(code, ttShort, count, v)); }

void dng_tiff_directory::AddLongs(uint16 code, const uint32* v, uint32 count, uint16 type) {
  Add(tiff_tag(code, type, count, v));
}

void dng_tiff_directory::AddSLongs(uint16 code, const int32* v, uint32 count) { Add(tiff_tag(code, ttSLong, count, v)); }

namespace {
// Rationals go out as two 32-bit halves each, numerator first.
template <typename R, typename Half>
tiff_tag RationalTag(uint16 code, uint16 type, const R* v, uint32 count) {
  std::vector<Half> halves;
  for (uint32 i = 0; i < count; i++) {
    // count rationals become 2 * count halves, but tiff_tag is given count, since a TIFF rational
    // element is 8 bytes and covers both halves.
    halves.push_back(v[i].n);
    halves.push_back(v[i].d);
  }
  return tiff_tag(code, type, count, halves.data());
}
}  // namespace

void dng_tiff_directory::AddURationals(uint16 code, const dng_urational* v, uint32 count) {
  Add(RationalTag<dng_urational, uint32>(code, ttRational, v, count));
}

void dng_tiff_directory::AddSRationals(uint16 code, const dng_srational* v, uint32 count) {
  Add(RationalTag<dng_srational, int32>(code, ttSRational, v, count));
}

void dng_tiff_directory::AddReals(uint16 code, const real32* v, uint32 count) { Add(tiff_tag(code, ttFloat, count, v)); }

void dng_tiff_directory::AddAscii(uint16 code, const std::string& text) {
  std::vector<uint8> bytes(text.begin(), text.end());
  // The NUL is stored and counted, so "abc" gets count 4, and an empty string becomes a single NUL
  // byte.
  bytes.push_back(0);
  Add(tiff_tag(code, ttAscii, (uint32)bytes.size(), bytes.data()));
}

namespace {

// Rounds up to even: 5 becomes 6, and 6 stays 6.
uint64 Even(uint64 n) { return (n + 1) & ~(uint64)1; }

// Appends a value's bytes in the file's byte order: each element (each half of a rational)
// is reversed when the file order differs from the host's little-endian order.
void PutValue(std::vector<uint8>& out, const tiff_tag& tag, bool bigEndian) {
  uint32 unit = tiff_tag::TypeSize(tag.Type());
  // Rationals and complex values are swapped per 4-byte half rather than as one 8-byte element, so
  // the numerator stays first.
  if (tag.Type() == ttRational || tag.Type() == ttSRational || tag.Type() == ttComplex) unit = 4;
  const std::vector<uint8>& d = tag.Data();
  if (!bigEndian || unit == 1) {
    out.insert(out.end(), d.begin(), d.end());
    return;
  }
  // k counts down from unit - 1 to 0, reversing the bytes of each element in turn.
  for (size_t i = 0; i + unit <= d.size(); i += unit)
    for (uint32 k = unit; k-- > 0;) out.push_back(d[i + k]);
}

}  // namespace

uint32 dng_tiff_directory::Size() const {
  uint64 size = 2 + 12 * (uint64)fTags.size() + 4;
  for (const tiff_tag& t : fTags)
    if (t.ValueSize() > 4) size = Even(size) + t.ValueSize();
  return tiff_checked_offset(Even(size));
}

void dng_tiff_directory::Encode(std::vector<uint8>& out, uint64 fileOffset, bool bigEndian, uint32 nextIFD) const {
  // With the directory on an even offset, valuePos (start + 2 + 12n + 4) is also even, so padding
  // values to even positions in the value area keeps their file offsets even.
  if (fileOffset & 1) ThrowProgramError("directory off a word boundary");
  // The entry count field is 16 bits.
  if (fTags.size() > 0xFFFF) ThrowImageTooBigTIFF();
  const size_t start = out.size();
  tiff_put_uint16(out, (uint16)fTags.size(), bigEndian);

  // Out-of-line values follow the entry table and the next-directory offset.
  uint64 valuePos = fileOffset + 2 + 12 * (uint64)fTags.size() + 4;
  std::vector<uint8> values;
  for (const tiff_tag& t : fTags) {
    tiff_put_uint16(out, t.Code(), bigEndian);
    tiff_put_uint16(out, t.Type(), bigEndian);
    tiff_put_uint32(out, t.Count(), bigEndian);
    if (t.ValueSize() <= 4) {
      const size_t at = out.size();
      PutValue(out, t, bigEndian);
      // For example, a single SHORT fills the first two bytes of the field, and the last two are
      // zero.
      out.resize(at + 4, 0);  // left-justified, padded with zeros
    } else {
      if (values.size() & 1) values.push_back(0);
      tiff_put_uint32(out, tiff_checked_offset(valuePos + values.size()), bigEndian);
      PutValue(values, t, bigEndian);
    }
  }
  tiff_put_uint32(out, nextIFD, bigEndian);
  out.insert(out.end(), values.begin(), values.end());
  // The final pad matches the Even() that closes Size, which Write relies on when checking
  // offsets.
  if ((out.size() - start) & 1) out.push_back(0);
  // Checks that the directory's end still fits a 32-bit offset.
  tiff_checked_offset(fileOffset + (out.size() - start));
}
