// The parser on hand-built files: DNG rules, loops, absurd counts and offsets, truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "tests/sdk/tiny_tiff.h"

using tavtest::TinyTiff;

namespace {

// A 16x16 CFA DNG with everything the rules ask for, in IFD 0.
TinyTiff MinimalDNG(bool bigEndian = false) {
  TinyTiff t(bigEndian);
  // DNGRules edits entries by position (0 is this NewSubFileType, 6 StripOffsets and 12
  // CFAPattern), so the order of these calls must be kept.
  t.Long(0, tcNewSubFileType, {0});
  t.Long(0, tcImageWidth, {16});
  t.Long(0, tcImageLength, {16});
  t.Short(0, tcBitsPerSample, {8});
  t.Short(0, tcCompression, {1});
  t.Short(0, tcPhotometricInterpretation, {32803});
  // The strip points at the file start. The parser only records the offset, and the pixel data are
  // never read here.
  t.Long(0, tcStripOffsets, {0});
  t.Short(0, tcOrientation, {6});
  t.Short(0, tcSamplesPerPixel, {1});
  t.Long(0, tcRowsPerStrip, {16});
  t.Long(0, tcStripByteCounts, {8});
  t.Short(0, tcCFARepeatPatternDim, {2, 2});
  // The pattern's values are colour plane indices: 0, 1, 1, 2 use three planes, matching the 3x3
  // ColorMatrix1.
  t.Byte(0, tcCFAPattern, {0, 1, 1, 2});
  t.Byte(0, tcDNGVersion, {1, 4, 0, 0});
  // The trailing blank is deliberate; the test expects it to be kept as stored.
  t.Ascii(0, tcUniqueCameraModel, "Test Camera ");
  t.SRational(0, tcColorMatrix1, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
  t.Rational(0, tcAsShotNeutral, {{1, 2}, {1, 1}, {2, 3}});
  // A zero denominator must be kept as read, without throwing.
  t.SRational(0, tcBaselineExposure, {{1, 0}});
  return t;
}

// valid only means something when threw is false; code holds the error code of the dng_exception
// that was caught.
struct Result {
  bool threw = false;
  dng_error_code code = 0;
  bool valid = false;
};

// Parse, then PostParse, then IsValidDNG run on a fresh host and a stream over the bytes. An
// exception from any of them skips the rest, so valid stays false.
Result ParseBytes(const std::vector<uint8_t>& bytes, dng_info* out = nullptr) {
  Result r;
  dng_host host;
  dng_stream stream(bytes.data(), bytes.size());
  dng_info local;
  // With a caller's dng_info the parsed fields stay open to inspection after return, even after a
  // throw.
  dng_info& info = out ? *out : local;
  try {
    info.Parse(host, stream);
    info.PostParse(host);
    r.valid = info.IsValidDNG();
  } catch (const dng_exception& e) {
    r.threw = true;
    r.code = e.ErrorCode();
  }
  return r;
}

}  // namespace

TEST(DngInfo, MinimalDNGParsesInBothByteOrders) {
  for (bool big : {false, true}) {
    // II is little-endian and MM is big-endian, the TIFF byte order marks.
    SCOPED_TRACE(big ? "MM" : "II");
    dng_info info;
    Result r = ParseBytes(MinimalDNG(big).Build(), &info);
    ASSERT_FALSE(r.threw) << r.code;
    EXPECT_TRUE(r.valid) << (info.fInvalidReason ? info.fInvalidReason : "");
    EXPECT_EQ(info.fBigEndian, big);
    // IFD 0 is the only directory and has NewSubFileType 0, so it must be the main image.
    ASSERT_EQ(info.fMainIndex, 0);
    const dng_ifd& ifd = *info.fIFD[0];
    EXPECT_EQ(ifd.fImageWidth, 16u);
    EXPECT_EQ(ifd.fOrientation, 6u);
    EXPECT_EQ(ifd.fCFAPattern[1][1], 2);
    EXPECT_EQ(ifd.fTileWidth, 16u);  // a strip is a tile as wide as the image
    // Defaults the file left out.
    EXPECT_EQ(ifd.fWhiteLevel[0], 255.0);
    EXPECT_EQ(ifd.fActiveArea, dng_rect(16, 16));
    EXPECT_EQ(ifd.fDefaultCropSizeH.As_real64(), 16.0);
    // Texts as stored, trailing blank included; a zero denominator kept.
    EXPECT_EQ(info.fShared->fUniqueCameraModel.Text(), "Test Camera ");
    EXPECT_EQ(info.fShared->fBaselineExposure.d, 0);
    EXPECT_DOUBLE_EQ(info.fShared->fAsShotNeutral[2], 2.0 / 3.0);
    // The four bytes 1, 4, 0, 0 pack one per byte, most significant first, so the expected value
    // is 0x01040000.
    EXPECT_EQ(info.fShared->fDNGBackwardVersion, 0x01040000u);
  }
}

TEST(DngInfo, BigTIFFDNG) {
  TinyTiff t = MinimalDNG();
  // Five shorts are 10 bytes, more than the 8-byte value field of a BigTIFF entry, so they must be
  // stored out of line.
  t.Short(0, tcLinearizationTable, {0, 10, 20, 30, 40});
  std::vector<uint8_t> bytes = t.BuildBigTIFF();
  dng_info info;
  Result r = ParseBytes(bytes, &info);
  ASSERT_FALSE(r.threw) << r.code;
  EXPECT_TRUE(info.fBigTIFF);
  EXPECT_TRUE(r.valid) << (info.fInvalidReason ? info.fInvalidReason : "");
  const dng_ifd& ifd = *info.fIFD[0];
  EXPECT_EQ(ifd.fImageLength, 16u);
  EXPECT_EQ(info.fShared->fUniqueCameraModel.Text(), "Test Camera ");
  EXPECT_EQ(ifd.fLinearizationTableCount, 5u);
  EXPECT_EQ(bytes[ifd.fLinearizationTableOffset + 8], 40);  // 10 bytes: out of line in BigTIFF too
  EXPECT_EQ(ifd.fCFAPattern[0][1], 1);                       // 4 bytes: inline
}

// Count, file offset and type of the tags whose data are read later.
TEST(DngInfo, KeepsCountOffsetAndTypeOfDataTags) {
  TinyTiff t = MinimalDNG();
  t.Short(0, tcLinearizationTable, {0, 10, 20, 30, 40});
  // Type 7 is the TIFF UNDEFINED type, and its 6 bytes are too many for a 4-byte value field.
  t.Raw(0, tcOpcodeList3, 7, 6, {1, 2, 3, 4, 5, 6});
  std::vector<uint8_t> bytes = t.Build();
  dng_info info;
  ASSERT_TRUE(ParseBytes(bytes, &info).valid);
  const dng_ifd& ifd = *info.fIFD[0];
  EXPECT_EQ(ifd.fLinearizationTableType, uint32(ttShort));
  EXPECT_EQ(ifd.fLinearizationTableCount, 5u);
  // Checks that the table lies inside the file before it is indexed; offset + 2 is then the low
  // byte of the second short, 10, in little-endian order.
  ASSERT_LT(ifd.fLinearizationTableOffset + 10, bytes.size());
  EXPECT_EQ(bytes[ifd.fLinearizationTableOffset + 2], 10);
  EXPECT_EQ(ifd.fOpcodeList3Count, 6u);
  EXPECT_EQ(bytes[ifd.fOpcodeList3Offset + 5], 6);
  // A single strip is recorded as one tile, with the type and count of the StripOffsets entry.
  EXPECT_EQ(ifd.fTileOffsetsType, uint32(ttLong));
  EXPECT_EQ(ifd.fTileOffsetsCount, 1u);
  // The walk lists every entry with its own type and count.
  bool found = false;
  // found keeps the result for the last entry with this code, so a duplicate entry would decide
  // it.
  for (const dng_tiff_entry& e : ifd.fEntries)
    if (e.fCode == tcLinearizationTable) found = e.fType == ttShort && e.fCount == 5 && e.fOffset == ifd.fLinearizationTableOffset;
  EXPECT_TRUE(found);
}

TEST(DngInfo, DNGRules) {
  struct Case {
    const char* what;
    void (*edit)(TinyTiff&);
    bool valid;
  };
  // Positional edits: entries[6] = {0xF0, 0xFF, 0, 0} makes the strip offset 65520, entries[12]
  // puts colour 5 in the CFA pattern, and entries[0] = 1 makes IFD 0 a preview. ActiveArea runs
  // top, left, bottom, right, so a bottom of 17 passes the 16 rows.
  const Case cases[] = {
      {"complete", [](TinyTiff&) {}, true},
      {"TIFF without DNG tags",
       [](TinyTiff& t) {
         auto& e = t.IFD(0).entries;
         // Removes every entry with a code of 50706 or more, which leaves a plain TIFF.
         std::erase_if(e, [](const TinyTiff::Entry& x) { return x.code >= 50706; });
       },
       false},
      {"no UniqueCameraModel",
       [](TinyTiff& t) { std::erase_if(t.IFD(0).entries, [](const TinyTiff::Entry& x) { return x.code == tcUniqueCameraModel; }); },
       false},
      {"colour CFA without ColorMatrix1",
       [](TinyTiff& t) { std::erase_if(t.IFD(0).entries, [](const TinyTiff::Entry& x) { return x.code == tcColorMatrix1; }); },
       false},
      // Found when the raw image is read, not by the rules.
      {"strip outside the file", [](TinyTiff& t) { t.IFD(0).entries[6].bytes = {0xF0, 0xFF, 0, 0}; }, true},
      // Tiles need not be multiples of 16 pixels: one 24x20 tile covers the 16x16 image.
      {"tiles of 24x20",
       [](TinyTiff& t) {
         std::erase_if(t.IFD(0).entries, [](const TinyTiff::Entry& x) {
           return x.code == tcStripOffsets || x.code == tcStripByteCounts || x.code == tcRowsPerStrip;
         });
         // A 24x20 tile covers 16x16 with ceil(16/24) x ceil(16/20) = 1 tile, so exactly one
         // offset and one byte count are expected.
         t.Long(0, tcTileWidth, {24});
         t.Long(0, tcTileLength, {20});
         t.Long(0, tcTileOffsets, {0});
         t.Long(0, tcTileByteCounts, {8});
       },
       true},
      {"two tiles listed for one",
       [](TinyTiff& t) {
         std::erase_if(t.IFD(0).entries, [](const TinyTiff::Entry& x) {
           return x.code == tcStripOffsets || x.code == tcStripByteCounts || x.code == tcRowsPerStrip;
         });
         t.Long(0, tcTileWidth, {24});
         t.Long(0, tcTileLength, {20});
         // Two offsets where one tile is expected must make the file invalid.
         t.Long(0, tcTileOffsets, {0, 0});
         t.Long(0, tcTileByteCounts, {8, 8});
       },
       false},
      {"backward version newer than 1.4", [](TinyTiff& t) { t.Byte(0, tcDNGBackwardVersion, {1, 7, 0, 0}); }, false},
      {"CFA colour outside the planes", [](TinyTiff& t) { t.IFD(0).entries[12].bytes = {0, 1, 1, 5}; }, false},
      {"preview only, no main image", [](TinyTiff& t) { t.IFD(0).entries[0].bytes = {1, 0, 0, 0}; }, false},
      {"active area outside the image", [](TinyTiff& t) { t.Long(0, tcActiveArea, {0, 0, 17, 16}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyTiff t = MinimalDNG();
    c.edit(t);
    Result r = ParseBytes(t.Build());
    // A broken rule must show up as IsValidDNG returning false, never as an exception.
    EXPECT_FALSE(r.threw) << r.code;
    EXPECT_EQ(r.valid, c.valid);
  }
}

TEST(DngInfo, NoTIFFHeaderIsBadFormat) {
  // In order: empty, a byte order mark alone, a non-TIFF header, magic 41 instead of 42, a first
  // IFD at 65535 (past the end), an IFD with no entries, and 65535 entries claimed in 12 bytes.
  // Each must throw bad_format rather than end_of_file.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'I', 'I'},
      {'J', 'F', 'I', 'F', 0, 0, 0, 0, 0, 0},
      {'I', 'I', 41, 0, 8, 0, 0, 0},
      {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0},  // first IFD past the end
      {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0},  // zero entries
      {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 1, 1},  // 65535 entries in 12 bytes
  };
  for (size_t i = 0; i < inputs.size(); i++) {
    SCOPED_TRACE(i);
    Result r = ParseBytes(inputs[i]);
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.code, dng_error_bad_format);
  }
}

TEST(DngInfo, DirectoryLoopsEnd) {
  // IFD 0 chained to itself; IFD 0 -> IFD 1 -> IFD 0; a SubIFD pointing back at IFD 0.
  for (int variant = 0; variant < 3; variant++) {
    SCOPED_TRACE(variant);
    TinyTiff t = MinimalDNG();
    // The header is 8 bytes, so offset 8 is IFD 0 itself, and the chain points back at its own
    // start.
    if (variant == 0) t.IFD(0).nextOverride = 8;
    if (variant == 1) {
      // IFD 1 is marked as a preview and its next link points back to IFD 0.
      t.Long(1, tcNewSubFileType, {1});
      t.IFD(1).nextOverride = 8;
    }
    // Both SubIFD entries refer to IFD 0, which already holds them.
    if (variant == 2) t.Long(0, tcSubIFDs, {TinyTiff::kDirRef | 0, TinyTiff::kDirRef | 0});
    dng_info info;
    Result r = ParseBytes(t.Build(variant == 1), &info);
    ASSERT_FALSE(r.threw) << r.code;
    EXPECT_TRUE(r.valid);
    // Each directory is counted once, so the loop ends instead of adding IFDs again.
    EXPECT_EQ(info.IFDCount(), variant == 1 ? 2u : 1u);
  }
}

TEST(DngInfo, SubIFDsFollowTheChainInOrder) {
  TinyTiff t = MinimalDNG();
  // Move the raw image into SubIFD 2; IFD 0 becomes a preview.
  t.IFD(0).entries[0].bytes = {1, 0, 0, 0};
  // SubIFDs are taken in the listed order, so the 4-wide preview becomes index 1 and the raw image
  // index 2.
  t.Long(0, tcSubIFDs, {TinyTiff::kDirRef | 1, TinyTiff::kDirRef | 2});
  t.Long(1, tcNewSubFileType, {1});
  t.Long(1, tcImageWidth, {4});
  TinyTiff raw = MinimalDNG();
  for (const auto& e : raw.IFD(0).entries)
    if (e.code < 50706) t.IFD(2).entries.push_back(e);
  dng_info info;
  Result r = ParseBytes(t.Build(), &info);
  ASSERT_FALSE(r.threw);
  ASSERT_EQ(info.IFDCount(), 3u);
  EXPECT_EQ(info.fMainIndex, 2);
  // The preview in IFD 0 becomes the thumbnail.
  EXPECT_EQ(info.fThumbnailIndex, 0);
  EXPECT_EQ(info.fIFD[1]->fImageWidth, 4u);
  EXPECT_TRUE(r.valid);
}

// Counts and offsets that point anywhere never make the parser read or allocate past the data:
// a tag it reads from past the end is the end-of-file error, one it does not know is left out.
TEST(DngInfo, AbsurdCountsAndOffsetsFailOrAreSkipped) {
  struct Case {
    const char* what;
    uint16_t code, type;
    uint32_t count, offset;
    bool endOfFile;
  };
  // Type 4 is LONG, 2 ASCII and 11 FLOAT. 0x40000001 longs need 0x100000004 bytes, which wraps to
  // 4 in 32 bits, yet still has to fail. The unknown type on ImageWidth and the unknown tag 0xC7FF
  // are skipped instead.
  const Case cases[] = {
      {"huge strip count", tcStripOffsets, 4, 0x7FFFFFFF, 20, true},
      {"count times size wraps 32 bits", tcStripByteCounts, 4, 0x40000001, 20, true},
      {"offset past the end", tcUniqueCameraModel, 2, 40, 0xFFFFFFF0, true},
      {"unknown type", tcImageWidth, 99, 1, 16, false},
      {"huge SubIFD list", tcSubIFDs, 4, 0x20000000, 8, true},
      {"huge profile table", tcProfileHueSatMapData1, 11, 0x3FFFFFFF, 8, true},
      {"unknown tag past the end", 0xC7FF, 4, 0x20000000, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyTiff t = MinimalDNG();
    // The placeholder is five bytes, too long to fit inline, so TinyTiff writes it out of line.
    std::vector<uint8_t> off = {uint8_t(c.offset), uint8_t(c.offset >> 8), uint8_t(c.offset >> 16), uint8_t(c.offset >> 24),
                                0};  // 5 bytes: written out of line, then patched below
    // The patch below assumes this entry is the last one in IFD 0.
    t.Raw(0, 0xFFF0, 7, 5, off);
    std::vector<uint8_t> bytes = t.Build();
    // Rewrite the dummy entry into the hostile one, its value field holding the offset.
    const size_t entries = t.IFD(0).entries.size();
    // An 8-byte header, a 2-byte count and then 12-byte entries: MinimalDNG's 18 entries plus this
    // one give 8 + 2 + 12 * 18 = 226.
    const size_t at = 8 + 2 + 12 * (entries - 1);
    // The bytes are written little-endian, the byte order of Build() by default.
    bytes[at] = uint8_t(c.code);
    bytes[at + 1] = uint8_t(c.code >> 8);
    bytes[at + 2] = uint8_t(c.type);
    // Every type here fits in one byte, so the high byte is zero.
    bytes[at + 3] = 0;
    for (int k = 0; k < 4; k++) bytes[at + 4 + k] = uint8_t(c.count >> (8 * k));
    for (int k = 0; k < 4; k++) bytes[at + 8 + k] = uint8_t(c.offset >> (8 * k));
    dng_info info;
    Result r = ParseBytes(bytes, &info);
    if (c.endOfFile) {
      EXPECT_TRUE(r.threw);
      EXPECT_EQ(r.code, dng_error_end_of_file);
      continue;
    }
    EXPECT_FALSE(r.threw) << r.code;
    // The hostile entry is listed but ignored; the earlier, sane value stays.
    EXPECT_TRUE(r.valid) << (info.fInvalidReason ? info.fInvalidReason : "");
  }
}

// Every prefix of a valid file, and every single-byte change of its directory, parses or
// throws a clean error.
TEST(DngInfo, TruncatedAndFlippedFilesFailCleanly) {
  TinyTiff t = MinimalDNG();
  // A SubIFD and an EXIF directory are added, so cuts and flips also land in those directories.
  t.Long(0, tcSubIFDs, {TinyTiff::kDirRef | 1});
  t.Long(1, tcNewSubFileType, {1});
  t.Long(1, tcImageWidth, {4});
  t.Long(0, tcExifIFD, {TinyTiff::kDirRef | 2});
  t.Ascii(2, tcBodySerialNumber, "123456");
  const std::vector<uint8_t> full = t.Build();
  // Every prefix length from 0 up to one byte short; a prefix may still parse, and only a throw is
  // checked.
  for (size_t n = 0; n < full.size(); n++) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + n);
    Result r = ParseBytes(cut);
    if (r.threw) {
      EXPECT_TRUE(r.code == dng_error_bad_format || r.code == dng_error_end_of_file) << n << ": " << r.code;
    }
  }
  for (size_t i = 0; i < full.size(); i++) {
    // At each byte of the file, flip all its bits, its top bit, or its lowest bit.
    for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
      std::vector<uint8_t> bad = full;
      bad[i] ^= x;
      Result r = ParseBytes(bad);
      if (r.threw) {
        EXPECT_TRUE(r.code == dng_error_bad_format || r.code == dng_error_end_of_file) << i << ": " << r.code;
      }
    }
  }
}

