// Whole DNG files from the writer, checked with independent readers: LibRaw for the raw values,
// exiftool for structure and tags, and a test-local MD5 for the digests.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/writer/dng_file_writer.h"
#include "sdk/writer/dng_preview.h"
#include "sdk/writer/dng_synthetic_scene.h"
#include "tests/sdk/dng_written_file.h"

namespace {

struct FileCase {
  const char* name;
  bool cfa;
  uint32 planes;
  uint32 white;
  bool uncompressed;
  uint32 tile;
  bool bigEndian;
  int previews;  // 0 none, 1 RGB image, 2 RGB image + JPEG
};

std::vector<uint16> MakeSamples(const FileCase& c, uint32 w, uint32 h) {
  std::vector<uint16> s((size_t)w * h * c.planes);
  if (c.planes == 1) {
    dng_synthetic_camera cam;
    cam.fChannels = c.cfa ? 3 : 1;
    cam.fBlack = c.white > 255 ? 64 : 0;
    cam.fWhite = c.white;
    SyntheticMosaic(cam, w, h, s.data(), w, 2);
  } else {
    for (size_t i = 0; i < s.size(); i++) s[i] = (uint16)((i * 7919 + i / 3) % (c.white + 1));
  }
  return s;
}

dng_write_fields MakeFields(const FileCase& c) {
  dng_write_fields f;
  f.fUniqueCameraModel = "Tavrolin Test Camera";
  f.fCameraSerialNumber = "12345";
  f.fColorChannels = c.cfa ? 3 : c.planes;
  f.fIsCFA = c.cfa;
  if (c.cfa) {
    f.fCFAPatternSize = dng_point(2, 2);
    f.fCFAPattern[0][0] = 0, f.fCFAPattern[0][1] = 1, f.fCFAPattern[1][0] = 1, f.fCFAPattern[1][1] = 2;
    f.fBlackLevelRepeatRows = f.fBlackLevelRepeatCols = 2;
    f.fBlackLevel = {64, 65, 63, 64};
  }
  if (f.fColorChannels == 3) {
    f.fColorMatrix1 = {3, 3, {0.70, -0.10, -0.08, -0.42, 1.22, 0.22, -0.06, 0.20, 0.60}};
    f.fCalibrationIlluminant1 = 21;
    f.fAsShotNeutral = {0.45, 1.0, 0.75};
  }
  f.fWhiteLevel = {(real64)c.white};
  f.fDefaultCropOriginH = f.fDefaultCropOriginV = dng_urational(4, 1);
  f.fDefaultCropSizeH = dng_urational(120, 1);
  f.fDefaultCropSizeV = dng_urational(90, 1);
  return f;
}

std::vector<uint8> Write(const FileCase& c, const std::vector<uint16>& samples, uint32 w, uint32 h,
                         const dng_write_fields& fields, dng_host& host) {
  std::vector<std::unique_ptr<dng_preview>> owned;
  if (c.previews >= 1) {
    auto p = std::make_unique<dng_image_preview>();
    std::vector<uint8> rgb = SyntheticPreviewRGB(64, 48);
    p->fImage.Reset(host.Make_dng_image(dng_rect(48, 64), 3, ttByte));
    dng_pixel_buffer b(dng_rect(48, 64), 0, 3, ttByte, pcInterleaved, rgb.data());
    p->fImage->Put(b);
    p->fInfo.fApplicationName.Set("Test");
    owned.push_back(std::move(p));
  }
  if (c.previews >= 2) {
    auto j = std::make_unique<dng_jpeg_preview>();
    j->fPreviewSize = dng_point(8, 8);
    // Any bytes will do for the layout; exiftool and LibRaw do not decode it.
    j->fCompressedData = {0xFF, 0xD8, 0xFF, 0xD9};
    owned.push_back(std::move(j));
  }
  std::vector<const dng_preview*> previews;
  for (auto& p : owned) previews.push_back(p.get());
  dng_raw_samples raw;
  raw.fData = samples.data();
  raw.fRowStep = (ptrdiff_t)w * c.planes;
  raw.fWidth = w;
  raw.fHeight = h;
  raw.fPlanes = c.planes;
  dng_file_write_options o;
  o.fUncompressed = c.uncompressed;
  o.fTileSize = c.tile;
  o.fBigEndian = c.bigEndian;
  std::vector<uint8> file;
  WriteDNGFile(raw, fields, previews, o, [&](const void* p, size_t n) { file.insert(file.end(), (const uint8*)p, (const uint8*)p + n); });
  return file;
}

// The new digest as the writer defines it, recomputed with the test's own MD5: 256 x 256
// tiles of little-endian 16-bit samples (within a tile row, plane after plane), then the digest
// of the tile digests.
std::string IndependentNewDigest(const std::vector<uint16>& s, uint32 w, uint32 h, uint32 planes) {
  tavtest::TestMD5 all;
  for (uint32 t = 0; t < h; t += 256)
    for (uint32 l = 0; l < w; l += 256) {
      tavtest::TestMD5 tile;
      for (uint32 r = t; r < std::min(h, t + 256); r++)
        for (uint32 p = 0; p < planes; p++)
          for (uint32 c = l; c < std::min(w, l + 256); c++) {
            const uint16 v = s[((size_t)r * w + c) * planes + p];
            const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
            tile.Add(b, 2);
          }
      const auto d = tile.Finish();
      all.Add(d.data(), d.size());
    }
  const auto d = all.Finish();
  return tavtest::Hex(d.data(), d.size());
}

// RawImageDigest: every sample in row-scan order as little-endian 16 bits.
std::string IndependentDigest(const std::vector<uint16>& s) {
  tavtest::TestMD5 md5;
  for (uint16 v : s) {
    const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    md5.Add(b, 2);
  }
  const auto d = md5.Finish();
  return tavtest::Hex(d.data(), d.size());
}

const FileCase kCases[] = {
    {"cfa16_strips_le", true, 1, 16383, true, 0, false, 1},
    {"cfa16_strips_be", true, 1, 4095, true, 0, true, 2},
    {"cfa8_strips", true, 1, 255, true, 0, false, 1},
    {"linear1_strips", false, 1, 65535, true, 0, false, 0},
    {"linear3_strips_be", false, 3, 65535, true, 0, true, 1},
    {"cfa16_tiles_uncompressed", true, 1, 16383, true, 256, false, 1},
};

}  // namespace

