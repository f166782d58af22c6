/*
 * Checks dng_string's number normalisation, blank trimming, matching, null handling and Latin-1
 * conversion against literal expected strings.
 */
#include "sdk/base/dng_string.h"

#include <gtest/gtest.h>

namespace {

TEST(DngString, NormalizeAsCommaSeparatedNumbers) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.5 2.5", "1.5,2.5"},
      {"0.1, -2e-3;;+4E2", "0.1,-2e-3,+4E2"},
      {"  7", ",7"},
      {"8 ", "8,"},
      {"a b c", ","},
      {"", ""},
      {"12/10", "12,10"},
  };
  // As the cases show, each run of characters outside a number becomes one comma, kept even at the
  // ends: "  7" gives ",7" and "a b c" a single ",".
  for (const auto& c : cases) {
    dng_string s;
    s.Set(c.in);
    s.NormalizeAsCommaSeparatedNumbers();
    EXPECT_STREQ(s.Get(), c.out) << c.in;
  }
}

TEST(DngString, TrimAndMatch) {
  dng_string s;
  s.Set("  Leica M10  ");
  s.TrimLeadingBlanks();
  EXPECT_STREQ(s.Get(), "Leica M10  ");
  s.TrimTrailingBlanks();
  EXPECT_STREQ(s.Get(), "Leica M10");
  EXPECT_TRUE(s.Matches("LEICA m10"));
  // The second argument makes the match case-sensitive, so the differing case fails.
  EXPECT_FALSE(s.Matches("LEICA m10", true));
  EXPECT_FALSE(s.Matches("Leica M1"));
  EXPECT_TRUE(s.StartsWith("leica"));
  EXPECT_TRUE(s.Contains("a M"));
  EXPECT_FALSE(s.IsEmpty());
  // Setting null leaves an empty string, which matches the empty literal.
  s.Set(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(s.Matches(""));
}

TEST(DngString, Latin1BecomesUtf8AndTruncateKeepsSequences) {
  dng_string s;
  s.Set_Latin1("caf\xE9");
  EXPECT_STREQ(s.Get(), "caf\xC3\xA9");
  // Cutting at 4 would keep only the first byte of é's two, so the result backs off to 3 bytes.
  s.Truncate(4);  // would split the two-byte sequence
  EXPECT_STREQ(s.Get(), "caf");
}

}  // namespace
