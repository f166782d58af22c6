#include "metadata/class_iccprofile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

#include "tests/common/testdata.h"
#include "tests/metadata/exif_fixture.h"

namespace {

using tavtest::ReadFile;
using tavtest::WriteFile;

uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

std::string Sig(uint32_t s) {
  std::string t;
  for (int i = 3; i >= 0; --i) t.push_back(static_cast<char>((s >> (8 * i)) & 0xFF));
  return t;
}

// The tag table as argyll's iccdump prints it ("sig 'xxxx'", "offset N", "size N" per tag),
// plus the header size; empty when iccdump is missing or refuses the profile (it reads no v4).
struct DumpedTag {
  std::string sig;
  uint32_t offset, size;
};
bool IccDump(const std::string& path, uint32_t& size, std::vector<DumpedTag>& tags) {
  const std::string cmd = "iccdump -v1 '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return false;
  std::istringstream in(out);
  std::string line;
  bool haveSize = false;
  while (std::getline(in, line)) {
    unsigned v = 0;
    char s[5] = {};
    if (sscanf(line.c_str(), " size = %u bytes", &v) == 1) {
      size = v;
      haveSize = true;
    } else if (sscanf(line.c_str(), " sig '%4c'", s) == 1) {
      tags.push_back({s, 0, 0});
    } else if (!tags.empty() && sscanf(line.c_str(), " offset %u", &v) == 1) {
      tags.back().offset = v;
    } else if (!tags.empty() && sscanf(line.c_str(), " size %u", &v) == 1) {
      tags.back().size = v;
    }
  }
  return haveSize && !tags.empty();
}

struct ProfileCase {
  const char* file;
  const char* deviceClass;
  const char* colourSpace;
  const char* pcs;
  int major, minor;  // minor as the nibble of byte 9
  const char* description;
};

// Facts of the real profiles as their publishers state them.
const ProfileCase kProfiles[] = {
    {"icc/srgb-icc-profiles-free.icc", "mntr", "RGB ", "XYZ ", 2, 3, "sRGB"},
    {"icc/compatible-with-adobergb1998.icc", "mntr", "RGB ", "XYZ ", 2, 2, "Compatible with Adobe RGB (1998)"},
    {"icc/gray-icc-profiles-free.icc", "mntr", "GRAY", "XYZ ", 2, 3, "Gray"},
    {"icc/srgb-colord.icc", "mntr", "RGB ", "XYZ ", 4, 4, "sRGB"},
    {"icc/adobergb1998-colord.icc", "mntr", "RGB ", "XYZ ", 4, 4, nullptr},
    {"icc/prophotorgb-colord.icc", "mntr", "RGB ", "XYZ ", 4, 4, "ProPhoto RGB"},
    {"icc/gamma6500k-display-colord.icc", "mntr", "RGB ", "XYZ ", 4, 4, "D65"},
    {"icc/exiftool-ICC_Profile.icc", "mntr", "RGB ", "XYZ ", 2, 2, "Nikon Adobe RGB 4.0.0.3000"},
    {"icc/japancolor2001coated-cmyk-output.icc", "prtr", "CMYK", "Lab ", 2, 1, "Japan Color 2001 Coated"},
};

class RealProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(RealProfiles, HeaderAndTagTableMatchIndependentReadings) {
  const ProfileCase& c = GetParam();
  TAV_REQUIRE_SAMPLE(c.file);
  const std::string path = tavtest::TestDataPath(c.file);
  ICCProfile p;
  p.LoadFromFile(path);
  ASSERT_EQ(p.Path(), path);
  EXPECT_EQ(Sig(p.DeviceClass()), c.deviceClass);
  EXPECT_EQ(Sig(p.ColourSpace()), c.colourSpace);
  EXPECT_EQ(Sig(p.ConnectionSpace()), c.pcs);
  EXPECT_EQ(p.VersionMajor(), c.major);
  EXPECT_EQ(p.VersionMinor() >> 4, c.minor);
  ASSERT_TRUE(p.Handle()) << "the colour system refused a valid profile";
  if (c.description) {
    EXPECT_EQ(tav::colour::GetProfileDescription(p.Handle()), c.description);
  }
  // The colour system's own reading of the header agrees with ours.
  EXPECT_EQ(p.ColourSystemHeader().deviceClass, p.DeviceClass());
  EXPECT_EQ(p.ColourSystemHeader().colourSpace, p.ColourSpace());

