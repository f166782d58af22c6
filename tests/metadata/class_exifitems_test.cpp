/*
 * Exercises ExifItems: its table of 265 rows and their tag paths, the orientation read from JPEG
 * (kind 0) and TIFF (kind 1) files, real, synthetic and damaged, and the name=value lines
 * LookAtProperties builds, which for kind 2 come from a callback instead. Synthetic files are EXIF
 * blocks built by TiffBlockBuilder, either wrapped by MakeJpeg or written as TIFFs. Where exiftool
 * is installed, its answer serves as a second check.
 */
#include "metadata/class_exifitems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "tests/common/testdata.h"
#include "tests/metadata/exif_fixture.h"

namespace {

using tavtest::TiffBlockBuilder;

// Runs exiftool with numeric values (-n) and bare output (-s3) and returns its first line, at most
// 255 characters, with line ends stripped. When the tool cannot run or prints nothing, the result
// is empty, which callers read as no oracle.
std::string Exiftool(const std::string& tag, const std::string& path) {
  const std::string cmd = "exiftool -n -s3 -" + tag + " '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[256] = {};
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ExifItems, TableRowsAndIrregularPaths) {
  ExifItems items;
  items.Initialize();
  items.Initialize();  // a second call replaces the rows
  const auto& rows = items.Items();
  // The counts checked below, 259 rows of group 1 and 6 of group 13, add up to this total, so
  // every row is in one of the two groups.
  ASSERT_EQ(rows.size(), 265u);
  EXPECT_EQ(rows.front()->Name, "ActiveArea");
  EXPECT_EQ(rows.front()->Path, "/{ushort=50829}");
  EXPECT_EQ(rows.back()->Name, "VResolutionUnit");
  int group1 = 0, group13 = 0;
  // A regular path is a slash and one decimal tag; MakerNote (no slash) and LensDistortInfo (a hex
  // tag) are the rows excused from both this form and the image-resource form.
  const std::regex tagPath(R"(/\{ushort=[0-9]+\})");
  for (size_t i = 0; i < rows.size(); ++i) {
    const ExifItem& r = *rows[i];
    EXPECT_EQ(r.ValueType, 30);
    if (r.Group == 1) ++group1;
    if (r.Group == 13) {
      ++group13;
      EXPECT_EQ(r.Path, "/irb/8bimResInfo/" + r.Name);
      // Six such rows, all at index 259 or above out of 265, must fill exactly the last six
      // places.
      EXPECT_GE(i, 259u);
    } else if (r.Name != "MakerNote" && r.Name != "LensDistortInfo") {
      EXPECT_TRUE(std::regex_match(r.Path, tagPath)) << r.Name << " " << r.Path;
    }
  }
  EXPECT_EQ(group1, 259);
  EXPECT_EQ(group13, 6);
  // Linear search by name that returns null when the name is absent, so each lookup below is
  // asserted before it is dereferenced.
  auto row = [&](const std::string& name) -> const ExifItem* {
    for (const auto& r : rows)
      if (r->Name == name) return r.get();
    return nullptr;
  };
  // Paths that break the pattern: SubjectArea and SubjectLocation share tag 37396, and
  // GPSVersionID is tag 0 with no GPS directory in its path.
  struct {
    const char* name;
    const char* path;
  } irregular[] = {{"MakerNote", "{ushort=37500}"},    {"SubjectArea", "/{ushort=37396}"},
                   {"SubjectLocation", "/{ushort=37396}"}, {"LensDistortInfo", "/{ushort=0x7982}"},
                   {"GPSVersionID", "/{ushort=0}"},     {"Orientation", "/{ushort=274}"},
                   {"Make", "/{ushort=271}"},           {"XMLPacket", "/{ushort=700}"}};
  for (const auto& c : irregular) {
    ASSERT_TRUE(row(c.name)) << c.name;
    EXPECT_EQ(row(c.name)->Path, c.path) << c.name;
  }
  // LensDistortInfo and GPSVersionID close the group-1 rows, in that order, just ahead of the six
  // image-resource rows.
  EXPECT_EQ(rows[257]->Name, "LensDistortInfo");
  EXPECT_EQ(rows[258]->Name, "GPSVersionID");
  // The table's own order, reversed neighbours included.
  EXPECT_EQ(rows[1]->Name, "ApertureValue");
  EXPECT_EQ(rows[2]->Name, "AnalogBalance");

  // GetNames hands out a reference to one list owned by items, so a second call yields the same
  // object, holding the names in row order.
  const TStringList& names = items.GetNames();
  ASSERT_EQ(names.Count(), 265);
  EXPECT_EQ(&items.GetNames(), &names);
  EXPECT_EQ(names.Count(), 265);
  for (int i = 0; i < names.Count(); ++i) EXPECT_EQ(names[i], rows[i]->Name);
  // Clearing the rows leaves that list at 265, so it is kept apart from the rows rather than
  // rebuilt from them on each call.
  items.ClearVec();
  EXPECT_TRUE(items.Items().empty());
  EXPECT_EQ(names.Count(), 265);  // the list is untouched
}

// The f-number is 2 to the power v/2, the APEX aperture relation: 5 gives 2^2.5, about 5.65685,
// and -2 gives 0.5.
TEST(ExifItems, ApproximateValueToFStop) {
  const std::pair<double, double> cases[] = {{0, 1.0}, {1, 1.41421}, {4, 4.0}, {5, 5.65685}, {6, 8.0}, {-2, 0.5}};
  for (auto [v, f] : cases) EXPECT_NEAR(ApproximateValueToFStop(v), f, 1e-4) << v;
}

TEST(ExifItems, OrientationOfRealFiles) {
  const char* files[] = {"images/orientation-3-landscape.jpg", "images/orientation-6-landscape.jpg",
                         "images/orientation-8-portrait.jpg", "images/exiftool-ricoh-exif.jpg",
                         "images/sample-le.tif", "images/sample-be.tif", "images/multipage-rgb.tif"};
  const int expected[] = {3, 6, 8, 1, 1, 1, 1};
  ExifItems items;
  for (size_t i = 0; i < std::size(files); ++i) {
    TAV_REQUIRE_SAMPLE(files[i]);
    const std::string path = tavtest::TestDataPath(files[i]);
    // A path ending in .tif is asked as kind 1; every other path is asked as kind 0, the JPEG
    // kind.
    const int kind = path.size() > 4 && path.substr(path.size() - 4) == ".tif" ? 1 : 0;
    EXPECT_EQ(items.GetOrientation(kind, path), expected[i]) << files[i];
    const std::string oracle = Exiftool("Orientation", path);
    // The exiftool check runs only when the tool gave an answer.
    if (!oracle.empty()) {
      EXPECT_EQ(std::to_string(items.GetOrientation(kind, path)), oracle) << files[i];
    }
    // Only JPEG and TIFF kinds are answered; the file is not even opened for the others.
    for (int other : {2, 3, 7, -1}) EXPECT_EQ(items.GetOrientation(other, path), 0) << files[i];
  }
}

TEST(ExifItems, OrientationOfSyntheticFiles) {
  const std::string dir = tavtest::MakeTempDir("orient");
  ExifItems items;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
  };
  std::vector<Case> cases;
  // Each byte order, little-endian (ii) and big-endian (mm), gets a Make and an Orientation of 6,
  // stored as one SHORT (type 3) in the first directory.
  for (bool be : {false, true}) {
    TiffBlockBuilder b(be);
    b.AddAscii(TiffBlockBuilder::kIfd0, 271, "Maker");
    b.Add(TiffBlockBuilder::kIfd0, 274, 3, {6});
    cases.push_back({be ? "mm.jpg" : "ii.jpg", tavtest::MakeJpeg(b.Build(), "", {}), 6});
    // A TIFF file is the block itself.
    cases.push_back({be ? "mm.tif" : "ii.tif", b.Build(), 6});
  }
  TiffBlockBuilder noOrientation(false);
  noOrientation.AddAscii(TiffBlockBuilder::kIfd0, 271, "Maker");
  // EXIF without tag 274, and a JPEG with no EXIF at all, both give 0.
  cases.push_back({"none.jpg", tavtest::MakeJpeg(noOrientation.Build(), "", {}), 0});
  cases.push_back({"plain.jpg", tavtest::QtJpeg(8, 8, 80), 0});
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Orientation='8'/>"
      "</rdf:RDF></x:xmpmeta>";
  // With only XMP present, its tiff Orientation of 8 is still found.
  cases.push_back({"xmp.jpg", tavtest::MakeJpeg({}, xmp, {}), 8});
  // EXIF wins over XMP.
  TiffBlockBuilder three(true);
  three.Add(TiffBlockBuilder::kIfd0, 274, 3, {3});
  cases.push_back({"both.jpg", tavtest::MakeJpeg(three.Build(), xmp, {}), 3});
  // Bytes that are not a JPEG, and an empty file, give 0.
  cases.push_back({"text.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, 0});
  cases.push_back({"empty.jpg", {}, 0});
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    tavtest::WriteFile(path, c.bytes);
    EXPECT_EQ(items.GetOrientation(0, path), c.expected) << c.name;
  }
  // A missing file, an empty path and a folder all give 0 rather than failing.
  EXPECT_EQ(items.GetOrientation(0, dir + "/missing.jpg"), 0);
  EXPECT_EQ(items.GetOrientation(0, ""), 0);
  EXPECT_EQ(items.GetOrientation(0, dir), 0);  // a folder
}

// Cut and damaged copies of a real EXIF JPEG: an answer or 0, never a crash or a wrong value.
TEST(ExifItems, OrientationOfDamagedFiles) {
  TAV_REQUIRE_SAMPLE("images/orientation-6-landscape.jpg");
  const auto bytes = tavtest::ReadFile(tavtest::TestDataPath("images/orientation-6-landscape.jpg"));
  const std::string dir = tavtest::MakeTempDir("orient-bad");
  const std::string path = dir + "/x.jpg";
  ExifItems items;
  // Prefixes cut every 7 bytes, up to 2000: each must give 0 or the true 6, never any other value.
  for (size_t len = 0; len < 2000 && len < bytes.size(); len += 7) {
    tavtest::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len)));
    const int o = items.GetOrientation(0, path);
    EXPECT_TRUE(o == 0 || o == 6) << len;
  }
  // Each byte from offset 2 to 399 is flipped by XOR 0xA5 in turn, leaving the first two bytes
  // intact; only a return is required here, since any value may result.
  for (size_t at = 2; at < 400 && at < bytes.size(); ++at) {
    auto bad = bytes;
    bad[at] ^= 0xA5;
    tavtest::WriteFile(path, bad);
    (void)items.GetOrientation(0, path);
  }
}

