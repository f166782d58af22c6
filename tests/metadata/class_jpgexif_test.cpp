/*
 * Feeds JPEG byte streams to JPGExif::ReadJpegSections through an in-memory stream and checks the
 * results: the sections kept, the facts in the summary, the quality estimate, the error messages
 * and the joined file that WriteJpegFile writes. Inputs come from sample files, from Qt's encoder,
 * from TiffBlockBuilder, and from MmBlock, which writes big-endian TIFF entries by hand and can
 * place a directory at an exact offset. Tests that check messages create a RecordingMessageBoxes
 * before reading and pass it to Messages afterwards. The same JPGExif object is sometimes read
 * more than once, so a new read must replace what the last one left.
 */
#include "metadata/class_jpgexif.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <cstring>

#include "platform/core/message_box.h"
#include "platform/core/tmemorystream.h"
#include "tests/common/testdata.h"
#include "tests/metadata/exif_fixture.h"

namespace {

using tavtest::TiffBlockBuilder;

// Copies the bytes into a new memory stream, so each read starts from a copy of the caller's
// vector.
TMemoryStream Stream(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return s;
}

// The cases below expect 1 when the read reaches a start-of-scan section, and 0 for input that is
// not a JPEG, for an end-of-image marker, and for a stream that runs out.
int32_t Read(JPGExif& r, const std::vector<uint8_t>& bytes, ReadMode_t mode) {
  TMemoryStream s = Stream(bytes);
  return r.ReadJpegSections(s, mode);
}

// Fails the test if any recorded box is not an error titled "JPGExif error". Returns the texts in
// the order they were recorded, so a case can compare the whole list.
std::vector<std::string> Messages(const tav::RecordingMessageBoxes& rec) {
  std::vector<std::string> out;
  for (const auto& e : rec.Entries()) {
    EXPECT_EQ(e.title, "JPGExif error");
    EXPECT_EQ(e.icon, tav::MsgIcon::Error);
    out.push_back(e.text);
  }
  return out;
}

// The EXIF facts of a camera file, in either byte order.
std::vector<uint8_t> CameraBlock(bool be) {
  // Tags are the standard TIFF/EXIF numbers and types: 271 Make, 272 Model, 274 Orientation, 282
  // XResolution, 296 ResolutionUnit and 306 DateTime in IFD0, with exposure, aperture, ISO,
  // original date, bias, metering, flash, focal length, white balance and user comment in the EXIF
  // directory. Type 3 is SHORT, 5 RATIONAL, 10 SRATIONAL, 2 ASCII and 7 UNDEFINED. Only the byte
  // order differs between the two calls.
  TiffBlockBuilder b(be);
  b.AddAscii(TiffBlockBuilder::kIfd0, 271, "Camera Maker");
  b.AddAscii(TiffBlockBuilder::kIfd0, 272, "Model Two");
  b.Add(TiffBlockBuilder::kIfd0, 274, 3, {6});
  b.AddRational(TiffBlockBuilder::kIfd0, 282, 5, {{300, 1}});
  b.Add(TiffBlockBuilder::kIfd0, 296, 3, {2});
  b.AddAscii(TiffBlockBuilder::kIfd0, 306, "2020:01:02 03:04:05");
  b.AddRational(TiffBlockBuilder::kExif, 33434, 5, {{1, 125}});
  b.AddRational(TiffBlockBuilder::kExif, 33437, 5, {{56, 10}});
  b.Add(TiffBlockBuilder::kExif, 34855, 3, {400});
  b.AddAscii(TiffBlockBuilder::kExif, 36867, "2019:12:31 23:59:58");
  b.AddRational(TiffBlockBuilder::kExif, 37380, 10, {{-1, 3}});
  b.Add(TiffBlockBuilder::kExif, 37383, 3, {5});
  b.Add(TiffBlockBuilder::kExif, 37385, 3, {16});
  b.AddRational(TiffBlockBuilder::kExif, 37386, 5, {{35, 1}});
  b.Add(TiffBlockBuilder::kExif, 41987, 3, {1});
  // UserComment is an 8-byte character-code prefix followed by "hello" and three blanks. The
  // summary expects "hello", so both the prefix and the trailing blanks are removed.
  b.AddBytes(TiffBlockBuilder::kExif, 37510, 7, 16, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'e', 'l', 'l', 'o', ' ', ' ', ' '});
  return b.Build();
}