  // Byte offsets straight from the file, without the class's reader.
  const std::vector<uint8_t> b = ReadFile(path);
  ASSERT_GE(b.size(), 132u);
  EXPECT_EQ(p.Size(), At32(b, 0));
  EXPECT_EQ(p.Size(), b.size());
  EXPECT_EQ(p.CMM(), At32(b, 4));
  EXPECT_EQ(p.Platform(), At32(b, 40));
  EXPECT_EQ(p.Flags(), At32(b, 44));
  EXPECT_EQ(p.Manufacturer(), At32(b, 48));
  EXPECT_EQ(p.Model(), At32(b, 52));
  EXPECT_EQ(p.Attributes(), At32(b, 60));
  EXPECT_EQ(p.RenderingIntent(), At32(b, 64));
  EXPECT_EQ(p.Creator(), At32(b, 80));
  const int32_t count = static_cast<int32_t>(At32(b, 128));
  EXPECT_EQ(p.TagCount(), count);
  ASSERT_EQ(p.Tags().size(), static_cast<size_t>(count));
  ASSERT_EQ(p.TagNames().Count(), count);
  for (int i = 0; i < count; ++i) {
    const size_t at = 132 + 12 * static_cast<size_t>(i);
    EXPECT_EQ(p.Tags()[i].Signature, At32(b, at));
    EXPECT_EQ(p.Tags()[i].Offset, At32(b, at + 4));
    EXPECT_EQ(p.Tags()[i].Size, At32(b, at + 8));
    EXPECT_EQ(p.TagNames()[i], Sig(At32(b, at)).substr(0, p.TagNames()[i].size()));
    EXPECT_LE(uint64_t(p.Tags()[i].Offset) + p.Tags()[i].Size, b.size());
  }

