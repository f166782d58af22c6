// The render's booking at the decode gate: its cost from the raw directory against the peak a
// render really holds, hostile raws refused before stage 1 is read with the reason the box
// shows, and camera-sized raws granted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "dng/class_dngconvert.h"
#include "dng/class_sblm_negative.h"
#include "dng/render_cost.h"
#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/model_text.h"
#include "platform/core/message_box.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/decode_fixture.h"
#include "tests/common/testdata.h"
#include "tests/dng/parsed_negative.h"
#include "tests/sdk/oversized_dng.h"

namespace {

// The cost Open books for the file at the size code, parsed as Open parses it.
tav::DecodeCost CostOf(const std::string& path, int sizeCode, bool lensCorrectionOff = false) {
  tavtest::ParsedNegative p(path, &SBLMNegative::Make);
  static const SupportedCameras cameras(CameraTableKind::Program);
  const std::string model = TrimModelText(p.negative->ModelName().Get() ? p.negative->ModelName().Get() : "");
  const Camera* camera = cameras.GetCameraOnType(cameras.GetCameraTypeOnCameraModel(model));
  return RenderCost(p.info, p.stream, *p.negative,
                    RenderCostInputsFor(*p.negative, camera, sizeCode, lensCorrectionOff, p.host.CropFactor()));
}

std::string WriteFixture(const std::string& name, uint32_t w, uint32_t h, const std::string& model, uint32_t orientation = 1) {
  static const std::string dir = tavtest::MakeTempDir("render-cost");
  dng_fixture_spec spec;
  spec.fWidth = w;
  spec.fHeight = h;
  spec.fModel = model;
  spec.fOrientation = orientation;
  const std::string path = dir + "/" + name;
  WriteFixtureDNG(spec, path);
  return path;
}

// What a render really holds at its largest against its cost: the cost bounds the peak, and is
// not far above it (a render booked far too high would be refused for nothing).
TEST(DngRenderGate, CostBoundsTheMeasuredPeakOfTheRender) {
  if (tavtest::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory hides the render's own peak";
  struct Case {
    std::string name, path;
    int sizeCode;
  };
  const std::string fixture = WriteFixture("12mp.dng", 4000, 3000, "LEICA M10");
  std::vector<Case> cases = {
      {"fixture 4000x3000 at 1:1", fixture, 15},
      {"fixture 4000x3000 at 1:2", fixture, 10},
      {"fixture 4000x3000 at 1:8", fixture, 2},
      {"fixture 4000x3000 turned (6) at 1:1", WriteFixture("12mp-6.dng", 4000, 3000, "LEICA M10", 6), 15},
  };
  // Every sample that renders: warps (the file's own and maker data), lossy LinearRaw, a
  // linearisation table, one colour channel, a turn.
  for (const char* sample :
       {"dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", "dng/canon-eos30d-cfa-uncompressed-strips-bigendian.dng",
        "dng/canon-eos550d-cfa-ljpeg1-strips-14bit.dng", "dng/canon-eos6d-acr-lossy-linearraw.dng",
        "dng/fujifilm-gfx100rf-cfa-xmp-radialdistort-jpegpreview.dng", "dng/fujifilm-x-t100-cfa-xmp-radialdistort.dng",
        "dng/leica-m8-cfa-8bit-linearizationtable-uncompressed.dng", "dng/leica-q-typ116-cfa-warprectilinear.dng",
        "dng/leica-q2-mono-linearraw-ljpeg-tiled.dng", "dng/nikon-d850-cfa-linearizationtable-ljpeg12.dng",
        "dng/pentax-k-1-cfa-uncompressed-orientation8.dng", "dng/sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng"}) {
    TAV_REQUIRE_SAMPLE(sample);
    for (int size : {15, 30}) cases.push_back({std::string(sample + 4) + " size " + std::to_string(size), tavtest::TestDataPath(sample), size});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tav::DecodeCost cost = CostOf(c.path, c.sizeCode);
    ASSERT_NE(cost.Bytes, SIZE_MAX);
    EXPECT_LE(cost.Bytes, tav::kRawCapBytes);
    const long long peak = tavtest::PeakBytesOf([&] {
      tav::RecordingMessageBoxes rec;
      DNGConvert convert;
      int32_t divisor = 0;
      const int32_t result = convert.Open(c.path, c.sizeCode, 0, false, divisor);
      if (result != kOpenRendered && result != kOpenRenderedMonochrome) ::_exit(1);
    });
    std::printf("%-70s cost %8.1f MB  peak %8.1f MB\n", c.name.c_str(), cost.Bytes / 1e6, peak / 1e6);
    ASSERT_GT(peak, 0) << "the render failed";
    const double booked = static_cast<double>(cost.Bytes), held = static_cast<double>(peak);
    EXPECT_LE(held, booked * 1.15 + 8e6) << "the cost is below what the render holds";
    EXPECT_LE(booked, held * 3 + 8e6) << "the cost is far above what the render holds";
  }
}

// Hostile raws of each codec: refused at the gate before stage 1 is allocated, at 1:1 and at the
// size decided by the long edge, with the box every refused picture shows.
TEST(DngRenderGate, HostileRawsAreRefusedBeforeStage1IsRead) {
  const std::string dir = tavtest::MakeTempDir("render-hostile");
  for (const tavtest::hostile_case& c : tavtest::HostileRaws()) {
    const std::string path = tavtest::WriteOversizedDNG(c.raw, "LEICA M10", dir + "/hostile.dng");
    for (int size : {15, 30}) {
      SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size));
      EXPECT_GT(CostOf(path, size).Bytes, tav::kRawCapBytes);
      const std::string reason = "The picture is too large to show: " + std::to_string(c.raw.width) + " x " +
                                 std::to_string(c.raw.height);
      const long long peak = tavtest::PeakBytesOf([&] {
        tav::RecordingMessageBoxes rec;
        DNGConvert convert;
        int32_t divisor = 0;
        if (convert.Open(path, size, 0, false, divisor) != kOpenFailed) ::_exit(1);
        const auto shown = rec.Entries();
        if (shown.size() != 1 || shown[0].title != "Tavrolin" || shown[0].text != "Cannot read " + path + ": " + reason)
          ::_exit(2);
      });
      EXPECT_GE(peak, 0) << "not refused with the reason";
      EXPECT_LT(peak, 64ll << 20) << "the refusal held the raw";
    }
  }
}

