/*
 * Reads a TIFF block through a ByteSource. ReadHeader must run first, because it sets the byte
 * order that Get16 and Get32 use and records the first directory's offset. ReadDirectory decodes a
 * directory's 12-byte entries, and NextDirectory follows the chain. ReadValue and FirstInteger
 * fetch an entry's value at the valueOffset that ReadDirectory worked out and checked. Offsets are
 * relative to fBase and are compared with fLength before directories are read.
 */
#include "metadata/query/tiff_walker.h"

namespace tav::meta {

namespace {
// Bytes per value of the TIFF field types 0..13 (13 is IFD, a 4-byte offset).
constexpr uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
}  // namespace

// Type 0 and types 14 and above give 0, which ReadDirectory treats as unknown.
uint32_t TiffWalker::BytesPerValue(uint16_t type) { return type < 14 ? kTypeBytes[type] : 0; }

TiffWalker::TiffWalker(const ByteSource& source, uint64_t base, uint64_t length)
    : fSource(source), fBase(base), fLength(length) {
  // A block claimed larger than its source is cut to what is there.
  if (!fSource.Contains(fBase, 0)) fLength = 0;
  else if (fLength > fSource.Size() - fBase) fLength = fSource.Size() - fBase;
}

uint16_t TiffWalker::Get16(const uint8_t* p) const {
  return fBigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}

uint32_t TiffWalker::Get32(const uint8_t* p) const {
  return fBigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

bool TiffWalker::ReadHeader() {
  uint8_t h[8];
  // The 8-byte header holds the byte-order mark, the number 42 and the first directory's offset.
  if (fLength < 8 || !fSource.Read(fBase, h, 8)) return false;
  if (h[0] == 'I' && h[1] == 'I') fBigEndian = false;
  else if (h[0] == 'M' && h[1] == 'M') fBigEndian = true;
  else return false;
  // 42 is read in the order just chosen, so a mark that does not match the data fails here.
  if (Get16(h + 2) != 42) return false;
  fFirstDirectory = Get32(h + 4);
  return true;
}

bool TiffWalker::ReadDirectory(uint64_t offset, std::vector<TiffEntry>& entries) const {
  entries.clear();
  uint8_t c[2];
  // An offset below 8 would overlap the header. Comparing by subtraction keeps offset + 2 from
  // overflowing.
  if (offset < 8 || offset > fLength || fLength - offset < 2 || !fSource.Read(fBase + offset, c, 2)) return false;
  const uint16_t count = Get16(c);
  const uint64_t bytes = 12ull * count;
  // Entries take 12 × count bytes after the 2-byte count. For example, 3 entries at offset 8 need
  // the block to reach 8 + 2 + 36 = 46 bytes.
  if (fLength - offset - 2 < bytes) return false;
  std::vector<uint8_t> table;
  if (!fSource.ReadVector(fBase + offset + 2, static_cast<size_t>(bytes), table)) return false;
  entries.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* p = table.data() + 12 * static_cast<size_t>(i);
    TiffEntry e;
    e.tag = Get16(p);
    e.type = Get16(p + 2);
    e.count = Get32(p + 4);
    e.valueField = Get32(p + 8);
    const uint32_t per = BytesPerValue(e.type);
    if (per == 0) continue;  // unknown type: its size cannot be known
    e.byteCount = uint64_t(per) * e.count;
    // Values of at most 4 bytes sit in the entry's last 4 bytes, so entry i of a directory at
    // offset 8 keeps them at 8 + 2 + 12i + 8. Longer values lie at valueField.
    e.valueOffset = e.byteCount <= 4 ? offset + 2 + 12ull * i + 8 : e.valueField;
    // An out-of-range entry is skipped and the rest are kept; the directory still counts as read.
    if (e.valueOffset > fLength || e.byteCount > fLength - e.valueOffset) continue;
    entries.push_back(e);
  }
  return true;
}

uint32_t TiffWalker::NextDirectory(uint64_t offset) const {
  uint8_t c[2], n[4];
  if (offset > fLength || fLength - offset < 2 || !fSource.Read(fBase + offset, c, 2)) return 0;
  // The next offset follows the last entry. 0 also stands for any failure to read it.
  const uint64_t at = offset + 2 + 12ull * Get16(c);
  if (at > fLength || fLength - at < 4 || !fSource.Read(fBase + at, n, 4)) return 0;
  return Get32(n);
}

bool TiffWalker::ReadValue(const TiffEntry& e, std::vector<uint8_t>& bytes, uint64_t maxBytes) const {
  // maxBytes bounds the allocation that a large claimed count could ask for.
  if (e.byteCount > maxBytes) return false;
  return fSource.ReadVector(fBase + e.valueOffset, static_cast<size_t>(e.byteCount), bytes);
}

std::optional<uint32_t> TiffWalker::FirstInteger(const TiffEntry& e) const {
  if (e.count == 0) return std::nullopt;
  uint8_t v[4];
  const uint32_t per = BytesPerValue(e.type);
  // At most 4 bytes are read. Floats, rationals, doubles, ASCII and UNDEFINED give nothing. Signed
  // types return their unsigned bits, so SBYTE 0xFF gives 255.
  if (!fSource.Read(fBase + e.valueOffset, v, per > 4 ? 4 : per)) return std::nullopt;
  switch (e.type) {
    case 1: case 6: return v[0];
    case 3: case 8: return Get16(v);
    case 4: case 9: case 13: return Get32(v);
    default: return std::nullopt;
  }
}

const TiffEntry* FindEntry(const std::vector<TiffEntry>& entries, uint16_t tag) {
  for (const auto& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

}  // namespace tav::meta
