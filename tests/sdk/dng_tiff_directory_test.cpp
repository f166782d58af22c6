// The TIFF directory builder and file layout, read back with a small independent TIFF reader.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/writer/dng_tiff_directory.h"
#include "sdk/writer/dng_tiff_file_layout.h"

namespace {

// valueOffset is the entry's own value field when the value fits in four bytes, otherwise the
// offset stored there.
struct ReadEntry {
  uint16 type = 0;
  uint32 count = 0;
  uint32 valueOffset = 0;  // where the value bytes sit in the file
};

// Minimal reader written from the TIFF 6 layout rules, independent of the writer.
struct MiniTiff {
  std::vector<uint8> f;
  bool be = false;
  uint32 U16(uint64 p) const {
    EXPECT_LE(p + 2, f.size());
    return be ? (f[p] << 8) | f[p + 1] : f[p] | (f[p + 1] << 8);
  }
  uint32 U32(uint64 p) const {
    // Built from two U16 reads, so both halves pass the bounds check.
    return be ? (U16(p) << 16) | U16(p + 2) : U16(p) | (U16(p + 2) << 16);
  }
  std::vector<uint16> order;  // tag codes in file order
  std::map<uint16, ReadEntry> ReadIFD(uint32 at, uint32* next = nullptr) {
    std::map<uint16, ReadEntry> m;
    order.clear();
    // Each entry is 12 bytes after the 2-byte count (code, type, count, then value or offset), and
    // the next-IFD offset follows the last entry.
    const uint32 n = U16(at);
    for (uint32 i = 0; i < n; i++) {
      const uint64 e = at + 2 + 12ull * i;
      ReadEntry r;
      const uint16 code = (uint16)U16(e);
      r.type = (uint16)U16(e + 2);
      r.count = U32(e + 4);
      const uint32 bytes = tiff_tag::TypeSize(r.type) * r.count;
      // For example a SHORT with count 1 is 2 bytes and sits inline at e + 8, while 20 ASCII bytes
      // go out of line.
      r.valueOffset = bytes <= 4 ? (uint32)(e + 8) : U32(e + 8);
      EXPECT_LE((uint64)r.valueOffset + bytes, f.size()) << "tag " << code;
      m[code] = r;
      order.push_back(code);
    }
    if (next) *next = U32(at + 2 + 12ull * n);
    return m;
  }
};

MiniTiff Parse(std::vector<uint8> bytes) {
  MiniTiff t;
  t.f = std::move(bytes);
  // Only the first byte is checked: 'M' means big-endian, anything else little-endian.
  t.be = t.f[0] == 'M';
  return t;
}

dng_tiff_directory SampleDirectory() {
  dng_tiff_directory d;
  // Added out of order on purpose; one code added twice (the second wins).
  d.AddAscii(271, "Make of a long name");       // out of line, odd length with NUL: 20 bytes
  d.AddShort(274, 6);                           // inline
  const uint8 odd[3] = {1, 2, 3};
  d.AddBytes(50708 - 1, odd, 3);                // inline, 3 bytes
  const uint8 five[5] = {9, 8, 7, 6, 5};
  d.AddBytes(700, five, 5, ttUndefined);        // out of line, odd size: the next value must realign
  d.AddURationals(282, std::vector<dng_urational>{{300, 1}});
  d.AddSRationals(50721, std::vector<dng_srational>{{-1, 3}, {7, -2}});
  d.AddLongs(324, std::vector<uint32>{0x11223344u, 0x55667788u});
  // Replaces the earlier value 6 for code 274, as the read-back of 8 shows.
  d.AddShort(274, 8);
  d.AddAscii(305, "ab");                        // 3 bytes, inline
  const real32 reals[2] = {1.5f, -0.25f};
  d.AddReals(51044, reals, 2);
  return d;
}

}  // namespace