// Neither a PNG signature nor empty input creates a section, and no image data is left behind.
TEST(JPGExif, NotAJpeg) {
  JPGExif r;
  EXPECT_EQ(Read(r, {0x89, 'P', 'N', 'G'}, READ_ALL), 0);
  EXPECT_EQ(r.SectionCount(), 0);
  EXPECT_EQ(Read(r, {}, READ_ALL), 0);
  EXPECT_EQ(r.SectionCount(), 0);
  EXPECT_EQ(r.GetImageData(), nullptr);
  EXPECT_EQ(r.GetImageDataSize(), 0);
}

TEST(JPGExif, RealJpegSectionsByMode) {
  TAV_REQUIRE_SAMPLE("images/orientation-6-landscape.jpg");
  const auto bytes = tavtest::ReadFile(tavtest::TestDataPath("images/orientation-6-landscape.jpg"));
  JPGExif meta;
  // READ_METADATA stops at the scan header (0xDA), so that is the last section and no image data
  // is read.
  ASSERT_EQ(Read(meta, bytes, READ_METADATA), 1);
  const auto& s = meta.Sections();
  ASSERT_EQ(static_cast<int>(s.size()), meta.SectionCount());
  EXPECT_EQ(s.back().Type, 0xDA);
  EXPECT_EQ(meta.ImageDataRead(), 0);
  bool exif = false;
  for (const auto& sec : s) exif |= sec.Type == 0xE1;
  EXPECT_TRUE(exif);
  EXPECT_EQ(meta.Summary().Orientation, 6);
  EXPECT_EQ(meta.Summary().Width, 1200);
  EXPECT_EQ(meta.Summary().Height, 1800);
  EXPECT_EQ(meta.Summary().IsColour, 1);
  EXPECT_EQ(meta.Summary().Process, 0xC0);
  // Every section's bytes are the file's own, in file order.
  size_t at = 2;
  for (const auto& sec : s) {
    while (bytes[at] == 0xFF) ++at;
    ASSERT_EQ(bytes[at], sec.Type & 0xFF);
    ++at;
    ASSERT_EQ(sec.Size, sec.Data.size());
    ASSERT_EQ(0, std::memcmp(bytes.data() + at, sec.Data.data(), sec.Data.size()));
    at += sec.Size;
  }

  JPGExif image;
  // READ_IMAGE drops the APP1 (EXIF) sections and appends a pseudo-section of type 0x123 that
  // holds the image data.
  ASSERT_EQ(Read(image, bytes, READ_IMAGE), 1);
  for (const auto& sec : image.Sections()) EXPECT_NE(sec.Type, 0xE1);
  EXPECT_EQ(image.Sections().back().Type, 0x123);
  EXPECT_EQ(image.ImageDataRead(), 1);
  // The pseudo-section holds every byte after the scan header.
  ASSERT_EQ(static_cast<size_t>(image.GetImageDataSize()), bytes.size() - at);
  EXPECT_EQ(0, std::memcmp(image.GetImageData(), bytes.data() + at, bytes.size() - at));
}

TEST(JPGExif, RealJpegSummaryAgainstExiftool) {
  TAV_REQUIRE_SAMPLE("images/exiftool-ricoh-exif.jpg");
  const auto bytes = tavtest::ReadFile(tavtest::TestDataPath("images/exiftool-ricoh-exif.jpg"));
  JPGExif r;
  ASSERT_EQ(Read(r, bytes, READ_ALL), 1);
  const ImageSummary& m = r.Summary();
  // The texts as stored, with the camera's padding blanks.
  EXPECT_STREQ(m.Make, "RICOH      ");
  EXPECT_STREQ(m.Model, "Caplio RR1     ");
  EXPECT_STREQ(m.Taken, "2001:11:07 13:08:41");
  EXPECT_EQ(m.Width, 8);
  EXPECT_EQ(m.Height, 8);
  EXPECT_FLOAT_EQ(m.FocalLength, 7.5f);
  EXPECT_EQ(m.IsoSpeed, 150);
  EXPECT_EQ(r.BigEndian(), 1);
  // exiftool gives the thumbnail at file offset 1626 (the TIFF block starts at 12), 28 bytes.
  EXPECT_EQ(m.ThumbnailOffset + 12, 1626u);
  EXPECT_EQ(m.ThumbnailSize, 28u);
}