// Raws of real cameras' sizes, claimed by a small file as the hostile ones are: the render's
// cost of each at 1:1 and by the long edge, against the raw cap. Sensors of up to about 150
// million pixels fit at 1:1, a lens warp's second stage 3 included; a 384 million pixel raw fits
// only scaled down.
TEST(DngRenderGate, CameraSizedRawsAreGranted) {
  const std::string dir = tavtest::MakeTempDir("render-camera");
  const auto zeros = tavtest::ZeroTileStream(256);
  const struct {
    uint32_t w, h;
    const char* model;
    int sizeCode;
    bool granted;
  } cases[] = {
      {6000, 4000, "LEICA M10", 15, true},         // 24 MP
      {9504, 6336, "LEICA M11", 15, true},         // 60 MP
      {11648, 8736, "Fujifilm GFX 100S", 15, true},  // 102 MP
      {11648, 8736, "Fujifilm GFX 100S", 30, true},
      {11648, 8736, "Fujifilm GFX 100RF", 15, true},  // with the maker-data warp
      {11648, 8736, "Fujifilm GFX 100RF", 30, true},  // 1:8
      {14204, 10652, "LEICA M10", 15, true},          // 151 MP
      {14204, 10652, "LEICA M10", 30, true},          // 1:16
      {24000, 16000, "LEICA M10", 15, false},         // 384 MP
      {24000, 16000, "LEICA M10", 5, true},           // 1:4
  };
  tav::RecordingMessageBoxes rec;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.model + " size " + std::to_string(c.sizeCode));
    const std::string path = tavtest::WriteOversizedDNG({c.w, c.h, 256, zeros, 8, true}, c.model, dir + "/camera.dng");
    const tav::DecodeCost cost = CostOf(path, c.sizeCode);
    EXPECT_EQ(cost.Bytes <= tav::kRawCapBytes, c.granted) << cost.Bytes / 1e6 << " MB";
    EXPECT_EQ(cost.Size, QSize(int(c.w), int(c.h)));
    // With the lens correction off no warp is counted.
    EXPECT_LE(CostOf(path, c.sizeCode, true).Bytes, cost.Bytes);
  }
}

}  // namespace
