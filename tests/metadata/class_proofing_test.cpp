#include "metadata/class_proofing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "metadata/class_iccprofile.h"
#include "platform/core/tbitmap.h"
#include "tests/common/testdata.h"

namespace {

struct Rgb {
  int r, g, b;
};

// A bitmap holding the given colours, one per pixel of its single row.
TBitmap Row(const std::vector<Rgb>& colours) {
  TBitmap bm(static_cast<int>(colours.size()), 1);
  uint8_t* p = bm.ScanLine(0);
  for (size_t i = 0; i < colours.size(); ++i) {
    p[3 * i] = static_cast<uint8_t>(colours[i].b);
    p[3 * i + 1] = static_cast<uint8_t>(colours[i].g);
    p[3 * i + 2] = static_cast<uint8_t>(colours[i].r);
  }
  return bm;
}

Rgb Pixel(const TBitmap& bm, int x, int y = 0) {
  const uint8_t* p = bm.ScanLine(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

std::unique_ptr<ICCProfile> Load(const char* relative) {
  auto p = std::make_unique<ICCProfile>();
  p->LoadFromFile(tavtest::TestDataPath(relative));
  return p;
}

TBitmap Converted(Proofing& proofing, uint32_t type, const TBitmap& source) {
  TBitmap out(source);
  proofing.Go(type, true, &out, &source);
  return out;
}

// A grid through the RGB cube, the primaries and greys among them.
std::vector<Rgb> CubeGrid() {
  std::vector<Rgb> v;
  for (int r = 0; r <= 255; r += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int b = 0; b <= 255; b += 51) v.push_back({r, g, b});
  for (int k = 0; k < 256; k += 5) v.push_back({k, k, k});
  return v;
}

TEST(Proofing, SRGBToSRGBLeavesPixelsAlone) {
  for (const char* file : {"icc/srgb-colord.icc", "icc/srgb-icc-profiles-free.icc"}) {
    TAV_REQUIRE_SAMPLE(file);
    auto profile = Load(file);
    Proofing proofing;
    proofing.CreateSingleColorTransform(profile.get());
    const std::vector<Rgb> grid = CubeGrid();
    const TBitmap source = Row(grid);
    for (uint32_t type = 0; type < 4; ++type) {
      ASSERT_TRUE(proofing.GetColorTransformHandle(type, true)) << file << " type " << type;
      const TBitmap out = Converted(proofing, type, source);
      for (size_t i = 0; i < grid.size(); ++i) {
        const Rgb o = Pixel(out, static_cast<int>(i));
        EXPECT_NEAR(o.r, grid[i].r, 1) << file << " type " << type << " pixel " << i;
        EXPECT_NEAR(o.g, grid[i].g, 1) << file << " type " << type << " pixel " << i;
        EXPECT_NEAR(o.b, grid[i].b, 1) << file << " type " << type << " pixel " << i;
      }
    }
  }
}

// A wider-gamut destination needs smaller numbers for the same saturated colour: sRGB red is
// about (219, 0, 0) in Adobe RGB, sRGB green about (144, 255, 60); white, black and greys
// stay (both are D65 and close to gamma 2.2).
TEST(Proofing, SRGBToAdobeRGBMovesSaturatedColoursInward) {
  for (const char* file : {"icc/compatible-with-adobergb1998.icc", "icc/adobergb1998-colord.icc"}) {
    TAV_REQUIRE_SAMPLE(file);
    auto profile = Load(file);
    Proofing proofing;
    proofing.CreateSingleColorTransform(profile.get());
    const TBitmap source = Row({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}});
    for (uint32_t type : {Proofing::kRelativeColorimetric, Proofing::kPerceptual}) {
      const TBitmap out = Converted(proofing, type, source);
      const Rgb red = Pixel(out, 0), green = Pixel(out, 1), blue = Pixel(out, 2);
      EXPECT_NEAR(red.r, 219, 4) << file;
      EXPECT_LE(red.g, 3);
      EXPECT_LE(red.b, 3);
      EXPECT_NEAR(green.r, 144, 6) << file;
      EXPECT_GE(green.g, 252);
      EXPECT_NEAR(green.b, 60, 6) << file;
      EXPECT_LE(blue.r, 3);
      EXPECT_LE(blue.g, 3);
      EXPECT_GE(blue.b, 245);
      const Rgb white = Pixel(out, 3), black = Pixel(out, 4), grey = Pixel(out, 5);
      EXPECT_GE(std::min({white.r, white.g, white.b}), 254);
      EXPECT_LE(std::max({black.r, black.g, black.b}), 1);
      EXPECT_NEAR(grey.r, 128, 2);
      EXPECT_NEAR(grey.g, grey.r, 1);
      EXPECT_NEAR(grey.b, grey.r, 1);
    }
  }
}

// Destinations a 24-bit bitmap cannot take, and profiles that are none, give no transforms;
// Go then leaves the destination as it was.
TEST(Proofing, UnusableDestinationsLeaveBitmapsUnconverted) {
  const std::string dir = tavtest::MakeTempDir("proof-bad");
  {
    FILE* f = std::fopen((dir + "/junk.icc").c_str(), "wb");
    std::fputs("not a profile at all, just text that is long enough to pass the header size test "
               "................................................................................",
               f);
    std::fclose(f);
  }
  const std::string junk = dir + "/junk.icc";
  const std::string gray = tavtest::TestDataPath("icc/gray-icc-profiles-free.icc");
  const std::string cmyk = tavtest::TestDataPath("icc/japancolor2001coated-cmyk-output.icc");
  for (const std::string& path : {gray, cmyk, junk}) {
    ICCProfile profile;
    profile.LoadFromFile(path);
    Proofing proofing;
    proofing.CreateSingleColorTransform(&profile);
    const TBitmap source = Row({{10, 200, 30}, {255, 0, 0}});
    TBitmap out = Row({{1, 2, 3}, {4, 5, 6}});
    const TBitmap before = out;
    for (uint32_t type = 0; type < 4; ++type) {
      EXPECT_FALSE(proofing.GetColorTransformHandle(type, true)) << path;
      proofing.Go(type, true, &out, &source);
    }
    EXPECT_TRUE(out == before) << path;
  }
  Proofing none;
  none.CreateSingleColorTransform(nullptr);
  EXPECT_FALSE(none.GetColorTransformHandle(0, true));
}

TEST(Proofing, GoIgnoresMissingBitmapsBadTypesAndChainTransforms) {
  TAV_REQUIRE_SAMPLE("icc/adobergb1998-colord.icc");
  auto profile = Load("icc/adobergb1998-colord.icc");
  Proofing proofing;
  proofing.CreateSingleColorTransform(profile.get());
  const TBitmap source = Row({{255, 0, 0}});
  TBitmap out = Row({{0, 0, 0}});
  proofing.Go(0, true, nullptr, &source);
  proofing.Go(0, true, &out, nullptr);
  proofing.Go(4, true, &out, &source);
  proofing.Go(0xFFFFFFFFu, true, &out, &source);
  proofing.Go(0, false, &out, &source);  // the profile-chain transforms are never built
  EXPECT_EQ(Pixel(out, 0).r, 0);
  proofing.Go(0, true, &out, &source);
  EXPECT_NEAR(Pixel(out, 0).r, 219, 4);
}

// Proofing toward a printer on an sRGB display: the printer cannot reach pure sRGB blue, so
// blue changes visibly; the picture still converts.
TEST(Proofing, TargetProfileSimulatesTheTargetOnTheDestination) {
  TAV_REQUIRE_SAMPLE("icc/japancolor2001coated-cmyk-output.icc");
  TAV_REQUIRE_SAMPLE("icc/srgb-colord.icc");
  auto display = Load("icc/srgb-colord.icc");
  auto printer = Load("icc/japancolor2001coated-cmyk-output.icc");
  Proofing proofing;
  proofing.CreateSingleColorTransform(display.get(), printer.get());
  for (uint32_t type = 0; type < 4; ++type) ASSERT_TRUE(proofing.GetColorTransformHandle(type, true));
  const TBitmap out = Converted(proofing, Proofing::kRelativeColorimetric, Row({{0, 0, 255}, {128, 128, 128}}));
  const Rgb blue = Pixel(out, 0);
  EXPECT_GT(std::abs(blue.r - 0) + std::abs(blue.g - 0) + std::abs(blue.b - 255), 40);
  const Rgb grey = Pixel(out, 1);
  EXPECT_NEAR(grey.r, grey.g, 12);
  EXPECT_NEAR(grey.b, grey.g, 12);
}

// The banded, threaded conversion of a large bitmap equals a row-by-row conversion, and a
// later destination replaces the transforms of the earlier one.
TEST(Proofing, LargeBitmapsConvertEveryRowOnce) {
  TAV_REQUIRE_SAMPLE("icc/prophotorgb-colord.icc");
  TAV_REQUIRE_SAMPLE("icc/srgb-colord.icc");
  auto prophoto = Load("icc/prophotorgb-colord.icc");
  auto srgb = Load("icc/srgb-colord.icc");
  TBitmap source(1203, 997);
  std::mt19937 rng(7);
  for (int y = 0; y < source.Height(); ++y) {
    uint8_t* p = source.ScanLine(y);
    for (int x = 0; x < 3 * source.Width(); ++x) p[x] = static_cast<uint8_t>(rng());
  }
  Proofing proofing;
  proofing.CreateSingleColorTransform(prophoto.get());
  const TBitmap out = Converted(proofing, Proofing::kPerceptual, source);
  const auto t = proofing.GetColorTransformHandle(Proofing::kPerceptual, true);
  for (int y = 0; y < source.Height(); y += 1) {
    std::vector<uint8_t> row(3 * source.Width());
    ASSERT_TRUE(tav::colour::TranslateRows(t, source.ScanLine(y), row.data(), source.Width(), 1, row.size()));
    ASSERT_EQ(0, std::memcmp(row.data(), out.ScanLine(y), row.size())) << "row " << y;
  }
  proofing.CreateSingleColorTransform(srgb.get());
  const TBitmap back = Converted(proofing, Proofing::kRelativeColorimetric, source);
  for (int y = 0; y < source.Height(); y += 97)
    for (int x = 0; x < source.Width(); x += 89) EXPECT_NEAR(Pixel(back, x, y).r, Pixel(source, x, y).r, 1);
}

// A destination of another size gets the converted picture at its top-left corner, clipped.
TEST(Proofing, DestinationOfAnotherSize) {
  TAV_REQUIRE_SAMPLE("icc/adobergb1998-colord.icc");
  auto profile = Load("icc/adobergb1998-colord.icc");
  Proofing proofing;
  proofing.CreateSingleColorTransform(profile.get());
  TBitmap source(4, 3);
  source.Fill(0, 0, 255);
  TBitmap smaller(2, 2);
  proofing.Go(1, true, &smaller, &source);
  EXPECT_NEAR(Pixel(smaller, 1, 1).r, 219, 4);
  TBitmap larger(6, 5);
  larger.Fill(9, 9, 9);
  proofing.Go(1, true, &larger, &source);
  EXPECT_NEAR(Pixel(larger, 3, 2).r, 219, 4);
  EXPECT_EQ(Pixel(larger, 4, 2).r, 9);
  EXPECT_EQ(Pixel(larger, 0, 3).r, 9);
}

}  // namespace