TEST(ExifItems, LookAtPropertiesLines) {
  TAV_REQUIRE_SAMPLE("images/exiftool-ricoh-exif.jpg");
  const std::string ricoh = tavtest::TestDataPath("images/exiftool-ricoh-exif.jpg");
  ExifItems items;
  items.Initialize();
  // Kinds 3 and -1 get an empty list.
  EXPECT_EQ(items.LookAtProperties(3, ricoh, nullptr).Count(), 0);
  EXPECT_EQ(items.LookAtProperties(-1, ricoh, nullptr).Count(), 0);

  // One line per table row, in row order, each starting with the row's name and an equals sign;
  // Values picks the text after it for a named row.
  const TStringList& lines = items.LookAtProperties(0, ricoh, nullptr);
  ASSERT_EQ(lines.Count(), 265);
  for (int i = 0; i < lines.Count(); ++i)
    EXPECT_EQ(lines[i].rfind(items.Items()[i]->Name + "=", 0), 0u) << lines[i];
  EXPECT_EQ(lines.Values("Make"), Exiftool("Make", ricoh));
  EXPECT_EQ(lines.Values("Model"), Exiftool("Model", ricoh));
  EXPECT_EQ(lines.Values("Orientation"), "1");
  EXPECT_EQ(lines.Values("ActiveArea"), "");  // a DNG tag that a JPEG does not have
  EXPECT_EQ(lines.Values("ExifVersion"), Exiftool("ExifVersion", ricoh));

  // A TIFF's own directory.
  TAV_REQUIRE_SAMPLE("images/sample-be.tif");
  const std::string tif = tavtest::TestDataPath("images/sample-be.tif");
  const TStringList& t = items.LookAtProperties(1, tif, nullptr);
  ASSERT_EQ(t.Count(), 265);
  EXPECT_EQ(t.Values("ImageWidth"), Exiftool("ImageWidth", tif));
  // The table's ImageLength row is the tag that exiftool names ImageHeight.
  EXPECT_EQ(t.Values("ImageLength"), Exiftool("ImageHeight", tif));

  // Not an image: an empty list.
  const std::string dir = tavtest::MakeTempDir("props");
  // A file that is not an image yields no lines at all, not 265 empty rows.
  tavtest::WriteFile(dir + "/a.jpg", {'a', 'b', 'c'});
  EXPECT_EQ(items.LookAtProperties(0, dir + "/a.jpg", nullptr).Count(), 0);
}

