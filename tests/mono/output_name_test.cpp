// The output name rule and the RawDataUniqueID form.
#include <gtest/gtest.h>

#include "mono/class_dngconvert.h"
#include "mono/output_name.h"
#include "platform/core/utf16.h"

namespace {

// code goes through an int16_t cast before it names the interpolation; monochromeSensor drops the
// abbreviation from the name.
struct NameCase {
  const char* source;
  int code;
  int counter;
  bool monochromeSensor;
  const char* expected;
};

class OutputName : public ::testing::TestWithParam<NameCase> {};

// The insertion point counts characters, not UTF-16 units: in "/x/X.tiff" the last four are
// "tiff", giving "/x/X._M7_VNGtiff"; in "/p/😀abc" they are "😀abc" (five units), so the text goes
// before the emoji; "😀" alone is shorter than four and takes the text at its front.
TEST_P(OutputName, InsertsBeforeTheLastFourCharacters) {
  const NameCase& c = GetParam();
  std::u16string source;
  ASSERT_TRUE(tav::Utf8ToUtf16(c.source, source));
  // The cast makes 65536 into 0, so that case expects VNG.
  const char* abbreviation = sblm::InterpolationAbbreviation(static_cast<int16_t>(c.code));
  std::string got;
  ASSERT_TRUE(tav::Utf16ToUtf8(
      sblm::MonochromeOutputName(source, abbreviation ? abbreviation : "", c.counter, c.monochromeSensor), got));
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Mono, OutputName,
                         ::testing::Values(NameCase{"D:/Photos/L1004321.DNG", 0, 12, false, "D:/Photos/L1004321_M12_VNG.DNG"},
                                           NameCase{"D:/Photos/L1004321.DNG", 4, 12, false, "D:/Photos/L1004321_M12_BC.DNG"},
                                           NameCase{"D:/Photos/L1004321.DNG", 0, 12, true, "D:/Photos/L1004321_M12.DNG"},
                                           NameCase{"E:/a/b.dng", 2, 7, false, "E:/a/b_M7_ACP-D.dng"},
                                           NameCase{"/x/X.tiff", 0, 7, false, "/x/X._M7_VNGtiff"},
                                           NameCase{"/p/b.dng", 65536, 1, false, "/p/b_M1_VNG.dng"},
                                           NameCase{"/p/写真.dng", 3, 2, false, "/p/写真_M2_LMMSE.dng"},
                                           NameCase{"/p/b.dng", 1, -3, false, "/p/b_M-3_ACP.dng"},
                                           // A character outside the BMP is one character, two UTF-16 units.
                                           NameCase{"/p/😀abc", 0, 1, false, "/p/_M1_VNG😀abc"},
                                           NameCase{"/p/x😀bc", 0, 1, false, "/p/_M1_VNGx😀bc"},
                                           NameCase{"/p/😀.dng", 0, 1, true, "/p/😀_M1.dng"},
                                           NameCase{"😀", 0, 1, true, "_M1😀"}));

// Only codes 0 to 4 name an interpolation; the two cast checks show why 65536 and 65540 land on
// codes 0 and 4.
TEST(OutputName, CodesOutsideZeroToFourNameNoInterpolation) {
  for (int code : {5, -1, 6, 32767}) EXPECT_EQ(sblm::InterpolationAbbreviation(code), nullptr) << code;
  EXPECT_EQ(static_cast<int16_t>(65536), 0);
  EXPECT_EQ(static_cast<int16_t>(65540), 4);
}

// Only the first eight characters of the text count: "1b4e28ba" fills bytes 0 to 15, each
// character's byte at an even index with a zero after it.
TEST(RawDataUniqueID, EightHexDigitsEachFollowedByAZeroByte) {
  const dng_fingerprint id = sblm::DNGConvert::UniqueIDFromText("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  const char digits[] = "1b4e28ba";
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(id.data[2 * i], static_cast<uint8>(digits[i]));
    EXPECT_EQ(id.data[2 * i + 1], 0);
  }
}

}  // namespace