TEST(DngTiffDirectory, EncodesEveryTypeInBothByteOrders) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    const dng_tiff_directory dir = SampleDirectory();
    dng_tiff_file_layout layout(be);
    layout.AddDirectory(&dir);
    // Layout fixes every offset before Write streams the bytes through the callback.
    layout.Layout();
    std::vector<uint8> file;
    layout.Write([&](const void* p, size_t n) { file.insert(file.end(), (const uint8*)p, (const uint8*)p + n); });
    ASSERT_EQ(file.size(), layout.FileSize());

    MiniTiff t = Parse(file);
    // Bytes 2–3 hold 42 in the file's byte order, and bytes 4–7 hold the first IFD offset.
    ASSERT_EQ(t.U16(2), 42u);
    uint32 next = 1;
    auto m = t.ReadIFD(t.U32(4), &next);
    EXPECT_EQ(next, 0u);
    // Entries come out sorted by code, with the twice-added 274 present once, whatever the order
    // they were added in.
    EXPECT_EQ(t.order, (std::vector<uint16>{271, 274, 282, 305, 324, 700, 50707, 50721, 51044}));

    EXPECT_EQ(m[274].type, ttShort);
    EXPECT_EQ(t.U16(m[274].valueOffset), 8u);
    EXPECT_EQ(std::string((const char*)&t.f[m[271].valueOffset]), "Make of a long name");
    // 19 characters plus the NUL.
    EXPECT_EQ(m[271].count, 20u);
    EXPECT_EQ(std::string((const char*)&t.f[m[305].valueOffset]), "ab");
    EXPECT_EQ(t.f[m[50707].valueOffset + 2], 3);
    EXPECT_EQ(t.f[m[700].valueOffset + 4], 5);
    EXPECT_EQ(t.U32(m[282].valueOffset), 300u);
    EXPECT_EQ(t.U32(m[282].valueOffset + 4), 1u);
    EXPECT_EQ((int32)t.U32(m[50721].valueOffset), -1);
    // The second srational {7, -2} starts at byte 8, so its denominator sits at byte 12.
    EXPECT_EQ((int32)t.U32(m[50721].valueOffset + 12), -2);
    EXPECT_EQ(t.U32(m[324].valueOffset + 4), 0x55667788u);
    uint32 bits = t.U32(m[51044].valueOffset + 4);
    real32 r;
    std::memcpy(&r, &bits, 4);
    EXPECT_EQ(r, -0.25f);
    // Every value must start on an even offset, which the five-byte value placed before others
    // puts to the test.
    for (auto& [code, e] : m) EXPECT_EQ(e.valueOffset % 2, 0u) << "value of tag " << code << " off a word boundary";
  }
}

TEST(DngTiffDirectory, LayoutPlacesSubDirectoriesAndBlocksAtTheOffsetsItReports) {
  const std::vector<uint8> strip = {1, 2, 3};  // odd: the next block must start on an even offset
  const std::vector<uint8> tile = {7, 7, 7, 7};
  dng_tiff_directory ifd0, sub;
  // Placeholders give the entries their place before Layout; they are re-added afterwards with
  // real offsets, and a re-added code replaces the earlier value.
  ifd0.AddOffset(330);
  ifd0.AddLong(273, 0);
  sub.AddLong(324, 0);
  sub.AddAscii(305, "a text long enough to go out of line");
  dng_tiff_file_layout layout(true);
  const size_t d0 = layout.AddDirectory(&ifd0), d1 = layout.AddDirectory(&sub);
  const size_t b0 = layout.AddBlock(strip.data(), strip.size()), b1 = layout.AddBlock(tile.data(), tile.size());
  // Offsets are known only after Layout, so the pointing entries are set between Layout and Write.
  layout.Layout();
  ifd0.AddOffset(330, layout.DirectoryOffset(d1));
  ifd0.AddLong(273, layout.BlockOffset(b0));
  sub.AddLong(324, layout.BlockOffset(b1));
  std::vector<uint8> file;
  layout.Write([&](const void* p, size_t n) { file.insert(file.end(), (const uint8*)p, (const uint8*)p + n); });

  MiniTiff t = Parse(file);
  auto m0 = t.ReadIFD(t.U32(4));
  EXPECT_EQ(t.U32(4), layout.DirectoryOffset(d0));
  const uint32 subAt = t.U32(m0[330].valueOffset);
  EXPECT_EQ(subAt % 2, 0u);
  auto m1 = t.ReadIFD(subAt);
  const uint32 tileAt = t.U32(m1[324].valueOffset);
  EXPECT_EQ(tileAt % 2, 0u);
  EXPECT_EQ(std::vector<uint8>(file.begin() + tileAt, file.begin() + tileAt + 4), tile);
  const uint32 stripAt = t.U32(m0[273].valueOffset);
  EXPECT_EQ(std::vector<uint8>(file.begin() + stripAt, file.begin() + stripAt + 3), strip);
  // The tile, the last block added, ends the file.
  EXPECT_EQ(file.size(), (size_t)tileAt + 4);
}

TEST(DngTiffDirectory, RefusesFilesPastTheFourGigabyteLimit) {
  // 0xFFFFFFFF is the largest offset a 32-bit TIFF field holds, and one more must throw.
  EXPECT_EQ(tiff_checked_offset(0xFFFFFFFFull), 0xFFFFFFFFu);
  EXPECT_THROW(tiff_checked_offset(0x100000000ull), dng_exception);

  dng_tiff_directory ifd0;
  ifd0.AddLong(273, 0);
  dng_tiff_file_layout layout(false);
  layout.AddDirectory(&ifd0);
  // Block data is not touched by Layout, so sizes alone can be tried.
  layout.AddBlock(nullptr, 0x80000000u);
  // 0x80000000 + 0x7FFFFFF0 is 0xFFFFFFF0, which the header and the directory push past
  // 0xFFFFFFFF.
  layout.AddBlock(nullptr, 0x7FFFFFF0u);
  try {
    layout.Layout();
    FAIL() << "a file over 4 GB was laid out";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_image_too_big_tiff);
  }
}
