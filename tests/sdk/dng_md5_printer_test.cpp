/*
 * Checks the MD5 digest object against the RFC 1321 vectors, both in one call and fed in
 * three-byte pieces, and checks that Reset after Result lets one object hash new input. It also
 * covers dng_fingerprint: hex parsing and printing, the null state, and that a refused hex string
 * leaves the value unchanged.
 */
#include "sdk/base/dng_md5_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// RFC 1321 test suite.
TEST(DngMd5Printer, MatchesKnownVectors) {
  // Each digest is written in uppercase hex, which is the form that ToHexString returns.
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) {
    dng_md5_printer p;
    p.Process(c.text, std::strlen(c.text));
    EXPECT_EQ(p.Result().ToHexString(), c.digest) << c.text;
    // The same bytes in uneven pieces (crossing 64-byte blocks) give the same digest.
    dng_md5_printer q;
    const size_t n = std::strlen(c.text);
    // The input goes in three-byte pieces, and std::min shortens the last piece; for the 80-byte
    // case the final call, at i = 78, passes 2 bytes.
    for (size_t i = 0; i < n; i += 3) q.Process(c.text + i, std::min<size_t>(3, n - i));
    EXPECT_EQ(q.Result(), p.Result()) << c.text;
  }
}

TEST(DngMd5Printer, ResetStartsOver) {
  dng_md5_printer p;
  p.Process("xyz", 3);
  (void)p.Result();
  // After Result, Reset must come before new input, or the digest would not start over from the
  // empty state.
  p.Reset();
  p.Process("abc", 3);
  EXPECT_EQ(p.Result().ToHexString(), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(DngFingerprint, HexRoundTripAndNull) {
  dng_fingerprint f;
  EXPECT_TRUE(f.IsNull());
  EXPECT_TRUE(f.FromHexString("00112233445566778899aabbccddeeff"));
  EXPECT_EQ(f.ToHexString(), "00112233445566778899AABBCCDDEEFF");
  EXPECT_FALSE(f.IsNull());
  const dng_fingerprint keep = f;
  // A string of the wrong length or with a non-hex digit is refused, and the comparison with keep
  // shows that neither refusal changes f.
  EXPECT_FALSE(f.FromHexString("0011"));
  EXPECT_FALSE(f.FromHexString("zz112233445566778899aabbccddeeff"));
  EXPECT_EQ(f, keep);
}

}  // namespace