TEST(ExifItems, LookAtPropertiesValuesAndXmp) {
  TiffBlockBuilder b(true);
  b.AddAscii(TiffBlockBuilder::kIfd0, 271, "Maker");
  // Type 5 is an unsigned and type 10 a signed rational, both shown as numerator/denominator; the
  // two SHORTs that follow are shown joined by a space.
  b.AddRational(TiffBlockBuilder::kExif, 33434, 5, {{1, 250}});
  b.AddRational(TiffBlockBuilder::kExif, 37380, 10, {{-2, 3}});
  b.Add(TiffBlockBuilder::kExif, 34855, 3, {100, 200});
  // Type 7 undefined bytes show only their count, as "(6 bytes)".
  b.AddBytes(TiffBlockBuilder::kExif, 37500, 7, 6, {1, 2, 3, 4, 5, 6});
  b.Add(TiffBlockBuilder::kGps, 0, 1, {2, 3, 0, 0});
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:e='http://ns.adobe.com/exif/1.0/' e:BodySerialNumber='123'"
      " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreatorTool='Tool'"
      " xmlns:p='http://ns.adobe.com/photoshop/1.0/' p:HResolution='300'/>"
      "</rdf:RDF></x:xmpmeta>";
  const std::string dir = tavtest::MakeTempDir("props-syn");
  tavtest::WriteFile(dir + "/s.jpg", tavtest::MakeJpeg(b.Build(), xmp, {}));
  ExifItems items;
  items.Initialize();
  const TStringList& l = items.LookAtProperties(0, dir + "/s.jpg", nullptr);
  ASSERT_EQ(l.Count(), 265);
  EXPECT_EQ(l.Values("Make"), "Maker");
  EXPECT_EQ(l.Values("ExposureTime"), "1/250");
  EXPECT_EQ(l.Values("ExposureBiasValue"), "-2/3");
  EXPECT_EQ(l.Values("ISOSpeedRatings"), "100 200");
  EXPECT_EQ(l.Values("MakerNote"), "(6 bytes)");
  // The XMP copy under another prefix in the packet; the image-resource row from photoshop:.
  EXPECT_EQ(l.Values("BodySerialNumber"), "123");
  EXPECT_EQ(l.Values("HResolution"), "300");
  // Rows without a value of their own stay empty: neither the maker note nor CreatorTool
  // stands in for them.
  EXPECT_EQ(l.Values("Artist"), "");
  EXPECT_EQ(l.Values("LensModel"), "");
  // GPSVersionID's path is tag 0 of the directories it is asked in, not of the GPS one.
  EXPECT_EQ(l.Values("GPSVersionID"), "");
}

TEST(ExifItems, LookAtPropertiesOfADngTakesTheConverterLines) {
  TStringList converter;
  converter.Add("Make=Leica");
  converter.Add("Model=M10");
  std::string asked;
  ExifItems items;
  items.Initialize();
  // For kind 2 the callback is asked with the path, and its list is returned as is: two lines
  // rather than one per row. With no callback the list is empty.
  const TStringList& l = items.LookAtProperties(2, "/some/file.dng", [&](const std::string& path) -> const TStringList& {
    asked = path;
    return converter;
  });
  EXPECT_EQ(asked, "/some/file.dng");
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l[0], "Make=Leica");
  EXPECT_EQ(l[1], "Model=M10");
  EXPECT_EQ(items.LookAtProperties(2, "/x.dng", nullptr).Count(), 0);
}

}  // namespace
