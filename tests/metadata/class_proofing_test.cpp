#include "metadata/class_proofing.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "metadata/class_iccprofile.h"
#include "platform/core/tbitmap.h"
#include "tests/common/testdata.h"
#include "tests/metadata/exif_fixture.h"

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

// An RGB output profile (Lab connection space, 16-bit tables) whose white is 9300 K and whose perceptual and
// saturation tables each bend the colorimetric one their own way, so that all four intents
// give different pixels (absolute colorimetric keeps the bluish white, relative maps it to
// the device white).
std::string WriteIntentProfile(const std::string& path) {
  cmsCIExyY white9300;
  cmsWhitePointFromTemp(&white9300, 9300);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE device = cmsCreateRGBProfile(&white9300, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM toDevice =
      cmsCreateTransform(lab, TYPE_LabV2_16, device, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);

  struct Bend {
    cmsHTRANSFORM toDevice;
    int kind;  // 0 colorimetric, 1 lighter midtones, 2 stronger colours
  };
  auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
    const Bend* bend = static_cast<const Bend*>(cargo);
    cmsUInt16Number rgb[3];
    cmsDoTransform(bend->toDevice, in, rgb, 1);
    double v[3] = {rgb[0] / 65535.0, rgb[1] / 65535.0, rgb[2] / 65535.0};
    const double mean = (v[0] + v[1] + v[2]) / 3;
    for (double& c : v) {
      if (bend->kind == 1) c = std::pow(c, 0.7);
      if (bend->kind == 2) c = std::clamp(mean + 1.6 * (c - mean), 0.0, 1.0);
    }
    for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(v[i] * 65535));
    return 1;
  };
  cmsHPROFILE out = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(out, 2.1);  // 16-bit tables in the version 2 Lab encoding
  cmsSetDeviceClass(out, cmsSigOutputClass);
  cmsSetColorSpace(out, cmsSigRgbData);
  cmsSetPCS(out, cmsSigLabData);
  cmsCIEXYZ whiteXYZ;
  cmsxyY2XYZ(&whiteXYZ, &white9300);
  cmsWriteTag(out, cmsSigMediaWhitePointTag, &whiteXYZ);
  const cmsTagSignature tables[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  const int kinds[3] = {1, 0, 2};
  for (int t = 0; t < 3; ++t) {
    Bend bend{toDevice, kinds[t]};
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, sampler, &bend, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(out, tables[t], lut);
    cmsPipelineFree(lut);
  }
  const bool saved = cmsSaveProfileToFile(out, path.c_str());
  cmsCloseProfile(out);
  cmsDeleteTransform(toDevice);
  cmsCloseProfile(lab);
  cmsCloseProfile(device);
  return saved ? path : std::string();
}

// Each transform type uses its own intent: the pixels of type t are those of a plain sRGB to
// profile transform with intent t, and no two intents give the same pixels.
TEST(Proofing, EachTypeUsesItsIntent) {
  const std::string path = WriteIntentProfile(tavtest::MakeTempDir("proof-intents") + "/intents.icc");
  ASSERT_FALSE(path.empty());
  ICCProfile profile;
  profile.LoadFromFile(path);
  ASSERT_TRUE(profile.Handle());
  const std::vector<Rgb> colours = {{255, 255, 255}, {128, 128, 128}, {200, 120, 60}, {40, 90, 200}, {30, 200, 40}};
  const TBitmap source = Row(colours);

  std::vector<uint8_t> file = tavtest::ReadFile(path);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE dest = cmsOpenProfileFromMem(file.data(), static_cast<cmsUInt32Number>(file.size()));
  ASSERT_TRUE(dest);
  std::vector<TBitmap> expected;
  for (cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION,
                                 INTENT_ABSOLUTE_COLORIMETRIC}) {
    // The colour system's own precision, so that only the intent can differ.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGR_8, dest, TYPE_BGR_8, intent,
                                         cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t) << intent;
    TBitmap bm(source);
    cmsDoTransform(t, source.ScanLine(0), bm.ScanLine(0), static_cast<cmsUInt32Number>(colours.size()));
    cmsDeleteTransform(t);
    expected.push_back(bm);
  }
  cmsCloseProfile(dest);
  cmsCloseProfile(srgb);

  // The four intents lie well apart, further than any rounding between two builds of a transform.
  auto distance = [&](const TBitmap& a, const TBitmap& b) {
    int most = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      const Rgb p = Pixel(a, static_cast<int>(i)), q = Pixel(b, static_cast<int>(i));
      most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
    return most;
  };
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_GE(distance(expected[a], expected[b]), 10) << a << " vs " << b;

  Proofing proofing;
  proofing.CreateSingleColorTransform(&profile);
  const uint32_t types[4] = {Proofing::kPerceptual, Proofing::kRelativeColorimetric, Proofing::kSaturation,
                             Proofing::kAbsoluteColorimetric};
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(distance(Converted(proofing, types[i], source), expected[i]), 1) << "type " << i;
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
