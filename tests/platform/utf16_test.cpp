// UTF-16 to and from UTF-8.
#include <gtest/gtest.h>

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

}  // namespace
