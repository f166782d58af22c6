// UTF-16 to and from UTF-8.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/utf16.h"

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "a/é/写真/😀.dng";
  std::u16string wide;
  ASSERT_TRUE(tav::Utf8ToUtf16(text, wide));
  EXPECT_EQ(wide, u"a/é/写真/😀.dng");
  std::string back;
  ASSERT_TRUE(tav::Utf16ToUtf8(wide.c_str(), back));
  EXPECT_EQ(back, text);
}

TEST(Utf16, RefusesUnpairedSurrogatesAndMalformedBytes) {
  std::string out;
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_FALSE(tav::Utf16ToUtf8(lone, out));
  const char16_t trail[] = {0xDC00, 0};
  EXPECT_FALSE(tav::Utf16ToUtf8(trail, out));
  EXPECT_TRUE(tav::Utf16ToUtf8(static_cast<const char16_t*>(nullptr), out));
  EXPECT_EQ(out, "");
  std::u16string wide;
  for (const char* bad : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(tav::Utf8ToUtf16(bad, wide)) << bad;
}

// Paths are bytes: every byte string maps to UTF-16 and back unchanged; valid UTF-8 maps as
// UTF-8 does, each other byte to U+DC00 + byte.
TEST(Utf16, PathsMapLosslesslyThroughTheSurrogateEscape) {
  const struct {
    std::string path;
    std::u16string wide;
  } cases[] = {
      {"", u""},
      {"/a b/é/写真/😀.dng", u"/a b/é/写真/😀.dng"},
      {"caf\xE9.dng", u"caf\xDCE9.dng"},
      {"\x80\xFF", u"\xDC80\xDCFF"},
      {"\xC3", u"\xDCC3"},                                     // cut short
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                           // overlong
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},               // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},     // above U+10FFFF
      {"\xF0\x9F\x98\x80\xF0\x9F", u"😀\xDCF0\xDC9F"},        // a pair, then a cut one
      {"\xE2\x82x", u"\xDCE2\xDC82x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tav::PathToUtf16(c.path), c.wide) << c.path;
    std::string back;
    ASSERT_TRUE(tav::Utf16ToPath(c.wide, back)) << c.path;
    EXPECT_EQ(back, c.path);
    ASSERT_TRUE(tav::Utf16ToPath(c.wide.c_str(), back)) << c.path;
    EXPECT_EQ(back, c.path);
  }
  // Every byte, alone and after a lead byte.
  for (int b = 0; b < 256; ++b) {
    std::string afterLead = "\xE2";
    afterLead += static_cast<char>(b);
    afterLead += 'z';
    for (const std::string& p : {std::string(1, static_cast<char>(b)), afterLead}) {
      std::string back;
      ASSERT_TRUE(tav::Utf16ToPath(tav::PathToUtf16(p), back));
      EXPECT_EQ(back, p) << b;
    }
  }
}

TEST(Utf16, PathsRefuseSurrogatesThatAreNoEscape) {
  std::string out;
  for (const std::u16string& bad : {std::u16string(u"a\xD800" u"b"), std::u16string(u"\xDC7F"),
                                    std::u16string(u"\xDD00"), std::u16string(u"x\xDBFF")})
    EXPECT_FALSE(tav::Utf16ToPath(bad, out));
  EXPECT_TRUE(tav::Utf16ToPath(static_cast<const char16_t*>(nullptr), out));
  EXPECT_EQ(out, "");
  // The escape is for paths only: plain UTF-16 texts still refuse it.
  EXPECT_FALSE(tav::Utf16ToUtf8(u"caf\xDCE9", out));
}

// The one name order of the listing and the strip: UTF-16 code units of the paths' mapping.
TEST(Utf16, PathOrderIsTheOrderOfTheUtf16CodeUnits) {
  const std::vector<std::string> names = {
      "",        "B.jpg",     "a.jpg",      "a.jpgx",      "é.jpg",       "\xEF\xBC\xA1.jpg" /* Ａ */,
      "😀.jpg",  "😁.jpg",    "\xE9.jpg",    "\xFF.jpg",     "\xEF\xBF\xBF", "写真.jpg",
      "a\xE9",   "a\xC3\xA9", "\xF0\x9F\x98", "\xED\x9F\xBF" /* U+D7FF */,
  };
  for (const std::string& a : names)
    for (const std::string& b : names) {
      const std::u16string x = tav::PathToUtf16(a), y = tav::PathToUtf16(b);
      const int want = x < y ? -1 : x > y ? 1 : 0;
      const int got = tav::CompareUtf16Order(a, b);
      EXPECT_EQ((got > 0) - (got < 0), want) << a << " vs " << b;
    }
  // Characters above U+FFFF go before U+E000..U+FFFF, as their code units do.
  EXPECT_LT(tav::CompareUtf16Order("😀", "\xEF\xBC\xA1"), 0);
  EXPECT_LT(tav::CompareUtf16Order("B", "a"), 0);
}

}  // namespace