TEST(JPGExif, ByteOrdersGiveTheSameSummary) {
  tav::RecordingMessageBoxes rec;
  JPGExif ii, mm;
  ASSERT_EQ(Read(ii, tavtest::MakeJpeg(CameraBlock(false), "", {}), READ_METADATA), 1);
  ASSERT_EQ(Read(mm, tavtest::MakeJpeg(CameraBlock(true), "", {}), READ_METADATA), 1);
  EXPECT_EQ(ii.BigEndian(), 0);
  EXPECT_EQ(mm.BigEndian(), 1);
  // Comparing the whole struct byte for byte, padding included, shows that the two byte orders
  // fill every field identically.
  EXPECT_EQ(0, std::memcmp(&ii.Summary(), &mm.Summary(), sizeof(ImageSummary)));
  const ImageSummary& m = mm.Summary();
  EXPECT_STREQ(m.Make, "Camera Maker");
  EXPECT_STREQ(m.Model, "Model Two");
  EXPECT_STREQ(m.Taken, "2019:12:31 23:59:58");  // the original date wins over DateTime
  // Two dates were stored, DateTime (306) and DateTimeOriginal (36867), and both are counted.
  EXPECT_EQ(m.DateCount, 2);
  EXPECT_EQ(m.Orientation, 6);
  EXPECT_FLOAT_EQ(m.ExposureTime, 1.0f / 125);
  EXPECT_FLOAT_EQ(m.FNumber, 5.6f);
  EXPECT_EQ(m.IsoSpeed, 400);
  EXPECT_FLOAT_EQ(m.ExposureBias, -1.0f / 3);
  EXPECT_EQ(m.MeteringMode, 5);
  EXPECT_EQ(m.Flash, 16);
  EXPECT_FLOAT_EQ(m.FocalLength, 35);
  EXPECT_EQ(m.WhiteBalance, 1);
  EXPECT_FLOAT_EQ(m.XResolution, 300);
  EXPECT_FLOAT_EQ(m.YResolution, 300);
  EXPECT_EQ(m.ResolutionUnit, 2);
  EXPECT_EQ(m.LightSource, 0);
  EXPECT_STREQ(m.Comment, "hello");
  EXPECT_TRUE(Messages(rec).empty());
  // Absent facts keep their markers.
  JPGExif plain;
  // A Qt-encoded JPEG has a JFIF APP0 and no EXIF, so the fields that mark absence stay at -1.
  ASSERT_EQ(Read(plain, tavtest::QtJpeg(8, 8, 75), READ_ALL), 1);
  EXPECT_EQ(plain.Summary().Flash, -1);
  EXPECT_EQ(plain.Summary().WhiteBalance, -1);
  EXPECT_EQ(plain.Summary().MeteringMode, -1);
  EXPECT_EQ(plain.Summary().JfifPresent, 1);
}

TEST(JPGExif, DerivedExposureAndFocalLength) {
  // These tags give no direct exposure or focal length, so the summary must derive them. Shutter
  // speed value 8 (APEX) gives 2^-8 = 1/256 s, and aperture value 4 gives sqrt(2)^4 = 4.0. The
  // sensor width is 4000 pixels at 1000 per inch (unit 2), which is 4 in = 101.6 mm. The 35 mm
  // equivalent of 50 mm is then 50 * 36 / 101.6 ≈ 17.7, which rounds to 18.
  TiffBlockBuilder b(false);
  b.AddRational(TiffBlockBuilder::kExif, 37377, 10, {{8, 1}});
  b.AddRational(TiffBlockBuilder::kExif, 37378, 5, {{4, 1}});
  b.AddRational(TiffBlockBuilder::kExif, 41486, 5, {{1000, 1}});
  b.Add(TiffBlockBuilder::kExif, 41488, 3, {2});
  b.Add(TiffBlockBuilder::kExif, 40962, 4, {4000});
  b.Add(TiffBlockBuilder::kExif, 40963, 4, {3000});
  b.AddRational(TiffBlockBuilder::kExif, 37386, 5, {{50, 1}});
  JPGExif r;
  ASSERT_EQ(Read(r, tavtest::MakeJpeg(b.Build(), "", {}), READ_METADATA), 1);
  EXPECT_FLOAT_EQ(r.Summary().ExposureTime, 1.0f / 256);
  EXPECT_FLOAT_EQ(r.Summary().FNumber, 4.0f);
  EXPECT_NEAR(r.Summary().SensorWidth, 101.6, 1e-4);
  EXPECT_EQ(r.Summary().FocalLength35, 18);
}

