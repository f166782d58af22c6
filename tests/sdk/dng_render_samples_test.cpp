// The render of a real Linear-Raw sample against LibRaw's dcraw_emu on the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/render/dng_render.h"
#include "tests/sdk/sample_negative.h"

namespace {

const char* const kSample = "dng/canon-eos6d-acr-lossy-linearraw.dng";

// The one-strip, 8-bit, chunky RGB TIFF that dcraw_emu -T writes.
struct RgbTiff {
  uint32 width = 0, height = 0;
  std::vector<uint8> pixels;
};

bool ReadRgbTiff(const std::string& path, RgbTiff& out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 8 || f[0] != 'I' || f[1] != 'I') return false;
  auto u16 = [&](size_t o) { return o + 2 <= f.size() ? uint32(f[o] | f[o + 1] << 8) : 0u; };
  auto u32 = [&](size_t o) { return o + 4 <= f.size() ? uint32(u16(o) | u16(o + 2) << 16) : 0u; };
  const size_t ifd = u32(4);
  const uint32 count = u16(ifd);
  uint32 offset = 0, bits = 0, samples = 0;
  for (uint32 i = 0; i < count; i++) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    const uint32 tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    const uint32 value = type == 3 && n == 1 ? u16(e + 8) : u32(e + 8);
    if (tag == 256) out.width = value;
    if (tag == 257) out.height = value;
    if (tag == 258) bits = n == 1 ? value : u16(value);
    if (tag == 277) samples = value;
    if (tag == 273) offset = value;
  }
  const size_t size = size_t(out.width) * out.height * 3;
  if (bits != 8 || samples != 3 || offset + size > f.size()) return false;
  out.pixels.assign(f.begin() + offset, f.begin() + offset + size);
  return true;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); i++) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); i++) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

}  // namespace

TEST(DngRenderSamples, CanonEos6dLinearRawCorrelatesWithDcrawEmu) {
  TAV_REQUIRE_SAMPLE(kSample);
  if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) GTEST_SKIP() << "dcraw_emu (libraw-bin) missing";
  std::unique_ptr<tavtest::SampleNegative> s;
  try {
    s = std::make_unique<tavtest::SampleNegative>(kSample, true);
  } catch (const dng_exception& e) {
    if (e.ErrorCode() == dng_error_not_yet_implemented) GTEST_SKIP() << "stage building not complete yet";
    throw;
  }
  dng_render render(s->host, *s->negative);
  AutoPtr<dng_image> out(render.Render());
  ASSERT_EQ(out->Planes(), 3u);
  ASSERT_EQ(out->Width(), 1224u);
  ASSERT_EQ(out->Height(), 816u);

  const std::string tiff = tavtest::MakeTempDir("render6d") + "/dcraw.tiff";
  const std::string command =
      "dcraw_emu -w -o 1 -T -Z - '" + tavtest::TestDataPath(kSample) + "' > '" + tiff + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RgbTiff ref;
  ASSERT_TRUE(ReadRgbTiff(tiff, ref));
  ASSERT_EQ(ref.width, out->Width());
  ASSERT_EQ(ref.height, out->Height());

  const auto& buffer = static_cast<const dng_simple_image&>(*out).Buffer();
  std::vector<double> ours[4], theirs[4];  // R, G, B, luminance
  for (uint32 r = 0; r < ref.height; r++)
    for (uint32 c = 0; c < ref.width; c++) {
      const uint8* p = &ref.pixels[(size_t(r) * ref.width + c) * 3];
      double y0 = 0, y1 = 0;
      for (uint32 k = 0; k < 3; k++) {
        const double a = *buffer.ConstPixel_uint8(r, c, k), b = p[k];
        ours[k].push_back(a);
        theirs[k].push_back(b);
        const double w = k == 0 ? 0.2126 : k == 1 ? 0.7152 : 0.0722;
        y0 += w * a;
        y1 += w * b;
      }
      ours[3].push_back(y0);
      theirs[3].push_back(y1);
    }
  const char* names[4] = {"red", "green", "blue", "luminance"};
  for (int k = 0; k < 4; k++) {
    const double corr = Correlation(ours[k], theirs[k]);
    std::printf("6D render vs dcraw_emu -w -o 1: %s correlation %.4f\n", names[k], corr);
    RecordProperty(std::string("correlation_") + names[k], std::to_string(corr));
    // The render applies the profile's hue/saturation map, look table and tone curve, which
    // LibRaw does not; reds move most.
    EXPECT_GT(corr, k == 3 ? 0.97 : 0.92) << names[k];
  }
}
