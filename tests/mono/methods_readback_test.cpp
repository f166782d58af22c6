// Every interpolation's output from a real sample, as others see it: LibRaw reads back our
// samples, and the program's converter renders it as monochrome with the picture of the colour
// render of the source (the methods differ in detail, not in picture).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/mono/mono_output.h"
#include "tests/sdk/dng_written_file.h"

namespace {

const char kChart[] = "dng/canon-eos550d-magiclantern-relabelled.dng";
const char* const kAbbreviations[] = {"VNG", "ACP", "ACP-D", "LMMSE", "BC"};

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // RGB, rows top down
};

// A render written by `dngtool render`, decoded through ImageMagick into binary PPM.
Rgb Render(const std::string& dng, const std::string& folder, const std::string& name, const char* expected) {
  Rgb image;
  const std::string png = folder + "/" + name + ".png", ppm = folder + "/" + name + ".ppm";
  const std::string said = tavtest::RunCommand(tavtest::BinDir() + "/dngtool render '" + dng + "' '" + png + "' --size 5");
  EXPECT_NE(said.find(expected), std::string::npos) << said;
  tavtest::RunCommand("convert '" + png + "' -depth 8 'ppm:" + ppm + "' 2>&1");
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int top = 0;
  in >> magic >> image.width >> image.height >> top;
  in.get();
  if (magic != "P6" || top != 255 || image.width <= 0 || image.height <= 0) {
    ADD_FAILURE() << "no PPM from " << png;
    return {};
  }
  image.pixels.resize(size_t(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
  EXPECT_TRUE(in.good()) << ppm;
  return image;
}

// Pearson correlation of the 8 x 8 block means of the colour render's luminance and the
// monochrome render's grey.
double BlockCorrelation(const Rgb& colour, const Rgb& mono) {
  constexpr int kBlock = 8;
  std::vector<double> x, y;
  for (int by = 0; by + kBlock <= colour.height; by += kBlock)
    for (int bx = 0; bx + kBlock <= colour.width; bx += kBlock) {
      double luminance = 0, grey = 0;
      for (int r = by; r < by + kBlock; ++r)
        for (int c = bx; c < bx + kBlock; ++c) {
          const unsigned char* p = &colour.pixels[(size_t(r) * colour.width + c) * 3];
          luminance += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
          grey += mono.pixels[(size_t(r) * mono.width + c) * 3 + 1];
        }
      x.push_back(luminance);
      y.push_back(grey);
    }
  const double n = double(x.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

TEST(MonoMethods, EachMethodReadsBackInLibRawAndRendersThePicture) {
  TAV_REQUIRE_SAMPLE(kChart);
  const std::string folder = tavtest::MakeTempDir("mono-methods");
  const std::string source = monotest::CopyInto(tavtest::TestDataPath(kChart), folder, "chart.dng");
  const Rgb colour = Render(source, folder, "colour", "result: 1");
  ASSERT_GT(colour.width, 0);
  for (int method = 0; method < 5; ++method) {
    SCOPED_TRACE(kAbbreviations[method]);
    // Red and blue 0: the green plane, each method's own.
    ASSERT_EQ(monotest::Convert(source, method, 0, 0, method + 1), 1);
    const std::string out = folder + "/chart_M" + std::to_string(method + 1) + "_" + kAbbreviations[method] + ".dng";
    const monotest::ReadBack got(out);
    ASSERT_TRUE(got.valid);
    const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(out);
    ASSERT_TRUE(lr.ok) << lr.error;
    EXPECT_EQ(std::vector<uint16>(lr.values.begin(), lr.values.end()), got.Samples());

    const Rgb mono = Render(out, folder, "mono" + std::to_string(method), "result: -3");
    ASSERT_EQ(mono.width, colour.width);
    ASSERT_EQ(mono.height, colour.height);
    EXPECT_GE(BlockCorrelation(colour, mono), 0.98);
  }
}

}  // namespace