// A DQT section of one table.
std::vector<uint8_t> DqtJpeg(int table, const std::vector<int>& entries, bool wide) {
  // The DQT length counts its own two bytes, the Pq/Tq byte and the entries. For 64 one-byte
  // entries that is 67 (0x0043). A high nibble of 1 in the Pq/Tq byte marks 16-bit entries. The
  // section ends with a scan header of length 2 and no payload.
  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB};
  const size_t len = 2 + 1 + entries.size() * (wide ? 2 : 1);
  out.push_back(static_cast<uint8_t>(len >> 8));
  out.push_back(static_cast<uint8_t>(len));
  out.push_back(static_cast<uint8_t>((wide ? 0x10 : 0) | table));
  for (int e : entries) {
    if (wide) out.push_back(static_cast<uint8_t>(e >> 8));
    out.push_back(static_cast<uint8_t>(e));
  }
  const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x02};
  out.insert(out.end(), sos, sos + 4);
  return out;
}

TEST(JPGExif, QualityEstimateOfFixedTables) {
  // The Annex K luminance table in zigzag order.
  const std::vector<int> lum = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                                26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                                56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                                95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
  JPGExif r;
  // The Annex K table scaled for quality 50 is the table itself, so the estimate is exactly 50 for
  // both entry widths. A table of all ones matches quality 100.
  EXPECT_EQ(Read(r, DqtJpeg(0, lum, false), READ_METADATA), 1);
  EXPECT_EQ(r.Summary().EstimatedQuality, 50);
  EXPECT_EQ(Read(r, DqtJpeg(0, lum, true), READ_METADATA), 1);
  EXPECT_EQ(r.Summary().EstimatedQuality, 50);
  EXPECT_EQ(Read(r, DqtJpeg(0, std::vector<int>(64, 1), false), READ_METADATA), 1);
  EXPECT_EQ(r.Summary().EstimatedQuality, 100);
  // A table cut short counts as absent.
  EXPECT_EQ(Read(r, DqtJpeg(0, std::vector<int>(40, 1), false), READ_METADATA), 1);
  EXPECT_EQ(r.Summary().EstimatedQuality, 0);
}

TEST(JPGExif, QualityEstimateOfEncodedJpegs) {
  // Exact from 20 on; below, baseline tables clip at 255 and the estimate comes out higher.
  const std::pair<int, int> cases[] = {{10, 3}, {20, 1}, {25, 1}, {40, 1}, {50, 1}, {60, 1},
                                       {75, 1}, {85, 1}, {90, 1}, {95, 1}, {100, 0}};
  // EXPECT_GE adds that the estimate never falls below the quality requested.
  for (auto [q, tolerance] : cases) {
    JPGExif r;
    const auto jpeg = tavtest::QtJpeg(32, 32, q);
    ASSERT_EQ(Read(r, jpeg, READ_METADATA), 1) << "quality " << q;
    EXPECT_NEAR(r.Summary().EstimatedQuality, q, tolerance) << "quality " << q;
    EXPECT_GE(r.Summary().EstimatedQuality, q) << "quality " << q;
  }
}