class DngFileWriter : public testing::TestWithParam<FileCase> {};

TEST_P(DngFileWriter, IndependentReadersAgreeWithTheWrittenFile) {
  TAV_REQUIRE_EXIFTOOL();
  const FileCase& c = GetParam();
  const uint32 w = 300, h = 200;  // tiles: two across with a padded edge
  dng_host host;
  const std::vector<uint16> samples = MakeSamples(c, w, h);
  dng_write_fields fields = MakeFields(c);
  // The old digest is written only when the source carried one; big-endian cases stand for that.
  fields.fWriteRawImageDigest = c.bigEndian;
  const std::string path = tavtest::SaveBytes(Write(c, samples, w, h, fields, host), std::string(c.name) + ".dng");

  // Uncompressed tiles are full tiles past the image edge, which exiftool notes as a minor
  // warning; DNG requires whole tiles, so that one cannot be avoided.
  const std::string padded = "Warning: [minor] Oversized SubIFD TileByteCounts";
  for (const std::string& line : tavtest::ExifToolFindings(path)) {
    if (line.empty() || line.rfind("Validate", 0) == 0) continue;
    if (c.uncompressed && c.tile && line.rfind(padded, 0) == 0) continue;
    ADD_FAILURE() << "exiftool: " << line;
  }
  auto tags = tavtest::ExifToolValues(path, true);
  const std::string rawGroup = c.previews ? "SubIFD" : "IFD0";
  EXPECT_EQ(tags["File:ExifByteOrder"], c.bigEndian ? "MM" : "II");
  EXPECT_EQ(tags["IFD0:UniqueCameraModel"], "Tavrolin Test Camera");
  EXPECT_EQ(tags["IFD0:CameraSerialNumber"], "12345");
  EXPECT_EQ(tags[rawGroup + ":SubfileType"], "0");
  std::string white = std::to_string(c.white);
  for (uint32 p = 1; p < c.planes; p++) white += " " + std::to_string(c.white);
  EXPECT_EQ(tags[rawGroup + ":WhiteLevel"], white);
  EXPECT_EQ(tags[rawGroup + ":DefaultCropSize"], "120 90");
  EXPECT_EQ(tags["IFD0:NewRawImageDigest"], IndependentNewDigest(samples, w, h, c.planes));
  EXPECT_EQ(tags["IFD0:RawImageDigest"], c.bigEndian ? IndependentDigest(samples) : "");
  if (c.cfa) {
    EXPECT_EQ(tags[rawGroup + ":CFAPattern2"], "0 1 1 2");
    EXPECT_EQ(tags[rawGroup + ":BlackLevel"], "64 65 63 64");
    EXPECT_EQ(tags["IFD0:AsShotNeutral"], "0.45 1 0.75");
  }
  if (c.previews) {
    EXPECT_EQ(tags["IFD0:PreviewApplicationName"], "Test");
  }

  // LibRaw 0.20 reads no uncompressed tiled raw image.
  if (c.uncompressed && c.tile) return;
  const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(path);
  ASSERT_TRUE(lr.ok) << lr.error;
  ASSERT_EQ(lr.width, (int)w);
  ASSERT_EQ(lr.height, (int)h);
  // LibRaw holds three-plane images with a fourth, unused sample per pixel.
  ASSERT_EQ((uint32)lr.components, c.planes == 3 ? 4u : c.planes);
  ASSERT_EQ(lr.values.size(), (size_t)w * h * lr.components);
  for (size_t px = 0; px < (size_t)w * h; px++)
    for (uint32 p = 0; p < c.planes; p++)
      ASSERT_EQ(lr.values[px * lr.components + p], samples[px * c.planes + p]) << "pixel " << px << " plane " << p;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DngFileWriter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });
