// The dngtool subcommands of the metadata layer: their output lines are an interface.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "tests/common/testdata.h"

namespace {

// Runs dngtool from the test binary directory through the shell with stderr discarded, and returns
// everything it wrote to stdout. If popen fails it returns an empty string and leaves *status
// untouched. Otherwise *status gets the exit code, or -1 when the child did not exit normally, for
// example when a signal killed it.
std::string Dngtool(const std::string& args, int* status = nullptr) {
  const std::string cmd = tavtest::BinDir() + "/dngtool " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child and returns a raw wait status, which must be decoded with
  // WIFEXITED/WEXITSTATUS before comparing exit codes.
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Each header fact is one "key: value" line in a fixed order, and the tests compare the whole
// output byte for byte. A file that cannot be opened must give a nonzero exit.
TEST(DngtoolMetadata, IccPrintsOneLinePerFact) {
  TAV_REQUIRE_SAMPLE("icc/srgb-icc-profiles-free.icc");
  TAV_REQUIRE_SAMPLE("icc/japancolor2001coated-cmyk-output.icc");
  int status = -1;
  EXPECT_EQ(Dngtool("icc " + tavtest::TestDataPath("icc/srgb-icc-profiles-free.icc"), &status),
            "class: mntr\ncolorspace: RGB\npcs: XYZ\nversion: 2.3.0\ndescription: sRGB\ntags: 12\ntags-read: 12\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Dngtool("icc " + tavtest::TestDataPath("icc/japancolor2001coated-cmyk-output.icc"), &status),
            "class: prtr\ncolorspace: CMYK\npcs: Lab\nversion: 2.1.0\ndescription: Japan Color 2001 Coated\ntags: "
            "10\ntags-read: 10\n");
  EXPECT_EQ(status, 0);
  Dngtool("icc /nonexistent.icc", &status);
  EXPECT_NE(status, 0);
}

// The header's tag count next to the entries the file really holds: a count that promises
// more than the bytes after the header shows as a shorter table.
TEST(DngtoolMetadata, IccTagsReadBesideTheHeaderCount) {
  const std::string dir = tavtest::MakeTempDir("icc-tags");
  // Writes a bare 128-byte header: bytes 12..23 hold the class, colour space and PCS codes, and
  // bytes 8..9 give version 2.1.0. After it come the big-endian tag count, then `entries` 12-byte
  // entries ("desc" plus eight 0x01 bytes), then extraBytes zeros.
  auto profile = [&](const std::string& name, uint32_t count, uint32_t entries, uint32_t extraBytes) {
    std::string bytes(128, '\0');
    const char fields[] = "mntrRGB XYZ ";
    bytes.replace(12, 12, fields, 12);
    bytes[8] = 2;
    bytes[9] = 0x10;
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<char>(count >> (8 * i)));
    for (uint32_t e = 0; e < entries; ++e) bytes += std::string("desc") + std::string(8, '\x01');
    bytes += std::string(extraBytes, '\0');
    const std::string path = dir + "/" + name + ".icc";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  };
  struct Case {
    std::string name;
    uint32_t count, entries, extraBytes;
    const char* lines;  // the last two lines
  } cases[] = {
      {"complete", 3, 3, 0, "tags: 3\ntags-read: 3\n"},
      {"hostile", 0x7FFFFFFF, 5, 11, "tags: 2147483647\ntags-read: 5\n"},
      {"one-short", 4, 3, 0, "tags: 4\ntags-read: 3\n"},
      {"none", 0, 2, 0, "tags: 0\ntags-read: 0\n"},
      {"negative", 0xFFFFFFFF, 2, 0, "tags: -1\ntags-read: 0\n"},
  };
  for (const auto& c : cases) {
    // The colour system refuses these bare headers, after the lines are printed.
    int status = -1;
    const std::string out = Dngtool("icc " + profile(c.name, c.count, c.entries, c.extraBytes), &status);
    // Exit status 1 means the profile was rejected after the header lines were already written.
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(out, std::string("class: mntr\ncolorspace: RGB\npcs: XYZ\nversion: 2.1.0\ndescription: \n") + c.lines)
        << c.name;
  }
}

TEST(DngtoolMetadata, OrientationOfRealJpegs) {
  // The tool prints the EXIF orientation value alone. A PNG carrying none prints 0.
  const std::pair<const char*, const char*> cases[] = {{"images/orientation-3-landscape.jpg", "3\n"},
                                                       {"images/orientation-6-landscape.jpg", "6\n"},
                                                       {"images/orientation-8-portrait.jpg", "8\n"},
                                                       {"images/sample.png", "0\n"}};
  for (auto [file, expected] : cases) {
    TAV_REQUIRE_SAMPLE(file);
    EXPECT_EQ(Dngtool("orientation " + tavtest::TestDataPath(file)), expected) << file;
  }
}

TEST(DngtoolMetadata, ProofConvertsAPicture) {
  TAV_REQUIRE_SAMPLE("images/sample.png");
  TAV_REQUIRE_SAMPLE("icc/srgb-colord.icc");
  TAV_REQUIRE_SAMPLE("icc/adobergb1998-colord.icc");
  const std::string dir = tavtest::MakeTempDir("proof-tool");
  // A picture with saturated red next to the sample's own pixels.
  QImage in(tavtest::TestDataPath("images/sample.png").c_str());
  ASSERT_FALSE(in.isNull());
  in = in.convertToFormat(QImage::Format_RGB888);
  // Overwrites the top-left 4x4 block with pure red, so that pixel (1,1) is a known saturated
  // colour.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) in.setPixel(x, y, qRgb(255, 0, 0));
  const std::string src = dir + "/in.png";
  ASSERT_TRUE(in.save(src.c_str()));
  int status = -1;
  // The arguments are source, profile, transform type and output path. Going from sRGB to sRGB
  // must keep red within 1, checked on every 7th row and 5th column.
  Dngtool("proof " + src + " " + tavtest::TestDataPath("icc/srgb-colord.icc") + " 1 " + dir + "/same.png", &status);
  ASSERT_EQ(status, 0);
  const QImage same = QImage((dir + "/same.png").c_str()).convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(same.size(), in.size());
  for (int y = 0; y < in.height(); y += 7)
    for (int x = 0; x < in.width(); x += 5) EXPECT_NEAR(qRed(same.pixel(x, y)), qRed(in.pixel(x, y)), 1);
  // With Adobe RGB as the destination, sRGB red (255,0,0) lands near 219.
  Dngtool("proof " + src + " " + tavtest::TestDataPath("icc/adobergb1998-colord.icc") + " 0 " + dir + "/wide.png", &status);
  ASSERT_EQ(status, 0);
  const QImage wide((dir + "/wide.png").c_str());
  EXPECT_NEAR(qRed(wide.pixel(1, 1)), 219, 4);
  // Type 4 lies outside 0..3 and gives exit 2. A grey profile gives no RGB transform and exits 1.
  Dngtool("proof " + src + " " + tavtest::TestDataPath("icc/srgb-colord.icc") + " 4 " + dir + "/x.png", &status);
  EXPECT_EQ(status, 2);
  Dngtool("proof " + src + " " + tavtest::TestDataPath("icc/gray-icc-profiles-free.icc") + " 0 " + dir + "/g.png", &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