TEST(JPGExif, FillBytesAndComments) {
  // FF FF FF E0: one APP0 marker.
  std::vector<uint8_t> fill = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0,
                               1,    1,    2,    0,    72,   0,    96,   0,    0,   0xFF, 0xDA, 0, 2};
  JPGExif r;
  // The three FF bytes before E0 are fill and make no section, so only APP0 and the scan header
  // count. The JFIF payload gives units 2 and densities 0x0048 = 72 and 0x0060 = 96.
  ASSERT_EQ(Read(r, fill, READ_METADATA), 1);
  ASSERT_EQ(r.SectionCount(), 2);
  EXPECT_EQ(r.Sections()[0].Type, 0xE0);
  EXPECT_EQ(r.Summary().JfifUnits, 2);
  EXPECT_EQ(r.Summary().JfifXDensity, 72);
  EXPECT_EQ(r.Summary().JfifYDensity, 96);

  // Two comments: the first is read and kept, the second dropped; without metadata both go.
  std::vector<uint8_t> com = {0xFF, 0xD8, 0xFF, 0xFE, 0, 7, 'a', '\r', '\n', 'b', 0x01,
                              0xFF, 0xFE, 0, 3, 'z', 0xFF, 0xDA, 0, 2};
  // The length 7 leaves five payload bytes. CR LF becomes a single newline and the control byte
  // 0x01 becomes '?'. The second comment is read but not kept.
  ASSERT_EQ(Read(r, com, READ_METADATA), 1);
  EXPECT_STREQ(r.Summary().Comment, "a\nb?");
  EXPECT_EQ(r.Summary().CommentWideChars, 0);
  EXPECT_EQ(r.SectionCount(), 2);
  // Without READ_METADATA no comment is parsed and no comment section is kept, so Comment is
  // empty.
  ASSERT_EQ(Read(r, com, READ_IMAGE), 1);
  EXPECT_EQ(r.SectionCount(), 2);  // the scan header and the data after it
  EXPECT_EQ(r.Summary().Comment[0], '\0');
}

// Thirty APP2 sections of length 3 each carry one payload byte (i) after their length bytes, which
// is why Data[2] is checked.
TEST(JPGExif, SectionListGrowsByHalf) {
  std::vector<uint8_t> many = {0xFF, 0xD8};
  for (int i = 0; i < 30; ++i) {
    const uint8_t app[] = {0xFF, 0xE2, 0, 3, static_cast<uint8_t>(i)};
    many.insert(many.end(), app, app + 5);
  }
  const uint8_t sos[] = {0xFF, 0xDA, 0, 2};
  many.insert(many.end(), sos, sos + 4);
  JPGExif r;
  ASSERT_EQ(Read(r, many, READ_METADATA), 1);
  EXPECT_EQ(r.SectionCount(), 31);
  // Each growth adds half the capacity, rounded down: 5+2, 7+3, 10+5, 15+7, 22+11.
  EXPECT_EQ(r.SectionCapacity(), 33);  // 5, 7, 10, 15, 22, 33
  for (int i = 0; i < 30; ++i) EXPECT_EQ(r.Sections()[i].Data[2], i);
}