TEST(DngInfo, ExifAndMakerNotePositions) {
  TinyTiff t = MinimalDNG();
  t.Long(0, tcExifIFD, {TinyTiff::kDirRef | 1});
  t.Ascii(0, tcMake, "Maker");
  t.Ascii(0, tcSoftware, "Sablemere");
  // Two NUL-separated strings in one ASCII entry fill fCopyright and fCopyright2.
  t.Raw(0, tcCopyright, 2, 12, {'P', 'h', 'o', 't', 'o', 0, 'E', 'd', 'i', 't', 0, 0});
  t.Ascii(1, tcBodySerialNumber, "0420301234");
  t.Ascii(1, tcDateTimeOriginal, "2009:07:21 13:03:20");
  // The sub-second and offset fields are folded into the ISO 8601 text as .45 and +02:00.
  t.Ascii(1, tcSubsecTimeOriginal, "45");
  t.Ascii(1, tcOffsetTimeOriginal, "+02:00");
  // The hex text is stored as bytes and printed back in upper case.
  t.Ascii(1, tcImageUniqueID, "2a086c4986d9a4970c2309dd7174aa33");
  t.Rational(1, tcApertureValue, {{4, 1}});
  t.Short(1, tcExposureProgram, {3});
  // For the maker note, only the count and file offset are kept; the first byte at that offset is
  // M.
  t.Raw(1, tcMakerNote, 7, 8, {'M', 'A', 'K', 'E', 'R', 'N', 'O', 'T'});
  std::vector<uint8_t> bytes = t.Build();
  dng_info info;
  ASSERT_TRUE(ParseBytes(bytes, &info).valid);
  const dng_exif& x = *info.fExif;
  EXPECT_EQ(x.fMake.Text(), "Maker");
  EXPECT_EQ(x.fSoftware.Text(), "Sablemere");
  EXPECT_EQ(x.fCopyright.Text(), "Photo");
  EXPECT_EQ(x.fCopyright2.Text(), "Edit");
  EXPECT_EQ(x.fCameraSerialNumber.Text(), "0420301234");
  EXPECT_EQ(x.fDateTimeOriginal.Encode_ISO_8601().Text(), "2009-07-21T13:03:20.45+02:00");
  EXPECT_EQ(x.fImageUniqueID.ToHexString(), "2A086C4986D9A4970C2309DD7174AA33");
  EXPECT_EQ(x.fApertureValue.As_real64(), 4.0);
  EXPECT_EQ(x.fExposureProgram, 3u);
  ASSERT_EQ(info.fMakerNoteCount, 8u);
  EXPECT_EQ(bytes[info.fMakerNoteOffset], 'M');
  // The DNG serial stands in when the EXIF one is missing.
  TinyTiff u = MinimalDNG();
  // This file has no EXIF IFD, so the serial number comes only from this IFD 0 tag.
  u.Ascii(0, tcCameraSerialNumber, "SN-42");
  dng_info info2;
  ASSERT_TRUE(ParseBytes(u.Build(), &info2).valid);
  EXPECT_EQ(info2.fExif->fCameraSerialNumber.Text(), "SN-42");
}

