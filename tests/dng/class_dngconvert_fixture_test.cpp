// The converter on DNGs written by the fixture generator: layouts and texts no sample covers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dng/class_dngconvert.h"
#include "dng/class_sblm_negative.h"
#include "dng/shared/class_sblmhost.h"
#include "platform/core/message_box.h"
#include "platform/gui/tjpegimage.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_memory.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/testdata.h"
#include "tests/sdk/oversized_dng.h"

namespace {

// All fixtures share one directory created on the first call, so writing a name a second time
// replaces the earlier file.
std::string Write(const dng_fixture_spec& spec, const std::string& name) {
  static const std::string dir = tavtest::MakeTempDir("convert-fixtures");
  const std::string path = dir + "/" + name;
  WriteFixtureDNG(spec, path);
  return path;
}

// A 160 by 120 fixture; every other field keeps the fixture spec's defaults, which callers change
// as each case needs.
dng_fixture_spec Small(const std::string& model) {
  dng_fixture_spec s;
  s.fWidth = 160;
  s.fHeight = 120;
  s.fModel = model;
  return s;
}

TEST(DNGConvertFixtures, ModelTextsAndTheLibraryMark) {
  struct Case {
    const char* name;
    std::string model;
    std::string previewApp;
    std::string software;
    int32_t result;
    int16_t type;
  } cases[] = {
      {"m10.dng", "LEICA M10", "", "", 1, 40},
      {"m10-blanks.dng", "  LEICA M10 ", "", "", 1, 40},  // trimmed for the table
      {"lower.dng", "leica m10", "", "", 0, 40},          // type keeps the previous file's value
      {"marked.dng", "Some Unlisted Camera", "Sablemere", "", 1, 0},
      {"marked-sw.dng", "Some Unlisted Camera", "", "Sablemere", 1, 0},
      {"almost.dng", "Some Unlisted Camera", "sablemere", "", 0, 0},
  };
  // One converter serves every case, so fields left over from an earlier file can show through;
  // the lower-case row relies on this, expecting CameraType still at 40 from the case before it.
  DNGConvert convert;
  for (const auto& c : cases) {
    dng_fixture_spec spec = Small(c.model);
    // An empty previewApp leaves the preview's application name at its default, so only the mark
    // rows set it. The mark is accepted in either the preview's application name or the software
    // tag, but only in exactly that letter case.
    if (!c.previewApp.empty()) spec.fPreviews[0].fApplicationName = c.previewApp;
    spec.fSoftware = c.software;
    // A new recorder per case, so each row's message count covers only its own Open.
    tav::RecordingMessageBoxes rec;
    int32_t divisor = 0;
    EXPECT_EQ(convert.Open(Write(spec, c.name), 30, 0, false, divisor), c.result) << c.name;
    if (c.result == 1) {
      // Unlisted cameras admitted by the mark open with type 0; listed models get their table
      // type, with surrounding blanks trimmed before the lookup.
      EXPECT_EQ(convert.CameraType, c.type) << c.name;
      EXPECT_TRUE(rec.Entries().empty()) << c.name;
    } else {
      ASSERT_EQ(rec.Entries().size(), 1u) << c.name;
      EXPECT_EQ(rec.Entries()[0].title, "Unsupported camera");
    }
  }
}

TEST(DNGConvertFixtures, EightOrientationsTurnTheBitmap) {
  DNGConvert convert;
  tav::RecordingMessageBoxes rec;
  // One converter and one recorder span all eight orientations, so a box from any orientation
  // fails the final check.
  for (uint32 o = 1; o <= 8; ++o) {
    dng_fixture_spec spec = Small("LEICA M10");
    spec.fOrientation = o;
    int32_t divisor = 0;
    ASSERT_EQ(convert.Open(Write(spec, "o" + std::to_string(o) + ".dng"), 15, 0, false, divisor), 1) << o;
    // The fixture is 160 by 120 landscape, so orientations 1 to 4 stay wider than tall and 5 to 8
    // come out taller than wide.
    const bool turned = o >= 5;  // TIFF 5..8 swap width and height
    EXPECT_EQ(convert.OutputBitmap.Width() > convert.OutputBitmap.Height(), !turned) << o;
  }
  EXPECT_TRUE(rec.Entries().empty());
}

TEST(DNGConvertFixtures, OneChannelFileRendersMonochrome) {
  dng_fixture_spec spec = Small("LEICA Q2 MONO");
  spec.fCFA = false;
  spec.fPlanes = 1;
  DNGConvert convert;
  tav::RecordingMessageBoxes rec;
  int32_t divisor = 0;
  // A one-plane, non-mosaic file renders and returns -3 instead of 1.
  ASSERT_EQ(convert.Open(Write(spec, "mono.dng"), 15, 0, false, divisor), -3);
  const TBitmap& b = convert.OutputBitmap;
  // Every fifth pixel in both directions is checked: the monochrome render writes equal red, green
  // and blue bytes.
  for (int y = 0; y < b.Height(); y += 5)
    for (int x = 0; x < b.Width(); x += 5) {
      const uint8_t* p = b.ScanLine(y) + 3 * x;
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
    }
}

TEST(DNGConvertFixtures, MalformedSonyLensDataEndsInOops) {
  dng_fixture_spec spec = Small("Sony ILCE-7RM3");
  // One of the four rationals in LensDistortInfo has a fractional numerator, and the converter
  // rejects this with 0 and a single "Oops" box.
  spec.fXMP =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" aux:LensDistortInfo=\"16/16 -4.5/16 2/16 -1/16\"/>"
      "</rdf:RDF></x:xmpmeta>";
  DNGConvert convert;
  tav::RecordingMessageBoxes rec;
  int32_t divisor = 0;
  EXPECT_EQ(convert.Open(Write(spec, "sony-bad.dng"), 30, 0, false, divisor), 0);
  ASSERT_EQ(rec.Entries().size(), 1u);
  EXPECT_EQ(rec.Entries()[0].title, "Oops");
}

TEST(DNGConvertFixtures, PreviewChoiceAndRowCuts) {
  struct Case {
    const char* name;
    std::string model;
    dng_fixture_preview::kind_t kind;
    uint32 width;
    int32_t result;
    int expectWidth, expectHeight;  // 0: nothing loaded
  } cases[] = {
      // 4:3 fixtures: a 320 wide preview is 240 rows.
      {"s2-jpeg.dng", "Leica S2", dng_fixture_preview::jpeg, 320, 1, 320, 226},
      {"s2-rgb.dng", "Leica S2", dng_fixture_preview::rgb, 320, 1, 320, 240},
      {"m8-rgb.dng", "M8 Digital Camera", dng_fixture_preview::rgb, 320, 1, 320, 212},
      {"m10-blank-jpeg.dng", "LEICA M10 ", dng_fixture_preview::jpeg, 320, 1, 0, 0},
      {"canon-jpeg.dng", "Canon EOS 30D", dng_fixture_preview::jpeg, 320, 1, 0, 0},
      {"m11-179.dng", "LEICA M11", dng_fixture_preview::rgb, 179, 1, 0, 0},
      {"m11-180.dng", "LEICA M11", dng_fixture_preview::rgb, 180, 1, 180, 135},
      {"vlux-256.dng", "Leica V-Lux 5", dng_fixture_preview::rgb, 256, 1, 0, 0},
      {"vlux-257.dng", "Leica V-Lux 5", dng_fixture_preview::rgb, 257, 1, 257, 193},
      {"wide.dng", "LEICA M10", dng_fixture_preview::rgb, 2001, 1, 0, 0},
      {"unlisted.dng", "Unlisted", dng_fixture_preview::rgb, 320, 0, 0, 0},
  };
  for (const auto& c : cases) {
    dng_fixture_spec spec = Small(c.model);
    // 640 by 480 raw, so each preview keeps the 4:3 shape: width w has 3w/4 rows, e.g. 320 gives
    // 240, and 257 gives 192.75, which the tolerance of 1 lets pass as 193.
    spec.fWidth = 640;
    spec.fHeight = 480;
    spec.fPreviews[0].fKind = c.kind;
    spec.fPreviews[0].fWidth = c.width;
    // A fresh converter per case, so UniqueModel can only come from this file.
    DNGConvert convert;
    TJPEGImage preview;
    // Rows show the cuts and limits by model: 14 rows cut from the S2's JPEG (226), 28 from the
    // M8's RGB preview (212), none from the S2's RGB one. Width 180 is accepted for the M11 and
    // 179 is not; 257 for the V-Lux and 256 is not; 2001 is refused.
    EXPECT_EQ(convert.OpenDNGForPreview(Write(spec, c.name), preview), c.result) << c.name;
    EXPECT_EQ(preview.Empty() ? 0 : preview.Width(), c.expectWidth) << c.name;
    EXPECT_NEAR(preview.Empty() ? 0 : preview.Height(), c.expectHeight, 1) << c.name;
    // UniqueModel keeps the text exactly as written, trailing blank included, even though the
    // table lookup trims it.
    EXPECT_EQ(convert.UniqueModel, c.model) << c.name;
  }
}

// Overwrites the start of the file's JPEG preview (its start-of-image marker) with zeros.
void DamageJpegPreview(const std::string& path) {
  uint64 offset = 0;
  {
    dng_memory_allocator allocator;
    SBLMHost host(&allocator, &SBLMNegative::Make);
    dng_file_stream stream(path.c_str(), false, 4096);
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    for (const auto& ifd : info.fIFD)
      if (ifd->fNewSubFileType == 1 && ifd->fCompression == 7 && !ifd->fTileOffset.empty()) offset = ifd->fTileOffset[0];
  }
  // An offset of 0 means no JPEG preview was found; the assertion then returns from the function
  // before any write.
  ASSERT_NE(offset, 0u) << path;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  // The four zero bytes replace the preview's first four bytes in place; the file length stays the
  // same.
  f.write("\0\0\0\0", 4);
}

// A JPEG preview is decoded by the call only when a row cut needs its picture: a damaged one
// then gives 2; without a cut the call returns 1 with the bytes held, and the damage shows
// when the picture is decoded.
TEST(DNGConvertFixtures, DamagedJpegPreviewFailsOnlyWhereACutDecodesIt) {
  struct Case {
    const char* name;
    std::string model;
    bool damaged;
    int32_t result;
    bool decodes;
    int width, height;  // of the object afterwards; 7 x 5 is the picture it held before
  } cases[] = {
      {"m10-sound.dng", "LEICA M10", false, 1, true, 320, 240},
      {"m10-damaged.dng", "LEICA M10", true, 1, false, 0, 0},
      {"typ240-sound.dng", "LEICA M (Typ 240)", false, 1, true, 320, 226},
      {"typ240-damaged.dng", "LEICA M (Typ 240)", true, 2, true, 7, 5},
  };
  for (const auto& c : cases) {
    dng_fixture_spec spec = Small(c.model);
    spec.fWidth = 640;
    spec.fHeight = 480;
    spec.fPreviews[0].fKind = dng_fixture_preview::jpeg;
    const std::string path = Write(spec, c.name);
    if (c.damaged) DamageJpegPreview(path);
    DNGConvert convert;
    TJPEGImage preview;
    // The 7 by 5 picture shows afterwards whether the call replaced the object's contents or left
    // them alone.
    preview.Assign(TBitmap(7, 5));
    EXPECT_EQ(convert.OpenDNGForPreview(path, preview), c.result) << c.name;
    // An uncut M10 preview returns 1 without decoding; the damage appears only here, when Decode
    // fails and leaves the object empty. The Typ 240 preview needs its 14-row cut, so the call
    // decodes it, returns 2 when it is damaged and keeps the 7 by 5 picture.
    EXPECT_EQ(preview.Decode(), c.decodes) << c.name;
    EXPECT_EQ(preview.Empty() ? 0 : preview.Width(), c.width) << c.name;
    EXPECT_NEAR(preview.Empty() ? 0 : preview.Height(), c.height, 1) << c.name;
  }
}

TEST(DNGConvertFixtures, CacheKeyFromIdentifiers) {
  dng_fixture_spec spec = Small("LEICA M10");
  DNGConvert convert;
  TJPEGImage preview;
  // With neither unique ID set in the file, the key is the word "invalid".
  ASSERT_EQ(convert.OpenDNGForPreview(Write(spec, "noid.dng"), preview), 1);
  EXPECT_EQ(convert.CacheKey, "invalid");
  // Image ID bytes 0xAB, 1, 2 … 15 are written in decimal one after another: 171, then 1 to 15,
  // which gives the expected string.
  for (int i = 0; i < 16; ++i) spec.fImageUniqueID.data[i] = static_cast<uint8>(i == 0 ? 0xAB : i);
  ASSERT_EQ(convert.OpenDNGForPreview(Write(spec, "imageid.dng"), preview), 1);
  EXPECT_EQ(convert.CacheKey, "171123456789101112131415");
  spec.fRawDataUniqueID.data[0] = 12;
  spec.fRawDataUniqueID.data[2] = 255;
  ASSERT_EQ(convert.OpenDNGForPreview(Write(spec, "rawid.dng"), preview), 1);
  // With the raw data ID's bytes at 12, 0, 255 and the rest zero, the key starts with "120255"
  // even though the image ID is still set.
  EXPECT_EQ(convert.CacheKey.rfind("120255", 0), 0u) << convert.CacheKey;
}

// Damaged files: each fails with its own result and message, and leaves nothing behind: the next
// good file renders exactly as it does in a fresh converter.


std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into memory; a file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::string Save(const std::vector<uint8_t>& bytes, const std::string& name) {
  // Uses a directory separate from Write's, so damaged copies never replace the fixtures they were
  // made from.
  static const std::string dir = tavtest::MakeTempDir("convert-damaged");
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// File offsets of the main image's first tile: where its offset is stored, and the data.
struct FirstTile {
  // File position of the stored offset value. It stays 0 unless the main IFD's tile or strip
  // offsets tag has exactly one entry, since only then does the value sit in the entry.
  uint64 offsetField = 0;
  uint64 data = 0;
  uint64 bytes = 0;
};

FirstTile MainTile(const std::vector<uint8_t>& file) {
  // A plain dng_host is enough to parse the main IFD from an in-memory stream.
  dng_host host;
  dng_stream stream(file.data(), file.size());
  dng_info info;
  info.Parse(host, stream);
  info.PostParse(host);
  FirstTile t;
  const dng_ifd& raw = *info.fIFD[size_t(info.fMainIndex)];
  for (const dng_tiff_entry& e : raw.fEntries)
    if ((e.fCode == tcTileOffsets || e.fCode == tcStripOffsets) && e.fCount == 1) t.offsetField = e.fOffset;
  t.data = raw.fTileOffset[0];
  t.bytes = raw.fTileByteCount[0];
  return t;
}

void PutLong(std::vector<uint8_t>& file, uint64 at, uint32 v) {
  // Lowest byte first: 0x01020304 is written as 04 03 02 01 at positions at to at + 3.
  for (int k = 0; k < 4; ++k) file[at + k] = uint8_t(v >> (8 * k));  // the fixtures are little-endian
}

struct Damaged {
  std::string path;
  int32_t result;
  const char* title;  // the one message box
};

// Raw data past the end, raw data that does not decode, lens data that does not fit, a camera the
// program does not know, a cut directory, and bytes that are no TIFF at all.
std::vector<Damaged> DamagedFiles() {
  std::vector<Damaged> out;
  // Every damaged copy starts from the same good M10 fixture, so each case differs from it in a
  // single way.
  const std::vector<uint8_t> good = ReadAll(Write(Small("LEICA M10"), "base.dng"));
  const FirstTile tile = MainTile(good);
  // An EXPECT rather than an ASSERT, because this function returns a value; with a zero here the
  // "past" case would patch position 0.
  EXPECT_NE(tile.offsetField, 0u);

  std::vector<uint8_t> past = good;
  // The new offset is the file size minus half the tile's byte count, so the tile starts inside
  // the file and runs half its length past the end.
  PutLong(past, tile.offsetField, uint32(good.size() - tile.bytes / 2));
  out.push_back({Save(past, "tile-past-end.dng"), 0, "Oops"});

  std::vector<uint8_t> noise = good;
  // The first two bytes of the tile data stay; every later byte becomes a value computed from its
  // own position, so the same noise is written on every run.
  for (uint64 i = tile.data + 2; i < tile.data + tile.bytes; ++i) noise[i] = uint8_t(i * 151u >> 3);
  out.push_back({Save(noise, "tile-noise.dng"), 0, "Oops"});

  dng_fixture_spec sony = Small("Sony ILCE-7RM3");
  sony.fXMP =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" aux:LensDistortInfo=\"16/16 -4.5/16 2/16 -1/16\"/>"
      "</rdf:RDF></x:xmpmeta>";
  out.push_back({Write(sony, "sony-lens.dng"), 0, "Oops"});
  out.push_back({Write(Small("Unlisted Camera"), "unlisted.dng"), 0, "Unsupported camera"});

  // Cut inside IFD 0's values: the parse fails.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  out.push_back({Save(cut, "cut.dng"), 0, "Tavrolin error"});
  // Nine bytes of text, with no TIFF header.
  out.push_back({Save({'n', 'o', 't', ' ', 'a', ' ', 'D', 'N', 'G'}, "text.dng"), 0, "Tavrolin error"});
  return out;
}

std::vector<std::string> GoodFiles() {
  std::vector<std::string> out;
  dng_fixture_spec colour = Small("LEICA M10");
  // Orientation 6 turns the colour fixture, so rotation is part of what the reuse tests compare.
  colour.fOrientation = 6;
  out.push_back(Write(colour, "good-colour.dng"));
  dng_fixture_spec mono = Small("LEICA Q2 MONO");
  mono.fCFA = false;
  mono.fPlanes = 1;
  out.push_back(Write(mono, "good-mono.dng"));
  // The two samples are added only when test data is installed; the fixtures alone keep the list
  // non-empty.
  for (const char* rel : {"dng/canon-eos6d-acr-lossy-linearraw.dng", "dng/pentax-k-1-cfa-uncompressed-orientation8.dng"})
    if (tavtest::HaveTestData(rel)) out.push_back(tavtest::TestDataPath(rel));
  return out;
}

struct Rendered {
  int32_t result = 0;
  int32_t divisor = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // The defaulted operator compares result, divisor, size and every pixel byte.
  bool operator==(const Rendered&) const = default;
};

Rendered Render(DNGConvert& convert, const std::string& path, int sizeCode) {
  Rendered r;
  r.result = convert.Open(path, sizeCode, 0, false, r.divisor);
  const TBitmap& b = convert.OutputBitmap;
  r.width = b.Width();
  r.height = b.Height();
  // Takes 3 * Width() bytes from each scanline, so any padding at the end of a row stays out of
  // the comparison.
  for (int y = 0; y < b.Height(); ++y) r.pixels.insert(r.pixels.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
  return r;
}

TEST(DNGConvertDamaged, EachFailsWithItsResultAndMessage) {
  for (const Damaged& d : DamagedFiles()) {
    SCOPED_TRACE(d.path);
    tav::RecordingMessageBoxes rec;
    // A fresh converter and recorder per file, so each file's result and single box are checked on
    // their own.
    DNGConvert convert;
    int32_t divisor = 0;
    EXPECT_EQ(convert.Open(d.path, 15, 0, false, divisor), d.result);
    const auto entries = rec.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, d.title);
  }
}

// One converter through damaged and good files in turn, at two sizes: every good file gives the
// bitmap a fresh converter gives.
TEST(DNGConvertDamaged, NextGoodFileRendersAsInAFreshConverter) {
  tav::RecordingMessageBoxes rec;
  const std::vector<Damaged> damaged = DamagedFiles();
  const std::vector<std::string> good = GoodFiles();
  // Size codes 15 and 2 give divisors 1 and 8, so state left at one scale is also tested against
  // the other.
  for (int sizeCode : {15, 2}) {
    std::vector<Rendered> fresh;
    for (const std::string& g : good) {
      DNGConvert once;
      // The reference for each good file comes from a converter used only once.
      fresh.push_back(Render(once, g, sizeCode));
      ASSERT_TRUE(fresh.back().result == 1 || fresh.back().result == -3) << g;
    }
    DNGConvert convert;
    // Two rounds, so every damaged file also follows a good file, and state left by a successful
    // render is covered as well as state left by a failure.
    for (size_t round = 0; round < 2; ++round)
      for (size_t i = 0; i < good.size(); ++i)
        for (const Damaged& d : damaged) {
          SCOPED_TRACE(d.path + " then " + good[i]);
          int32_t divisor = 0;
          EXPECT_EQ(convert.Open(d.path, sizeCode, 0, false, divisor), d.result);
          EXPECT_TRUE(Render(convert, good[i], sizeCode) == fresh[i]);
        }
  }
}

// The same for previews: a failed preview leaves the next file's preview and facts untouched.
TEST(DNGConvertDamaged, NextPreviewAsInAFreshConverter) {
  tav::RecordingMessageBoxes rec;
  const std::vector<Damaged> damaged = DamagedFiles();
  dng_fixture_spec spec = Small("Leica S2");
  spec.fPreviews[0].fKind = dng_fixture_preview::rgb;
  const std::string good = Write(spec, "good-preview.dng");
  // Gathers result, width, pixel bytes, model, orientation and cache key, so equality of the
  // tuples covers both the picture and the facts the converter keeps about it.
  auto preview = [](DNGConvert& c, const std::string& path) {
    TJPEGImage image;
    const int32_t result = c.OpenDNGForPreview(path, image);
    std::vector<uint8_t> bytes;
    if (!image.Empty()) {
      const TBitmap b = image.ToBitmap();
      for (int y = 0; y < b.Height(); ++y) bytes.insert(bytes.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    }
    return std::make_tuple(result, image.Empty() ? 0 : image.Width(), bytes, c.UniqueModel, c.PreviewOrientation, c.CacheKey);
  };
  DNGConvert once;
  const auto expected = preview(once, good);
  ASSERT_EQ(std::get<0>(expected), 1);
  ASSERT_GT(std::get<1>(expected), 0);
  DNGConvert convert;
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.path);
    TJPEGImage image;
    // The damaged preview's result is ignored; only the next good preview has to match the
    // reference.
    convert.OpenDNGForPreview(d.path, image);
    EXPECT_TRUE(preview(convert, good) == expected);
    int32_t divisor = 0;
    // A failed full Open before the good preview checks that render failures do not leak into the
    // preview path either.
    convert.Open(d.path, 15, 0, false, divisor);
    EXPECT_TRUE(preview(convert, good) == expected);
  }
}

// Raw images larger than their file can hold end as damaged files do ("Oops", 0), before the
// image is allocated; the same best-case tiles at a size they can hold render.
TEST(DNGConvertDamaged, OversizedRawImagesEndAsDamagedFiles) {
  const std::string dir = tavtest::MakeTempDir("convert-oversized");
  for (const tavtest::oversized_case& c : tavtest::OversizedCases()) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same path, replacing the previous case's file.
    const std::string path = tavtest::WriteOversizedDNG(c.raw, "LEICA M10", dir + "/oversized.dng");
    tav::RecordingMessageBoxes rec;
    DNGConvert convert;
    int32_t divisor = 0;
    // Refused sizes return 0 with one "Oops" box; sizes the file can hold return 1 with no box.
    EXPECT_EQ(convert.Open(path, 15, 0, false, divisor), c.refused ? 0 : 1);
    const auto entries = rec.Entries();
    ASSERT_EQ(entries.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(entries[0].title, "Oops");
    }
  }
}

}  // namespace