// Damaged streams and EXIF blocks: the message each gives, and whether the read still ends at
// the scan.
TEST(JPGExif, FailureMessages) {
  auto exifJpeg = [](std::vector<uint8_t> block) { return tavtest::MakeJpeg(block, "", {}); };
  auto patched = [](std::vector<uint8_t> block, size_t at, std::vector<uint8_t> with) {
    for (size_t i = 0; i < with.size(); ++i) block[at + i] = with[i];
    return block;
  };
  const auto good = CameraBlock(true);  // MM; IFD0 at 8, first entry Make (0x010f) at 10
  // In the big-endian block, the single IFD0 entry starts at 10. Its four-byte value offset starts
  // at 18, so writing 0x7F there points the 9-byte value far beyond the block.
  TiffBlockBuilder far(true);
  far.AddBytes(TiffBlockBuilder::kIfd0, 0x9999, 7, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto farBlock = far.Build();
  farBlock[10 + 8] = 0x7F;  // its value offset
  // Six empty directories, each linking to the next: the sixth lies at depth 5.
  std::vector<uint8_t> chain = {'M', 'M', 0, 42, 0, 0, 0, 8};
  // Each empty directory is 6 bytes: a zero entry count and a 4-byte next link. They sit at 8, 14,
  // 20, 26, 32 and 38, and the last one links to 0.
  for (uint8_t d = 0; d < 6; ++d) chain.insert(chain.end(), {0, 0, 0, 0, 0, static_cast<uint8_t>(d < 5 ? 14 + 6 * d : 0)});

  // The patches in `good`: bytes 0-1 are the byte-order mark, 2-3 the value 42, and 4-7 the first
  // directory offset. Bytes 8-9 hold IFD0's entry count, and the first entry has its type at 12-13
  // and its count at 14-17. So {0,2,0,0} sets 131072 components, and 0x7FFF claims 32767 entries.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    std::vector<std::string> messages;
  } cases[] = {
      {"stream ends while a marker is sought", {0xFF, 0xD8, 0xFF}, 0, {"Unexpected end of stream in JPGExif"}},
      {"length below 2", {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x01}, 0, {"Invalid marker in JPGExif"}},
      {"payload cut", {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x10, 1, 2}, 0,
       {"Premature end of stream in JPGExif", "Unexpected end of stream in JPGExif"}},
      {"end of image", {0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x02}, 0, {}},
      {"exif header", exifJpeg({}), 1, {}},
      {"alignment", exifJpeg(patched(good, 0, {'X', 'X'})), 1, {"Invalid Exif alignment marker"}},
      {"start", exifJpeg(patched(good, 2, {0, 43})), 1, {"Invalid Exif start (1)"}},
      {"first offset", exifJpeg(patched(good, 4, {0, 0, 0, 4})), 1, {"Invalid offset for first Exif IFD value"}},
      {"number format", exifJpeg(patched(good, 10, {0x01, 0x0f, 0x00, 0x0E})), 1, {"Illegal number format for tag 010f in Exif"}},
      {"components", exifJpeg(patched(good, 14, {0x00, 0x02, 0x00, 0x00})), 1, {"Too many components"}},
      {"value pointer", exifJpeg(farBlock), 1, {"Illegal value pointer for tag 9999 in Exif"}},
      {"nesting", exifJpeg(chain), 1, {"Maximum Exif directory nesting exceeded (corrupt Exif header)"}},
      {"entry count", exifJpeg(patched(good, 8, {0x7F, 0xFF})), 1, {"Illegally sized Exif subdirectory"}},
  };
  for (auto& c : cases) {
    // The length 8 covers the two length bytes and the six bytes "Exif\0\0", which leaves no TIFF
    // header.
    if (std::string(c.name) == "exif header") {
      // An APP1 "Exif" section too short for its header.
      c.bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xDA, 0, 2};
      c.messages = {"Incorrect exif header"};
    }
    tav::RecordingMessageBoxes rec;
    JPGExif r;
    // EXIF errors are reported without stopping the read, so those cases still return 1. Stream
    // errors return 0.
    EXPECT_EQ(Read(r, c.bytes, READ_METADATA), c.result) << c.name;
    EXPECT_EQ(Messages(rec), c.messages) << c.name;
  }
}