namespace {
// Writes the low byte first, matching the II order of ProfileBlock.
void Le16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// An extra camera profile block ("IIRC", then a directory whose offsets count from the block).
std::vector<uint8_t> ProfileBlock(const char* name) {
  std::vector<uint8_t> b = {'I', 'I', 'R', 'C'};
  Le32(b, 8);
  // The header is 8 bytes, the count 2, three entries 36 and the next link 4, so the data start at
  // 50, counted from the block.
  const uint32_t entries = 3, dataAt = 8 + 2 + 12 * entries + 4;
  Le16(b, entries);
  // A single SHORT fits inline, its two bytes first in the value field.
  Le16(b, tcCalibrationIlluminant1);
  Le16(b, 3);
  Le32(b, 1);
  Le32(b, 17);
  // Nine SRATIONALs take 72 bytes, so ProfileName follows at dataAt + 72.
  Le16(b, tcColorMatrix1);
  Le16(b, 10);
  Le32(b, 9);
  Le32(b, dataAt);
  Le16(b, tcProfileName);
  Le16(b, 2);
  // The count includes the terminating NUL, which is pushed at the end.
  Le32(b, uint32_t(std::strlen(name) + 1));
  Le32(b, dataAt + 72);
  // A zero next link ends the block's directory chain.
  Le32(b, 0);
  for (int i = 0; i < 9; i++) {
    // i % 4 == 0 is true for i = 0, 4 and 8, the diagonal, so the matrix is 2 times the identity.
    Le32(b, uint32_t(i % 4 == 0 ? 2 : 0));
    Le32(b, 1);
  }
  for (const char* p = name; *p; p++) b.push_back(uint8_t(*p));
  b.push_back(0);
  return b;
}
}  // namespace

