// Files written through WriteDNG read back through our parser and stage-1 reader sample for sample.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/testdata.h"

namespace {

// compression 1 is uncompressed and 7 is lossless JPEG. tile 0 writes strips.
struct Layout {
  const char* name;
  bool cfa;
  uint32 planes, bits, compression, tile;
  bool bigEndian;
};

class FixtureRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(FixtureRoundTrip, ReaderGivesTheWrittenSamples) {
  const Layout& l = GetParam();
  dng_fixture_spec spec;
  // 203 and 157 are not multiples of the 64-sample tile, so the last tile in each direction is
  // partial.
  spec.fWidth = 203;  // odd sizes: partial tiles and strips
  spec.fHeight = 157;
  spec.fCFA = l.cfa;
  spec.fPlanes = l.planes;
  spec.fBitsPerSample = l.bits;
  spec.fCompression = l.compression;
  spec.fTileSize = l.tile;
  spec.fBigEndian = l.bigEndian;
  if (l.planes > 1) {
    // The synthetic scene has one plane: give several planes explicit samples.
    spec.fSamples.resize(size_t(spec.fWidth) * spec.fHeight * l.planes);
    uint32 x = 12345;
    for (auto& v : spec.fSamples) {
      // A linear congruential step. The >> 8 drops the weakest low bits before masking to bits, so
      // with 12 bits every value stays in 0 to 4095.
      x = x * 1103515245u + 12345u;
      v = static_cast<uint16>((x >> 8) & ((1u << l.bits) - 1));
    }
  }
  const std::string path = tavtest::MakeTempDir("roundtrip") + "/" + l.name + ".dng";
  WriteFixtureDNG(spec, path);
  // The samples the writer was given: the explicit ones for several planes, otherwise the
  // synthetic scene.
  const std::vector<uint16> expect = FixtureSamples(spec);

  dng_host host;
  dng_file_stream stream(path.c_str());
  dng_info info;
  // Container parsing and validation must finish before the negative parses, and the negative must
  // parse before its stage-1 image is read.
  info.Parse(host, stream);
  info.PostParse(host);
  ASSERT_TRUE(info.IsValidDNG()) << l.name;
  std::unique_ptr<dng_negative> negative(host.Make_dng_negative());
  negative->Parse(host, stream, info);
  negative->PostParse(host, stream, info);
  negative->ReadStage1Image(host, stream, info);
  const dng_image* stage1 = negative->Stage1Image();
  ASSERT_NE(stage1, nullptr);
  ASSERT_EQ(stage1->Width(), spec.fWidth);
  ASSERT_EQ(stage1->Height(), spec.fHeight);
  ASSERT_EQ(stage1->Planes(), l.planes);
  // The sample buffer is only reachable through dng_simple_image. A stage-1 image of another kind
  // fails here instead of being read.
  const auto* simple = dynamic_cast<const dng_simple_image*>(stage1);
  ASSERT_NE(simple, nullptr);
  size_t mismatches = 0;
  for (uint32 r = 0; r < spec.fHeight; ++r)
    for (uint32 c = 0; c < spec.fWidth; ++c)
      for (uint32 p = 0; p < l.planes; ++p) {
        const uint16 got = *simple->Buffer().ConstPixel_uint16(r, c, p);
        const uint16 want = expect[(size_t(r) * spec.fWidth + c) * l.planes + p];
        // The counter is incremented on every mismatch, but only the first five are reported.
        if (got != want && mismatches++ < 5) ADD_FAILURE() << l.name << " at " << r << "," << c << "," << p;
      }
  EXPECT_EQ(mismatches, 0u);
  // This compares the stored raw-image digest with the decoded samples and marks the negative
  // damaged on a mismatch.
  negative->ValidateRawImageDigest(host);
  EXPECT_FALSE(negative->IsDamaged()) << l.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FixtureRoundTrip,
                         ::testing::Values(Layout{"cfa14_ljpeg_tiles", true, 1, 14, 7, 64, false},
                                           Layout{"cfa12_ljpeg_strips", true, 1, 12, 7, 0, false},
                                           Layout{"cfa16_plain_tiles_be", true, 1, 16, 1, 64, true},
                                           Layout{"cfa10_plain_strips", true, 1, 10, 1, 0, false},
                                           Layout{"cfa8_plain", true, 1, 8, 1, 0, false},
                                           Layout{"linear3_ljpeg", false, 3, 16, 7, 64, false},
                                           Layout{"linear1_plain", false, 1, 12, 1, 0, true}),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

}  // namespace
