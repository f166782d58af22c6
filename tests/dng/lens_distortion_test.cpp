#include "dng/shared/lens_distortion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/base/dng_errors.h"

namespace {

TEST(SonyLensDistort, RationalPairs) {
  float k[4];
  EXPECT_TRUE(ParseSonyLensDistort("16,16,-4,16,2,16,-1,16", k));
  EXPECT_FLOAT_EQ(k[0], 1.0f);
  EXPECT_FLOAT_EQ(k[1], -0.25f);
  EXPECT_FLOAT_EQ(k[2], 0.125f);
  EXPECT_FLOAT_EQ(k[3], -0.0625f);

  EXPECT_FALSE(ParseSonyLensDistort("16,16,-4,16,2,16,0,16", k));  // fourth value 0: no warp
  EXPECT_FLOAT_EQ(k[1], -0.25f);
  EXPECT_FALSE(ParseSonyLensDistort("", k));
  EXPECT_FLOAT_EQ(k[0], 0.0f);

  // A last pair without a denominator uses 1; numbers past the eighth are ignored; the normaliser's
  // leading and trailing commas are harmless.
  EXPECT_TRUE(ParseSonyLensDistort(",1,2,3,4,5,6,7,", k));
  EXPECT_FLOAT_EQ(k[0], 0.5f);
  EXPECT_FLOAT_EQ(k[3], 7.0f);
  EXPECT_TRUE(ParseSonyLensDistort("1,1,1,1,1,1,1,1,99,3,5", k));
  EXPECT_FLOAT_EQ(k[3], 1.0f);
}

TEST(SonyLensDistort, MalformedValuesThrowBadFormat) {
  float k[4];
  for (const char* bad : {"1.5,2", "1,0", "abc,1", "1,e"}) {
    try {
      ParseSonyLensDistort(bad, k);
      ADD_FAILURE() << bad;
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_bad_format) << bad;
    }
  }
}

TEST(FujiLensDistort, KeysInRawPacket) {
  float k[4];
  const std::string packet =
      "<rdf:Description crs:Foo=\"1\" fuji:ScaleFactor=\"1.002\" fuji:RadialDistortParam1=\"-0.01\" "
      "fuji:RadialDistortParam2=\"0.003\" fuji:RadialDistortParam3=\"0.0\"/>";
  EXPECT_FALSE(ParseFujiLensDistort(packet.data(), packet.size(), k));
  EXPECT_FLOAT_EQ(k[0], 1.002f);
  EXPECT_FLOAT_EQ(k[1], -0.01f);
  EXPECT_FLOAT_EQ(k[2], 0.003f);

  const std::string withP3 = "ScaleFactor=\"1\" RadialDistortParam3=\"-0.0005\" RadialDistortParam1 = \"2\"";
  EXPECT_TRUE(ParseFujiLensDistort(withP3.data(), withP3.size(), k));
  EXPECT_FLOAT_EQ(k[3], -0.0005f);
  // The first `="` after the key counts, wherever it is.
  EXPECT_FLOAT_EQ(k[1], 0.0f);

  EXPECT_FALSE(ParseFujiLensDistort(nullptr, 0, k));
}

TEST(FujiLensDistort, StaysInsideThePacketAndRejectsNonNumbers) {
  float k[4];
  // The value's closing quote lies past the stored bytes: not read, key left at 0.
  const char buf[] = "RadialDistortParam3=\"0.5\"";
  EXPECT_FALSE(ParseFujiLensDistort(buf, std::strlen(buf) - 1, k));
  EXPECT_FLOAT_EQ(k[3], 0.0f);
  for (const char* bad : {"ScaleFactor=\"\"", "ScaleFactor=\"1,5\"", "ScaleFactor=\"x\""}) {
    EXPECT_THROW(ParseFujiLensDistort(bad, std::strlen(bad), k), dng_exception) << bad;
  }
}

}  // namespace