// A big-endian TIFF block written entry by entry.
struct MmBlock {
  std::vector<uint8_t> b;
  // TIFF entries hold a value of four bytes or fewer in place, left-aligned. That is why callers
  // shift a SHORT value left by 16, as in 1u << 16 for 1.
  void U16(uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
  void U32(uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  void Header(uint32_t first) {
    b = {'M', 'M', 0, 42};
    U32(first);
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
  // Resizing with zeros moves the next write to an exact offset, so a directory can be placed
  // where a link points.
  void PadTo(size_t at) { b.resize(at, 0); }
};

// Links back to a directory already decoded (EXIF, interoperability and next-directory links)
// are not followed again: each directory is decoded once and the loop is reported once.
TEST(JPGExif, EachDirectoryDecodedOnce) {
  const std::string loop = "Maximum Exif directory nesting exceeded (corrupt Exif header)";
  // Every link (EXIF 34665, interoperability 40965, GPS 34853, in turn) points back to IFD0 at 8.
  // Only one loop message is expected, whatever the number of links.
  auto selfLinks = [](uint32_t links) {
    MmBlock m;
    m.Header(8);
    m.U16(2 + links);
    m.Entry(274, 3, 1, 1u << 16);           // Orientation 1
    m.Entry(306, 2, 4, 0x32303230);         // "2020", a date value
    for (uint32_t i = 0; i < links; ++i) m.Entry(i % 3 == 0 ? 34665 : i % 3 == 1 ? 40965 : 34853, 4, 1, 8);
    m.U32(0);
    return m.b;
  };
  // IFD0 at 8 links to a directory at 40, which links back to IFD0.
  MmBlock pair;
  pair.Header(8);
  pair.U16(2);
  pair.Entry(274, 3, 1, 1u << 16);
  pair.Entry(306, 2, 4, 0x32303230);
  pair.U32(40);
  // IFD0 takes 2 + 2*12 + 4 = 30 bytes from 8 and ends at 38. Padding to 40 puts the second
  // directory where IFD0's next link points.
  pair.PadTo(40);
  pair.U16(1);
  pair.Entry(34855, 3, 1, 200u << 16);  // ISO 200
  pair.U32(8);
  // Exif and interoperability directories each reached once: nothing to report.
  TiffBlockBuilder sound(true);
  sound.Add(TiffBlockBuilder::kIfd0, 274, 3, {1});
  sound.AddAscii(TiffBlockBuilder::kIfd0, 306, "2020");
  sound.Add(TiffBlockBuilder::kExif, 34855, 3, {200});
  sound.Add(TiffBlockBuilder::kInterop, 1, 2, {'R', '9', '8', 0});

  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::vector<std::string> messages;
    int32_t iso;
  } cases[] = {
      {"twelve self-links", selfLinks(12), {loop}, 0},
      {"a thousand self-links", selfLinks(1000), {loop}, 0},
      {"two directories linked in a ring", pair.b, {loop}, 200},
      {"sub-directories without a loop", sound.Build(), {}, 200},
  };
  for (const auto& c : cases) {
    tav::RecordingMessageBoxes rec;
    JPGExif r;
    ASSERT_EQ(Read(r, tavtest::MakeJpeg(c.block, "", {}), READ_METADATA), 1) << c.name;
    EXPECT_EQ(Messages(rec), c.messages) << c.name;
    // A count of 1 for orientation and for dates shows that IFD0's entries were decoded only once
    // despite every link back to it.
    EXPECT_EQ(r.OrientationCount(), 1) << c.name;
    EXPECT_EQ(r.Summary().DateCount, 1) << c.name;
    EXPECT_EQ(r.Summary().IsoSpeed, c.iso) << c.name;
  }
}

// The first directory may start up to 16 bytes before the end of the APP1 section, that is 8
// bytes before the end of the TIFF block: there, an empty directory whose next link leads to
// the Make at offset 8 is still decoded.
TEST(JPGExif, FirstDirectoryOffsetBoundary) {
  // IFD0 at 8 holds one Make entry with "Abc" in place and ends at 26. The empty directory at
  // `first` links to 8. The block is cut to `first + tail` bytes, so tail 6 is exactly that
  // directory.
  auto block = [](uint32_t first, uint32_t tail) {
    MmBlock m;
    m.Header(first);
    m.U16(1);
    m.Entry(271, 2, 4, 0x41626300);  // Make "Abc"
    m.U32(0);
    m.PadTo(first);
    m.U16(0);
    m.U32(8);
    m.PadTo(first + tail);
    return m.b;
  };
  const std::string suspicious = "Suspicious offset of first Exif IFD value";
  const std::string invalid = "Invalid offset for first Exif IFD value";
  struct Case {
    uint32_t tail;  // bytes of the block from the first directory on
    std::vector<std::string> messages;
    const char* make;
  } cases[] = {
      {6, {invalid}, ""},     {7, {invalid}, ""},     {8, {suspicious}, "Abc"},
      {9, {suspicious}, "Abc"}, {16, {suspicious}, "Abc"},
  };
  for (const auto& c : cases) {
    tav::RecordingMessageBoxes rec;
    JPGExif r;
    ASSERT_EQ(Read(r, tavtest::MakeJpeg(block(32, c.tail), "", {}), READ_METADATA), 1) << c.tail;
    EXPECT_EQ(Messages(rec), c.messages) << c.tail;
    EXPECT_STREQ(r.Summary().Make, c.make) << c.tail;
  }
}

TEST(JPGExif, OrientationTagsAndThumbnail) {
  TiffBlockBuilder b(false);
  // 9 is not a defined orientation, yet the summary keeps it. Of the three Orientation entries the
  // count reads 2, and the further one causes the second message.
  b.Add(TiffBlockBuilder::kIfd0, 274, 3, {9});
  b.Add(TiffBlockBuilder::kExif, 274, 3, {1});
  b.Add(TiffBlockBuilder::kExif, 274, 3, {1});
  tav::RecordingMessageBoxes rec;
  JPGExif r;
  ASSERT_EQ(Read(r, tavtest::MakeJpeg(b.Build(), "", {}), READ_METADATA), 1);
  EXPECT_EQ(r.Summary().Orientation, 9);
  EXPECT_EQ(r.OrientationCount(), 2);
  EXPECT_EQ(Messages(rec), (std::vector<std::string>{"Undefined rotation value", "More than two orientation in Exif"}));
}

TEST(JPGExif, WriteJoinsPictureAndExif) {
  TAV_REQUIRE_SAMPLE("images/orientation-8-portrait.jpg");
  const auto camera = tavtest::ReadFile(tavtest::TestDataPath("images/orientation-8-portrait.jpg"));
  JPGExif exif, picture;
  ASSERT_EQ(Read(exif, camera, READ_METADATA), 1);
  const auto qt = tavtest::QtJpeg(24, 16, 80);
  ASSERT_EQ(Read(picture, qt, READ_ALL), 1);
  const std::string dir = tavtest::MakeTempDir("jpgwrite");
  // The joined file takes the sections of `exif` and the image data of `picture`, and a return of
  // 0 means the write succeeded.
  ASSERT_EQ(exif.WriteJpegFile(dir + "/joined.jpg", picture), 0);
  const auto joined = tavtest::ReadFile(dir + "/joined.jpg");
  QByteArray data(reinterpret_cast<const char*>(joined.data()), static_cast<qsizetype>(joined.size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "JPEG");
  reader.setAutoTransform(true);
  const QImage decoded = reader.read();
  ASSERT_FALSE(decoded.isNull());
  // Qt turns the picture by the joined EXIF orientation 8: 24 x 16 shows as 16 x 24.
  EXPECT_EQ(decoded.width(), 16);
  EXPECT_EQ(decoded.height(), 24);
  JPGExif back;
  ASSERT_EQ(Read(back, joined, READ_ALL), 1);
  EXPECT_EQ(back.Summary().Orientation, 8);
  EXPECT_EQ(back.Summary().Width, 24);
  EXPECT_EQ(back.GetImageDataSize(), picture.GetImageDataSize());

  // A reader whose first section is no APP section writes a JFIF header from its own facts.
  JPGExif bare;
  // The first section of this reader is the DQT, so the output begins with a written APP0. After
  // the start marker come FF E0, two length bytes, then "JFIF" and a zero byte at byte 6.
  ASSERT_EQ(Read(bare, DqtJpeg(0, std::vector<int>(64, 1), false), READ_METADATA), 1);
  ASSERT_EQ(bare.WriteJpegFile(dir + "/jfif.jpg", picture), 0);
  const auto jfif = tavtest::ReadFile(dir + "/jfif.jpg");
  ASSERT_GE(jfif.size(), 20u);
  EXPECT_EQ(jfif[2], 0xFF);
  EXPECT_EQ(jfif[3], 0xE0);
  EXPECT_EQ(0, std::memcmp(jfif.data() + 6, "JFIF", 5));

  tav::RecordingMessageBoxes rec;
  // When the file cannot be opened, the write reports one message and returns -1.
  EXPECT_EQ(exif.WriteJpegFile(dir + "/no/such/folder/x.jpg", picture), -1);
  EXPECT_EQ(Messages(rec), std::vector<std::string>{"Could not open file for write"});
}

// Cut and damaged copies of real EXIF JPEGs: any result, never a crash.
TEST(JPGExif, DamagedRealFiles) {
  for (const char* file : {"images/exiftool-ricoh-exif.jpg", "images/orientation-3-landscape.jpg"}) {
    TAV_REQUIRE_SAMPLE(file);
    const auto bytes = tavtest::ReadFile(tavtest::TestDataPath(file));
    tav::RecordingMessageBoxes rec;
    JPGExif r;
    // The same reader is used for every cut and damaged copy, and the results are ignored. What
    // these reads check is that reading such bytes, and reading again after a failure, does not
    // crash.
    for (size_t len = 0; len < 2500 && len < bytes.size(); len += 3)
      (void)Read(r, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len)), READ_ALL);
    for (size_t at = 2; at < 1700 && at < bytes.size(); at += 2) {
      auto bad = bytes;
      // XOR with a value that changes with the offset damages every even byte from 2 to 1700, one
      // copy at a time.
      bad[at] ^= static_cast<uint8_t>(0x5A + at);
      (void)Read(r, bad, READ_METADATA);
    }
  }
}

}  // namespace