TEST(DngInfo, ExtraCameraProfiles) {
  TinyTiff t = MinimalDNG();
  const std::vector<uint8_t> block = ProfileBlock("Extra One");
  // Embedding the block as an UNDEFINED tag makes TinyTiff place it in the file. Both list slots
  // start at 0 and are patched once the offsets are known.
  t.Raw(0, 0xFFF2, 7, uint32_t(block.size()), block);
  t.Long(0, tcExtraCameraProfiles, {0, 0});
  std::vector<uint8_t> bytes = t.Build();
  // Find where the block landed, then point both list entries at it (the second is a repeat).
  dng_info probe;
  ASSERT_FALSE(ParseBytes(bytes, &probe).threw);
  uint64 blockAt = 0, listAt = 0;
  for (const dng_tiff_entry& e : probe.fIFD[0]->fEntries) {
    if (e.fCode == 0xFFF2) blockAt = e.fOffset;
    if (e.fCode == tcExtraCameraProfiles) listAt = e.fOffset;
  }
  ASSERT_GT(blockAt, 0u);
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 4; i++) bytes[listAt + 4 * k + i] = uint8_t(blockAt >> (8 * i));
  dng_info info;
  ASSERT_TRUE(ParseBytes(bytes, &info).valid);
  ASSERT_EQ(info.fShared->fExtraCameraProfileInfo.size(), 1u);  // the repeat is followed once
  const dng_camera_profile_info& p = info.fShared->fExtraCameraProfileInfo[0];
  EXPECT_EQ(p.fProfileName.Text(), "Extra One");
  EXPECT_EQ(p.fCalibrationIlluminant1, 17u);
  ASSERT_EQ(p.fColorMatrix1.Rows(), 3u);
  EXPECT_EQ(p.fColorMatrix1[1][1], 2.0);
  // The block has no UniqueCameraModel tag, so the field is empty.
  EXPECT_EQ(p.fUniqueCameraModel.Text(), "");
}