  // argyll's reading of the version 2 profiles.
  uint32_t dumpedSize = 0;
  std::vector<DumpedTag> dumped;
  if (c.major == 2 && std::system("command -v iccdump >/dev/null 2>&1") == 0) {
    ASSERT_TRUE(IccDump(path, dumpedSize, dumped)) << "iccdump could not read " << path;
    EXPECT_EQ(p.Size(), dumpedSize);
    ASSERT_EQ(dumped.size(), p.Tags().size());
    for (size_t i = 0; i < dumped.size(); ++i) {
      EXPECT_EQ(Sig(p.Tags()[i].Signature), dumped[i].sig) << i;
      EXPECT_EQ(p.Tags()[i].Offset, dumped[i].offset) << i;
      EXPECT_EQ(p.Tags()[i].Size, dumped[i].size) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Icc, RealProfiles, ::testing::ValuesIn(kProfiles));

TEST(ICCProfile, SignatureText) {
  EXPECT_EQ(ICCProfile::MakeStringFromSignature(0x6D6E7472), "mntr");
  EXPECT_EQ(ICCProfile::MakeStringFromSignature(0x52474220), "RGB ");
  EXPECT_EQ(ICCProfile::MakeStringFromSignature(0x00414243), "");
  EXPECT_EQ(ICCProfile::MakeStringFromSignature(0x41420043), "AB");
  EXPECT_EQ(ICCProfile::MakeStringFromSignature(static_cast<int32_t>(0xE9414243)), "\xE9" "ABC");
}

// Only the four exact spellings of the extension are parsed; the bytes are opened regardless.
TEST(ICCProfile, ExtensionDecidesWhetherTheHeaderIsParsed) {
  TAV_REQUIRE_SAMPLE("icc/srgb-icc-profiles-free.icc");
  const auto bytes = ReadFile(tavtest::TestDataPath("icc/srgb-icc-profiles-free.icc"));
  const std::string dir = tavtest::MakeTempDir("icc-ext");
  struct {
    const char* name;
    bool parsed;
  } cases[] = {{"a.icc", true}, {"a.icm", true}, {"a.ICC", true}, {"a.ICM", true},
               {"a.Icm", false}, {"a.iCC", false}, {"a.txt", false}, {"icc", true}};
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    WriteFile(path, bytes);
    ICCProfile p;
    p.Open(path);
    EXPECT_EQ(p.Path(), path);
    EXPECT_EQ(p.DeviceClass() == ICCProfile::kMonitorClass, c.parsed) << c.name;
    EXPECT_EQ(p.TagNames().Empty(), !c.parsed) << c.name;
    EXPECT_TRUE(p.Handle()) << c.name;
  }
}

TEST(ICCProfile, MissingFileLeavesTheObjectEmpty) {
  ICCProfile p;
  p.LoadFromFile(tavtest::MakeTempDir("icc-missing") + "/none.icc");
  EXPECT_EQ(p.Path(), "");
  EXPECT_EQ(p.DeviceClass(), 0u);
  EXPECT_FALSE(p.Handle());
  EXPECT_TRUE(p.TagNames().Empty());
}

TEST(ICCProfile, ZeroTagsAndTooLargeTagCounts) {
  TAV_REQUIRE_SAMPLE("icc/srgb-icc-profiles-free.icc");
  auto bytes = ReadFile(tavtest::TestDataPath("icc/srgb-icc-profiles-free.icc"));
  const std::string dir = tavtest::MakeTempDir("icc-count");
  const uint32_t realCount = At32(bytes, 128);

  auto zero = bytes;
  zero[128] = zero[129] = zero[130] = zero[131] = 0;
  WriteFile(dir + "/zero.icc", zero);
  ICCProfile p0;
  p0.Open(dir + "/zero.icc");
  EXPECT_EQ(p0.TagCount(), 0);
  EXPECT_TRUE(p0.TagNames().Empty());

  // A count far beyond the file is cut to the 12-byte records that the bytes still hold.
  auto huge = bytes;
  huge[128] = 0x0F;
  huge[129] = huge[130] = huge[131] = 0xFF;
  WriteFile(dir + "/huge.icc", huge);
  ICCProfile p1;
  p1.Open(dir + "/huge.icc");
  EXPECT_EQ(p1.Tags().size(), (bytes.size() - 132) / 12);
  EXPECT_EQ(p1.Tags()[0].Signature, At32(bytes, 132));

  // A negative count reads no entries.
  auto negative = bytes;
  negative[128] = 0x80;
  WriteFile(dir + "/negative.icc", negative);
  ICCProfile p2;
  p2.Open(dir + "/negative.icc");
  EXPECT_TRUE(p2.Tags().empty());

  // Reloading replaces the table.
  ICCProfile p3;
  p3.Open(tavtest::TestDataPath("icc/srgb-icc-profiles-free.icc"));
  p3.Open(tavtest::TestDataPath("icc/srgb-icc-profiles-free.icc"));
  EXPECT_EQ(p3.Tags().size(), realCount);
}

// Files that are no profile, cut-off profiles and damaged bytes: never a crash, and a handle
// only for what the colour system accepts.
TEST(ICCProfile, DamagedAndForeignFiles) {
  TAV_REQUIRE_SAMPLE("icc/srgb-colord.icc");
  const auto bytes = ReadFile(tavtest::TestDataPath("icc/srgb-colord.icc"));
  const std::string dir = tavtest::MakeTempDir("icc-bad");

  WriteFile(dir + "/text.icc", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  ICCProfile text;
  text.Open(dir + "/text.icc");
  EXPECT_EQ(text.Path(), dir + "/text.icc");
  EXPECT_FALSE(text.Handle());
  EXPECT_EQ(text.DeviceClass(), 0u);  // the read stopped before byte 12

  WriteFile(dir + "/empty.icc", {});
  ICCProfile empty;
  empty.Open(dir + "/empty.icc");
  EXPECT_FALSE(empty.Handle());

  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  WriteFile(dir + "/noise.icm", noise);
  ICCProfile n;
  n.Open(dir + "/noise.icm");
  EXPECT_FALSE(n.Handle());

  // Every cut length up to the tag table and beyond: the header fields read so far stay.
  for (size_t len : {size_t(0), size_t(3), size_t(14), size_t(100), size_t(131), size_t(200), bytes.size() / 2}) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
    WriteFile(dir + "/cut.icc", cut);
    ICCProfile p;
    p.Open(dir + "/cut.icc");
    EXPECT_EQ(p.DeviceClass(), len >= 16 ? ICCProfile::kMonitorClass : 0u) << len;
    EXPECT_LE(p.Tags().size(), len > 132 ? (len - 132) / 12 : 0) << len;
    if (len < bytes.size() / 2) {
      EXPECT_FALSE(p.Handle()) << len;
    }
  }

  // Damaged tag table entries: offsets and sizes pointing anywhere.
  for (int k = 0; k < 64; ++k) {
    auto bad = bytes;
    const size_t at = 132 + static_cast<size_t>(k * 7) % (12 * 13);
    bad[at] ^= 0xFF;
    bad[at + 1] = static_cast<uint8_t>(k * 37);
    WriteFile(dir + "/bad.icc", bad);
    ICCProfile p;
    p.Open(dir + "/bad.icc");
    EXPECT_EQ(p.Tags().size(), 13u);
    (void)tav::colour::GetProfileDescription(p.Handle());
  }
}

// A huge file with a profile's name is not read whole: the header, then only the size it declares,
// and nothing of one whose profile would pass 64 MiB. The files are sparse, so the test stays small.
TEST(ICCProfile, ReadsOnlyTheDeclaredSizeUnderACap) {
  TAV_REQUIRE_SAMPLE("icc/srgb-colord.icc");
  const auto bytes = ReadFile(tavtest::TestDataPath("icc/srgb-colord.icc"));
  const std::string dir = tavtest::MakeTempDir("icc-huge");
  constexpr off_t kHuge = off_t{3} << 29;  // 1.5 GiB
  const auto withSize = [&](uint32_t declared) {
    auto b = bytes;
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(declared >> (24 - 8 * i));
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> head;
    bool read;
  } cases[] = {
      {"AppleRGB.icc", bytes, true},                          // a profile, then 1.5 GiB of nothing
      {"cap.icc", withSize(64u << 20), true},                 // at the cap (cut short by no read error)
      {"over.icc", withSize((64u << 20) + 1), false},         // declares more than any profile
      {"all.icc", withSize(0xFFFFFFFFu), false},
      {"nosize.icc", withSize(0), false},                     // no size: the whole file would count
      {"small.icc", withSize(100), false},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    WriteFile(path, c.head);
    ASSERT_EQ(::truncate(path.c_str(), kHuge), 0) << c.name;
    ICCProfile p;
    p.Open(path);
    EXPECT_EQ(p.Path(), c.read ? path : std::string()) << c.name;
    if (!c.read) {
      EXPECT_TRUE(p.Data().empty()) << c.name;
      EXPECT_FALSE(p.Handle()) << c.name;
      continue;
    }
    EXPECT_EQ(p.Data().size(), std::min<size_t>(At32(c.head, 0), static_cast<size_t>(kHuge))) << c.name;
    EXPECT_EQ(p.DeviceClass(), ICCProfile::kMonitorClass) << c.name;
  }
  ICCProfile first;
  first.Open(dir + "/AppleRGB.icc");
  EXPECT_EQ(first.Data(), bytes);
  EXPECT_TRUE(first.Handle());
  EXPECT_EQ(first.Tags().size(), At32(bytes, 128));
  // A short file whose header declares no usable size is read as far as it goes.
  auto shortFile = withSize(0);
  WriteFile(dir + "/short.icc", shortFile);
  ICCProfile s;
  s.Open(dir + "/short.icc");
  EXPECT_EQ(s.Data(), shortFile);
}

}  // namespace
