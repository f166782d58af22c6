#include "metadata/query/metadata_query_reader.h"

#include <gtest/gtest.h>

#include "tests/metadata/exif_fixture.h"

namespace {

using tavtest::TiffBlockBuilder;
using tav::meta::MetadataQueryReader;
using tav::meta::QueryValue;

std::string Text(const MetadataQueryReader& r, const std::string& q) {
  QueryValue v;
  if (!r.GetMetadataByName(q, v)) return "<none>";
  return tav::meta::QueryValueText(v);
}

// Puts fields in all four directories: IFD0 holds an ASCII, a SHORT and a LONG, EXIF a rational
// and a SHORT, GPS four BYTEs, interop an ASCII. Build adds the links, so each sub-directory can
// be reached only through its parent.
std::vector<uint8_t> Block(bool be) {
  TiffBlockBuilder b(be);
  b.AddAscii(TiffBlockBuilder::kIfd0, 271, "Maker");
  b.Add(TiffBlockBuilder::kIfd0, 274, 3, {8});
  b.Add(TiffBlockBuilder::kIfd0, 0x7982, 4, {77});
  b.AddRational(TiffBlockBuilder::kExif, 33437, 5, {{28, 10}});
  b.Add(TiffBlockBuilder::kExif, 37383, 3, {5});
  b.Add(TiffBlockBuilder::kGps, 0, 1, {2, 3, 0, 0});
  b.AddAscii(TiffBlockBuilder::kInterop, 1, "R98");
  return b.Build();
}

// Which paths reach which directory, in a JPEG and in a TIFF, in both byte orders.
TEST(MetadataQueryReader, PathsOfJpegAndTiff) {
  // Both byte orders; failure messages carry MM or II to tell them apart.
  for (bool be : {false, true}) {
    const auto block = Block(be);
    // No XMP and an empty body give a minimal scan, so the EXIF APP1 is the only metadata in the
    // file.
    const auto jpeg = tavtest::MakeJpeg(block, "", {});
    auto j = MetadataQueryReader::CreateFromMemory(jpeg.data(), jpeg.size());
    // The bare block, starting at its byte-order mark, is opened as a TIFF.
    auto t = MetadataQueryReader::CreateFromMemory(block.data(), block.size());
    ASSERT_TRUE(j && t);
    EXPECT_TRUE(j->IsJpeg());
    EXPECT_FALSE(t->IsJpeg());
    // Tag 274 is stored as a SHORT yet is found by both {ushort=} and {uint=}, while {short=}
    // misses. 70000 and -1 lie outside the 16-bit tag range, and an empty number misses too. The
    // other misses cover a wrong directory, a missing slash, the JPEG prefix on a TIFF and the
    // reverse, and exif reached through gps or exif itself.
    struct {
      const char* jpegPath;
      const char* tiffPath;
      const char* value;
    } cases[] = {
        {"/app1/ifd/{ushort=271}", "/ifd/{ushort=271}", "Maker"},
        {"/app1/ifd/{uint=274}", "/ifd/{uint=274}", "8"},
        {"/app1/ifd/{ushort=0x7982}", "/ifd/{ushort=0x7982}", "77"},
        {"/app1/ifd/exif/{ushort=33437}", "/ifd/exif/{ushort=33437}", "28/10"},
        {"/app1/ifd/exif/{ushort=37383}", "/ifd/exif/{ushort=37383}", "5"},
        {"/app1/ifd/gps/{ushort=0}", "/ifd/gps/{ushort=0}", "2 3 0 0"},
        {"/app1/ifd/exif/interop/{ushort=1}", "/ifd/exif/interop/{ushort=1}", "R98"},
        // Not where the value lives, or no valid path at all.
        {"/app1/ifd/{ushort=33437}", "/ifd/{ushort=33437}", "<none>"},
        {"/app1/ifd/exif/{ushort=271}", "/ifd/exif/{ushort=271}", "<none>"},
        {"/app1/{ushort=271}", "/{ushort=271}", "<none>"},
        {"/app1{ushort=271}", "/ifd{ushort=271}", "<none>"},
        {"/ifd/{ushort=271}", "/app1/ifd/{ushort=271}", "<none>"},
        {"/app1/exif/{ushort=33437}", "/exif/{ushort=33437}", "<none>"},
        {"/app1/ifd/{ushort=70000}", "/ifd/{ushort=-1}", "<none>"},
        {"/app1/ifd/{ushort=}", "/ifd/{short=271}", "<none>"},
        {"", "ifd/{ushort=271}", "<none>"},
        {"/app1/ifd/exif/exif/{ushort=37383}", "/ifd/gps/exif/{ushort=37383}", "<none>"},
    };
    // Each pair is checked against the same expected text.
    for (const auto& c : cases) {
      EXPECT_EQ(Text(*j, c.jpegPath), c.value) << c.jpegPath << (be ? " MM" : " II");
      EXPECT_EQ(Text(*t, c.tiffPath), c.value) << c.tiffPath << (be ? " MM" : " II");
    }
  }
}

TEST(MetadataQueryReader, XmpPrefixesStandForNamespaces) {
  // The packet binds the EXIF namespace to the prefix ex and subject to dc, so its own prefixes
  // differ from the query's.
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:ex='http://ns.adobe.com/exif/1.0/' ex:FNumber='28/10'"
      " xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // An empty TIFF block gives a JPEG that carries only the XMP APP1.
  const auto jpeg = tavtest::MakeJpeg({}, xmp, {});
  auto j = MetadataQueryReader::CreateFromMemory(jpeg.data(), jpeg.size());
  ASSERT_TRUE(j);
  // The query prefix exif is matched by namespace URI, so it finds the packet's ex:FNumber.
  EXPECT_EQ(Text(*j, "/xmp/exif:FNumber"), "28/10");
  EXPECT_EQ(Text(*j, "/xmp/ex:FNumber"), "<none>");  // the packet's prefix is not a query prefix
  // Bag items are joined with "; ".
  EXPECT_EQ(Text(*j, "/xmp/dc:subject"), "one; two");
  EXPECT_EQ(Text(*j, "/xmp/FNumber"), "<none>");
  EXPECT_EQ(Text(*j, "/xmp/exif:"), "<none>");
  // No EXIF APP1 was written, so the IFD path misses.
  EXPECT_EQ(Text(*j, "/app1/ifd/{ushort=271}"), "<none>");

  // A TIFF carries its packet in tag 700.
  TiffBlockBuilder b(false);
  // The packet is stored as a raw BYTE field whose count is the packet length.
  b.AddBytes(TiffBlockBuilder::kIfd0, 700, 1, static_cast<uint32_t>(xmp.size()), {xmp.begin(), xmp.end()});
  const auto tiff = b.Build();
  auto t = MetadataQueryReader::CreateFromMemory(tiff.data(), tiff.size());
  ASSERT_TRUE(t);
  // In a TIFF the packet is reached under /ifd/xmp; the top-level /xmp path used for JPEG misses.
  EXPECT_EQ(Text(*t, "/ifd/xmp/exif:FNumber"), "28/10");
  EXPECT_EQ(Text(*t, "/xmp/exif:FNumber"), "<none>");

  // An unclosed packet: the reader is still created, but the query misses.
  const std::string broken = "<x:xmpmeta><rdf:RDF";
  const auto bad = tavtest::MakeJpeg({}, broken, {});
  auto k = MetadataQueryReader::CreateFromMemory(bad.data(), bad.size());
  ASSERT_TRUE(k);
  EXPECT_EQ(Text(*k, "/xmp/exif:FNumber"), "<none>");
}

// Counts, offsets and sizes that point outside the block are refused, not followed.
TEST(MetadataQueryReader, HostileDirectories) {
  // Assumes IFD0 sits right after the 8-byte header, so bytes 8 and 9 are its entry count and its
  // first 12-byte entry starts at byte 10.
  auto block = Block(false);
  // Entry count far beyond the block.
  auto big = block;
  // An entry count of 0xFFFF in either byte order needs 65535 × 12 bytes, far past the block, so
  // the whole directory is refused and even tag 271 misses.
  big[8] = 0xFF;
  big[9] = 0xFF;
  auto r1 = MetadataQueryReader::CreateFromMemory(big.data(), big.size());
  ASSERT_TRUE(r1);
  EXPECT_EQ(Text(*r1, "/ifd/{ushort=271}"), "<none>");
  // An out-of-line value whose offset lies past the end; the next entries still read.
  auto far = block;
  // In little-endian order, bytes 8 and 9 of the first entry are the low half of its value offset.
  // "Maker" is five bytes, too long for the 4-byte field, so its value is read at an offset of at
  // least 0xFFF0.
  far[10 + 8] = 0xF0;
  far[10 + 9] = 0xFF;
  auto r2 = MetadataQueryReader::CreateFromMemory(far.data(), far.size());
  EXPECT_EQ(Text(*r2, "/ifd/{ushort=271}"), "<none>");
  // Only the bad entry is dropped; the entry after it still reads.
  EXPECT_EQ(Text(*r2, "/ifd/{ushort=274}"), "8");
  // The EXIF link pointing at IFD0 itself: no loop, just IFD0's entries.
  TiffBlockBuilder self(false);
  // A LONG of 8 in tag 34665 is the offset of IFD0 itself.
  self.Add(TiffBlockBuilder::kIfd0, 34665, 4, {8});
  const auto loop = self.Build();
  auto r3 = MetadataQueryReader::CreateFromMemory(loop.data(), loop.size());
  // The EXIF step lands on IFD0, so IFD0's own 34665 entry is found with its value 8.
  EXPECT_EQ(Text(*r3, "/ifd/exif/{ushort=34665}"), "8");
  // A second step back into the same directory is refused.
  EXPECT_EQ(Text(*r3, "/ifd/exif/exif/{ushort=34665}"), "<none>");
  // Every truncation of a JPEG with EXIF and of the TIFF block.
  const auto jpeg = tavtest::MakeJpeg(block, "", {});
  // Every prefix length from 0 to 40 bytes past the block is tried on the JPEG and on the block.
  // Results are not compared: the loop checks only that opening and querying cut data return.
  for (size_t len = 0; len <= block.size() + 40; ++len) {
    if (len <= jpeg.size()) {
      auto r = MetadataQueryReader::CreateFromMemory(jpeg.data(), len);
      if (r) (void)Text(*r, "/app1/ifd/exif/interop/{ushort=1}");
    }
    if (len <= block.size()) {
      auto r = MetadataQueryReader::CreateFromMemory(block.data(), len);
      if (r) (void)Text(*r, "/ifd/exif/interop/{ushort=1}");
    }
  }
  // Seven bytes cannot hold the 8-byte TIFF header, so no reader is made.
  EXPECT_FALSE(MetadataQueryReader::CreateFromMemory(block.data(), 7));
  EXPECT_FALSE(MetadataQueryReader::CreateFromFilename("/nonexistent/file.jpg"));
}

}  // namespace
