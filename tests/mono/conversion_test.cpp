// The conversion road through DoMonochrome: result codes, the written file as our reader,
// exiftool, LibRaw and the program's converter see it, the source left untouched, and
// conversions from two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "dng/shared/class_sblmhost.h"
#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/model_text.h"
#include "mono/class_dngnegative.h"
#include "mono/conversion_cost.h"
#include "platform/core/decode_cap.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/mono/mono_output.h"
#include "tests/sdk/dng_written_file.h"
#include "tests/common/decode_fixture.h"
#include "tests/dng/parsed_negative.h"
#include "tests/sdk/oversized_dng.h"

namespace {

using monotest::Convert;
using monotest::CopyInto;

// Tests that need this sample skip through TAV_REQUIRE_SAMPLE when the test data is absent.
const char kQ2Mono[] = "dng/leica-q2-mono-linearraw-ljpeg-tiled.dng";

// A small fixture: CFA (RGGB) unless planes is 1 and cfa false.
dng_fixture_spec Fixture(const std::string& model, bool cfa = true) { return monotest::SmallFixture(model, cfa); }

// Returns the path so a case's lambda can hand it straight to Convert.
std::string WriteFixture(const dng_fixture_spec& spec, const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  WriteFixtureDNG(spec, path);
  return path;
}

namespace fs = std::filesystem;

// The cost the library books for the file, parsed as it parses it.
uint64 CostOf(const std::string& path) {
  // Parses the file with DNGNegative::Make, so the cost is worked out on the same negative class
  // the converter builds.
  tavtest::ParsedNegative p(path, &DNGNegative::Make);
  return sblm::ConversionCostBytes(p.info, p.stream, *p.negative);
}

// what labels the case and becomes its generated test name. expected is Convert's result code.
// make builds or copies the input into the given folder and returns its path, where an empty path
// means skip. method is Convert's second argument.
struct CodeCase {
  const char* what;
  int expected;
  std::function<std::string(const std::string& folder)> make;
  int method = 0;
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.what; }

class ResultCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResultCodes, DoMonochromeAnswers) {
  const CodeCase& c = GetParam();
  // A fresh folder for each case, so the file count reflects only this conversion.
  const std::string folder = tavtest::MakeTempDir("mono-codes");
  const std::string path = c.make(folder);
  // Only Sample returns an empty path, when the data file is absent.
  if (path.empty()) GTEST_SKIP() << "sample missing";
  // Counts directory entries as the distance from the iterator to its default end.
  auto count = [&] { return std::distance(std::filesystem::directory_iterator(folder), {}); };
  const auto files = count();
  EXPECT_EQ(Convert(path, c.method), c.expected) << c.what;
  // Only a written conversion leaves a file beside the source.
  EXPECT_EQ(count(), files + (c.expected == 1 ? 1 : 0)) << c.what;
}

// Copies the sample into the folder, so the output is written beside the copy and never beside the
// test data.
std::string Sample(const std::string& rel, const std::string& folder, const std::string& name) {
  if (!tavtest::HaveTestData(rel)) return "";
  return CopyInto(tavtest::TestDataPath(rel), folder, name);
}

// A fixture whose last raw tiles are overwritten: its directories are valid, its pixels do not decode.
std::string DamagedFixture(const std::string& folder) {
  // Directories are written before the tiles, so damaging the tail leaves the parse intact.
  dng_fixture_spec spec = Fixture("Canon EOS 30D");
  spec.fWidth = 512;
  spec.fHeight = 512;
  const std::string path = WriteFixture(spec, folder, "damaged.dng");
  std::vector<unsigned char> bytes = monotest::FileBytes(path);
  // The raw tiles come last.
  std::fill(bytes.begin() + (std::ptrdiff_t)(bytes.size() * 2 / 3), bytes.end(), 0xFF);
  // Rewrites the same path and truncates it to the damaged bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return path;
}

// Codes as expected here: 1 written, 0 camera not listed, 4 one channel on any model other than
// exactly "LEICA Q2 MONO", 5 a TIFF that is not a DNG, 3 every other failure.
INSTANTIATE_TEST_SUITE_P(
    Mono, ResultCodes,
    ::testing::Values(
        CodeCase{"unlisted camera", 0,
                 [](const std::string& f) { return WriteFixture(Fixture("Some Unlisted Camera"), f, "u.dng"); }},
        CodeCase{"unlisted camera, real file", 0,
                 [](const std::string& f) { return Sample("dng/canon-kissx4-magiclantern-cfa-uncompressed.dng", f, "k.dng"); }},
        CodeCase{"one channel, other model", 4,
                 [](const std::string& f) { return WriteFixture(Fixture("Canon EOS 30D", false), f, "m.dng"); }},
        CodeCase{"one channel, unlisted model", 4,
                 [](const std::string& f) { return WriteFixture(Fixture("Some Unlisted Camera", false), f, "m.dng"); }},
        CodeCase{"LEICA Q2 MONO with a trailing blank", 4,
                 [](const std::string& f) { return WriteFixture(Fixture("LEICA Q2 MONO ", false), f, "m.dng"); }},
        CodeCase{"LEICA Q2 MONO", 1,
                 [](const std::string& f) { return WriteFixture(Fixture("LEICA Q2 MONO", false), f, "m.dng"); }},
        CodeCase{"TIFF that is not a DNG", 5, [](const std::string& f) { return Sample("images/sample-le.tif", f, "t.dng"); }},
        CodeCase{"JPEG named .dng", 3,
                 [](const std::string& f) { return Sample("images/orientation-3-landscape.jpg", f, "j.dng"); }},
        CodeCase{"missing file", 3, [](const std::string& f) { return f + "/absent.dng"; }},
        // IFD 0's values lie past the cut: a read error of the parse, not an invalid DNG.
        CodeCase{"truncated real file", 3, [](const std::string& f) { return Sample("dng/leica-m10-truncated-100k.dng", f, "t.dng"); }},
        CodeCase{"raw data damaged", 3, DamagedFixture},
        CodeCase{"no interpolation for code 5", 3,
                 [](const std::string& f) { return WriteFixture(Fixture("Canon EOS 30D"), f, "c.dng"); }, 5},
        CodeCase{"no interpolation for code -1", 3,
                 [](const std::string& f) { return WriteFixture(Fixture("Canon EOS 30D"), f, "c.dng"); }, -1},
        CodeCase{"non-Bayer mosaic", 3,
                 [](const std::string& f) {
                   // Two reds on the top row is not a Bayer layout, so interpolation is refused.
                   dng_fixture_spec s = Fixture("Canon EOS 30D");
                   const uint8 pattern[4] = {0, 0, 1, 2};
                   std::copy(pattern, pattern + 4, s.fCFAPattern);
                   return WriteFixture(s, f, "c.dng");
                 }},
        CodeCase{"mosaic too small for the filters", 3, [](const std::string& f) {
                   dng_fixture_spec s = Fixture("Canon EOS 30D");
                   // A 2×2 mosaic is below the four rows and columns that CanInterpolate accepts.
                   s.fWidth = 2;
                   s.fHeight = 2;
                   return WriteFixture(s, f, "c.dng");
                 }}),
    [](const ::testing::TestParamInfo<CodeCase>& i) {
      // Each non-alphanumeric character becomes '_', so "JPEG named .dng" gives "JPEG_named__dng".
      std::string n = i.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Raw images larger than their file can hold fail as damaged files do, and leave no output.
TEST(MonoResult, OversizedRawImagesFailAsDamagedFiles) {
  for (const tavtest::oversized_case& c : tavtest::OversizedCases()) {
    SCOPED_TRACE(c.name);
    const std::string folder = tavtest::MakeTempDir("mono-oversized");
    // Each case writes its own raw layout under a listed camera, so only the raw size decides the
    // result.
    const std::string path = tavtest::WriteOversizedDNG(c.raw, "Canon EOS 30D", folder + "/oversized.dng");
    EXPECT_EQ(Convert(path), c.refused ? 3 : 1);
    // A refused case leaves only the source in the folder; a written one adds the output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), c.refused ? 1 : 2);
  }
}

// Hostile raws of each codec fail as any other failure (3), with no output: a mosaic's
// conversion is refused at the cap before stage 1 is read; a LinearRaw (whose stage 1 the reader
// bounds to 2^29 samples) fits the cap, is read and then fails, holding no more than it booked.
TEST(MonoResult, HostileRawsFailAtTheCapBeforeStage1IsRead) {
  for (const tavtest::hostile_case& c : tavtest::HostileRaws()) {
    SCOPED_TRACE(c.name);
    const std::string folder = tavtest::MakeTempDir("mono-hostile");
    const std::string path = tavtest::WriteOversizedDNG(c.raw, "Canon EOS 30D", folder + "/hostile.dng");
    // The cost is worked out before converting, so it can be checked against the cap.
    const uint64 cost = CostOf(path);
    // Cases whose compression is 34892 are the LinearRaw ones; all others are mosaics.
    const bool mosaic = c.raw.compression != 34892;
    EXPECT_EQ(cost > tav::kRawCapBytes, mosaic) << cost / 1e6 << " MB";
    // ::_exit(1) turns a result other than 3 into a failed run. The next check expects such a run
    // to show up as a negative peak.
    const long long peak = tavtest::PeakBytesOf([&] {
      if (Convert(path) != 3) ::_exit(1);
    });
    EXPECT_GE(peak, 0) << "not refused as a failure";
    // 64ll << 20 is 64 MiB, far below what reading the raw would take.
    if (mosaic) EXPECT_LT(peak, 64ll << 20) << "the refusal held the raw";
    // A sanitizer's shadow memory hides what the read itself holds.
    else if (!tavtest::kSanitized) EXPECT_LE(double(peak), double(cost) * 1.15 + 8e6) << "the read held more than it booked";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  }
}

// What a conversion really holds at its largest against its cost, with every interpolation: the
// cost bounds the peak and is not far above it; a camera-sized raw (102 million pixels) fits.
TEST(MonoResult, ConversionCostBoundsItsMeasuredPeak) {
  // Peaks measured under a sanitizer include its own memory, so the bounds below would not hold.
  if (tavtest::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory hides the conversion's own peak";
  const std::string folder = tavtest::MakeTempDir("mono-cost");
  dng_fixture_spec spec = Fixture("Canon EOS 30D");
  // 4000 × 3000 is 12 million pixels, hence the file name.
  spec.fWidth = 4000;
  spec.fHeight = 3000;
  const std::string fixture = WriteFixture(spec, folder, "12mp.dng");
  struct Case {
    std::string name, path;
    int method;
  };
  std::vector<Case> cases;
  // Interpolation methods 0 to 4 on the same fixture.
  for (int method = 0; method <= 4; ++method) cases.push_back({"fixture 4000x3000", fixture, method});
  for (const char* sample : {"dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", "dng/leica-q2-mono-linearraw-ljpeg-tiled.dng",
                             "dng/nikon-d850-cfa-linearizationtable-ljpeg12.dng"}) {
    TAV_REQUIRE_SAMPLE(sample);
    // sample + 4 drops the "dng/" prefix from the label.
    cases.push_back({sample + 4, CopyInto(tavtest::TestDataPath(sample), folder, fs::path(sample).filename().string()), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " method " + std::to_string(c.method));
    const uint64 cost = CostOf(c.path);
    const long long peak = tavtest::PeakBytesOf([&] {
      if (Convert(c.path, c.method) != 1) ::_exit(1);
    });
    // Prints each case's cost and peak, so the margin is visible in the log.
    std::printf("%-55s method %d  cost %7.1f MB  peak %7.1f MB\n", c.name.c_str(), c.method, cost / 1e6, peak / 1e6);
    ASSERT_GT(peak, 0) << "the conversion failed";
    // A cost of 100 MB allows a peak of up to 123 MB.
    EXPECT_LE(double(peak), double(cost) * 1.15 + 8e6) << "the cost is below what the conversion holds";
    // A peak of 40 MB allows a cost of up to 128 MB.
    EXPECT_LE(double(cost), double(peak) * 3 + 8e6) << "the cost is far above what the conversion holds";
    // Removes this case's outputs. None of the source names contain "_M", so only outputs match.
    for (const std::string& out : monotest::FilesContaining(folder, "_M")) fs::remove(folder + "/" + out);
  }
  const std::string large =
      tavtest::WriteOversizedDNG({11648, 8736, 256, tavtest::ZeroTileStream(256), 8, true}, "Canon EOS 30D", folder + "/large.dng");
  EXPECT_LE(CostOf(large), tav::kRawCapBytes);
}

// The monochrome-sensor camera runs no interpolation: its stage 1 is written as it was read.
TEST(MonoOutput, MonochromeSensorFileIsWrittenUnchangedAndReadsBackEverywhere) {
  TAV_REQUIRE_SAMPLE(kQ2Mono);
  const std::string folder = tavtest::MakeTempDir("mono-q2");
  const std::string source = CopyInto(tavtest::TestDataPath(kQ2Mono), folder, "L1004321.DNG");
  const auto before = monotest::FileBytes(source);
  // Red and blue weights of 10 and code 12, which puts "_M12" in the output name.
  ASSERT_EQ(Convert(source, 0, 10, 10, 12), 1);
  // The source must still be the same, byte for byte.
  EXPECT_EQ(monotest::FileBytes(source), before);

  // No abbreviation for this camera, and no temporary file left behind.
  const std::string out = folder + "/L1004321_M12.DNG";
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(monotest::FilesContaining(folder, ".tmp").size(), 0u);

  monotest::ReadBack src(source), got(out);
  ASSERT_TRUE(got.valid);
  // The written stage 1 must match the source sample for sample.
  EXPECT_EQ(got.Samples(), src.Samples());
  const dng_ifd& m = got.Main();
  EXPECT_EQ(m.fSamplesPerPixel, 1u);
  EXPECT_EQ(m.fPhotometricInterpretation, 34892u);
  EXPECT_EQ(m.fCompression, 7u);
  EXPECT_EQ(got.negative->Stage1Image()->PixelType(), (uint32)ttShort);
  EXPECT_EQ(got.negative->ColorChannels(), 1u);
  // Active area, default crop and orientation carry over from the source.
  EXPECT_TRUE(m.fActiveArea == src.Main().fActiveArea);
  EXPECT_TRUE(got.negative->DefaultCropSizeH() == src.negative->DefaultCropSizeH());
  EXPECT_TRUE(got.negative->DefaultCropOriginV() == src.negative->DefaultCropOriginV());
  EXPECT_EQ(got.negative->Metadata().BaseOrientation().GetTIFF(), src.negative->Metadata().BaseOrientation().GetTIFF());

  // One preview, 640 on the long side, with the mark.
  ASSERT_EQ(got.info.fPreviewIndices.size(), 1u);
  const dng_ifd& p = *got.info.fIFD[got.info.fPreviewIndices[0]];
  // Either side may be the long one, depending on orientation.
  EXPECT_EQ(std::max(p.fImageWidth, p.fImageLength), 640u);
  EXPECT_EQ(p.fSamplesPerPixel, 3u);
  EXPECT_STREQ(p.fPreviewApplicationName.Get(), "Sablemere");
  EXPECT_STREQ(p.fPreviewApplicationVersion.Get(), "Version 1.8.0");
  EXPECT_STREQ(p.fPreviewSettingsName.Get(), "Default");
  EXPECT_EQ(p.fPreviewColorSpace, 2u);

  // RawDataUniqueID: eight lower-case hexadecimal digits, each followed by a zero byte.
  const dng_fingerprint& id = got.negative->RawDataUniqueID();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(std::isxdigit(id.data[2 * i]) && !std::isupper(id.data[2 * i])) << i;
    EXPECT_EQ(id.data[2 * i + 1], 0) << i;
  }

  // LibRaw reads the same samples.
  const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(out);
  // LibRaw opens the output and gives a single component with the same samples.
  ASSERT_TRUE(lr.ok) << lr.error;
  EXPECT_EQ(lr.components, 1);
  EXPECT_EQ(std::vector<uint16>(lr.values.begin(), lr.values.end()), got.Samples());
}

TEST(MonoOutput, ExifToolFindsNothingAndTheProgramRendersItAsMonochrome) {
  TAV_REQUIRE_SAMPLE(kQ2Mono);
  TAV_REQUIRE_EXIFTOOL();
  const std::string folder = tavtest::MakeTempDir("mono-q2-tools");
  const std::string source = CopyInto(tavtest::TestDataPath(kQ2Mono), folder, "q.dng");
  ASSERT_EQ(Convert(source), 1);
  const std::string out = folder + "/q_M1.dng";
  const std::vector<std::string> findings = tavtest::ExifToolFindings(out);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0], "Validate: OK");
  // Paths are wrapped in single quotes for the shell, and the render is written into the test's
  // folder.
  const std::string render = tavtest::RunCommand(tavtest::BinDir() + "/dngtool render '" + out + "' '" + folder + "/r.png'");
  // The render output must contain "result: -3", which this test reads as the monochrome
  // rendering.
  EXPECT_NE(render.find("result: -3"), std::string::npos) << render;
}

// An output name that cannot be replaced fails the conversion and leaves no partial file.
TEST(MonoOutput, FailedWriteLeavesNoFileAndTheSourceIntact) {
  TAV_REQUIRE_SAMPLE(kQ2Mono);
  const std::string folder = tavtest::MakeTempDir("mono-fail");
  const std::string source = CopyInto(tavtest::TestDataPath(kQ2Mono), folder, "q.dng");
  const auto before = monotest::FileBytes(source);
  // A non-empty directory sits at the output name, so no file can replace it.
  std::filesystem::create_directories(folder + "/q_M1.dng/inside");
  EXPECT_EQ(Convert(source), 3);
  // The blocking directory and its contents survive the failed conversion.
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/q_M1.dng/inside"));
  EXPECT_EQ(monotest::FilesContaining(folder, ".tmp").size(), 0u);
  EXPECT_EQ(monotest::FileBytes(source), before);
}

TEST(MonoOutput, AnEarlierOutputIsReplacedWhole) {
  TAV_REQUIRE_SAMPLE(kQ2Mono);
  const std::string folder = tavtest::MakeTempDir("mono-again");
  const std::string source = CopyInto(tavtest::TestDataPath(kQ2Mono), folder, "q.dng");
  { std::ofstream(folder + "/q_M1.dng") << "an earlier, longer output that must not survive in part"; }
  ASSERT_EQ(Convert(source), 1);
  monotest::ReadBack got(folder + "/q_M1.dng");
  EXPECT_TRUE(got.valid);
}

// Paths are UTF-8: any characters reach the right file.
TEST(MonoOutput, UnicodeNamesReachTheRightFile) {
  TAV_REQUIRE_SAMPLE(kQ2Mono);
  // Non-ASCII characters appear in both the folder and the file name.
  const std::string folder = tavtest::MakeTempDir("mono-ünï") + "/写真 📷";
  std::filesystem::create_directories(folder);
  const std::string source = CopyInto(tavtest::TestDataPath(kQ2Mono), folder, "Ærø é 😀.dng");
  ASSERT_EQ(Convert(source, 0, 0, 0, 3), 1);
  // The output name is the source stem plus "_M3", with the extension kept.
  EXPECT_TRUE(std::filesystem::exists(folder + "/Ærø é 😀_M3.dng"));
}

}  // namespace

namespace {

// Tests that need this sample skip through TAV_REQUIRE_SAMPLE when it is absent.
const char kPentax[] = "dng/pentax-k-1-cfa-uncompressed-orientation8.dng";

// The library negative of a file, interpolated with VNG as the converter does it.
struct Interpolated {
  // Declaration order matters: the allocator is built before the host, and the negative is
  // destroyed before both.
  dng_memory_allocator allocator;
  SBLMHost host{&allocator, &DNGNegative::Make};
  std::unique_ptr<DNGNegative> negative;
  std::unique_ptr<SupportedCameras> cameras = std::make_unique<SupportedCameras>(CameraTableKind::Library);

  // Runs the steps in order: parse and post-parse the info, make and parse the negative, look up
  // the camera, read stage 1, build the spec, set the site offsets, then interpolate.
  explicit Interpolated(const std::string& path) {
    dng_file_stream stream(path.c_str());
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    negative.reset(static_cast<DNGNegative*>(host.Make_dng_negative()));
    negative->Parse(host, stream, info);
    negative->PostParse(host, stream, info);
    negative->CameraTable = cameras.get();
    negative->CameraType =
        static_cast<int16_t>(cameras->GetCameraTypeOnCameraModel(TrimModelText(negative->ModelName().Get())));
    negative->ReadStage1Image(host, stream, info);
    negative->CreateSpec();
    const dng_rect active = negative->GetLinearizationInfo()->fActiveArea;
    // Only the parity of the active area's top and left counts: a top of 1 makes (0, 0) take the
    // second pattern row, as in the site-map test.
    negative->SetOffsetCompensationForPixels(active.t & 1, active.l & 1);
    EXPECT_TRUE(negative->InterpolateColorVNG(true, false));
  }
  static std::vector<uint16> Samples(const dng_image& image) {
    // Copies plane 0 in row-major order, one uint16 per pixel.
    std::vector<uint16> v(size_t(image.Width()) * image.Height());
    dng_const_tile_buffer b(image, image.Bounds());
    for (uint32 r = 0; r < image.Height(); ++r)
      for (uint32 c = 0; c < image.Width(); ++c) v[size_t(r) * image.Width() + c] = *b.ConstPixel_uint16(int32(r), int32(c), 0);
    return v;
  }
};

TEST(MonoVng, ColourFileReadsBackAsOneChannelLinearRawEverywhere) {
  TAV_REQUIRE_SAMPLE(kPentax);
  const std::string folder = tavtest::MakeTempDir("mono-vng");
  const std::string source = CopyInto(tavtest::TestDataPath(kPentax), folder, "IMGP0001.DNG");
  const auto before = monotest::FileBytes(source);
  // Red and blue weights of 10 and code 7 give the name suffix "_M7_VNG".
  ASSERT_EQ(Convert(source, 0, 10, 10, 7), 1);
  EXPECT_EQ(monotest::FileBytes(source), before);
  const std::string out = folder + "/IMGP0001_M7_VNG.DNG";
  monotest::ReadBack src(source), got(out);
  ASSERT_TRUE(got.valid);
  const dng_ifd& m = got.Main();
  EXPECT_EQ(m.fSamplesPerPixel, 1u);
  EXPECT_EQ(m.fPhotometricInterpretation, 34892u);
  // The output has no mosaic information left: it is a one-channel LinearRaw.
  EXPECT_EQ(got.negative->GetMosaicInfo(), nullptr);
  EXPECT_EQ(got.negative->ColorChannels(), 1u);
  EXPECT_EQ(got.negative->Stage1Image()->PixelType(), (uint32)ttShort);
  EXPECT_TRUE(m.Bounds() == src.Main().Bounds());
  EXPECT_TRUE(m.fActiveArea == src.Main().fActiveArea);
  EXPECT_TRUE(got.negative->DefaultCropSizeV() == src.negative->DefaultCropSizeV());
  // The source's orientation of 8 is kept.
  EXPECT_EQ(got.negative->Metadata().BaseOrientation().GetTIFF(), 8u);
  EXPECT_EQ(got.negative->GetLinearizationInfo()->fWhiteLevel[0], src.negative->GetLinearizationInfo()->fWhiteLevel[0]);
  ASSERT_EQ(got.info.fPreviewIndices.size(), 1u);
  const dng_ifd& p = *got.info.fIFD[got.info.fPreviewIndices[0]];
  // The default crop's proportions at 640 pixels wide.
  const double crop = src.negative->DefaultCropSizeH().As_real64() / src.negative->DefaultCropSizeV().As_real64();
  EXPECT_EQ(p.fImageWidth, 640u);
  // A crop ratio of 1.5 gives 640 / 1.5 = 426.67, plus 0.5, truncated to 427.
  EXPECT_EQ(p.fImageLength, uint32(std::trunc(640.0 / crop + 0.5)));

  const tavtest::LibRawImage lr = tavtest::ReadWithLibRaw(out);
  ASSERT_TRUE(lr.ok) << lr.error;
  EXPECT_EQ(std::vector<uint16>(lr.values.begin(), lr.values.end()), got.Samples());

  const std::string render = tavtest::RunCommand(tavtest::BinDir() + "/dngtool render '" + out + "' '" + folder + "/r.png'");
  EXPECT_NE(render.find("result: -3"), std::string::npos) << render;
  if (tavtest::HaveExifTool()) {
    EXPECT_EQ(tavtest::ExifToolFindings(out)[0], "Validate: OK");
  }
}

// Red and blue 0 write the green plane; red 20 the red plane within the levels; code 65536 is VNG.
TEST(MonoVng, TheMixWeightsPickThePlanes) {
  TAV_REQUIRE_SAMPLE(kPentax);
  const std::string folder = tavtest::MakeTempDir("mono-planes");
  const std::string source = CopyInto(tavtest::TestDataPath(kPentax), folder, "p.dng");
  // Built from the untouched source before any conversion, as the reference planes.
  const Interpolated planes(source);
  // Method 65536 with red and blue at 0 must write exactly the VNG green plane.
  ASSERT_EQ(Convert(source, 65536, 0, 0, 1), 1);
  EXPECT_EQ(monotest::ReadBack(folder + "/p_M1_VNG.dng").Samples(), Interpolated::Samples(*planes.negative->GreenPlane));

  // Red at 20 and blue at 0 select the red plane, clamped to the black and white levels.
  ASSERT_EQ(Convert(source, 0, 20, 0, 2), 1);
  std::vector<uint16> red = Interpolated::Samples(*planes.negative->RedPlane);
  const auto* info = planes.negative->GetLinearizationInfo();
  const uint16 black = uint16(info->MaxBlackLevel(0)), white = uint16(info->fWhiteLevel[0]);
  for (uint16& v : red) v = std::clamp(v, black, white);
  EXPECT_EQ(monotest::ReadBack(folder + "/p_M2_VNG.dng").Samples(), red);

  // Method 4 puts "_BC" in the name instead of "_VNG".
  ASSERT_EQ(Convert(source, 4, 0, 0, 3), 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/p_M3_BC.dng"));
}

// Conversions from two threads at once give what they give one at a time (the camera's
// divergence weight is process-wide).
TEST(MonoVng, TwoThreadsAtOnceWriteWhatOneAtATimeWrites) {
  TAV_REQUIRE_SAMPLE(kPentax);
  const std::string folder = tavtest::MakeTempDir("mono-vng-threads");
  const std::string a = CopyInto(tavtest::TestDataPath(kPentax), folder, "a.dng");
  const std::string b = CopyInto(tavtest::TestDataPath(kPentax), folder, "b.dng");
  // The reference run, one conversion at a time.
  ASSERT_EQ(Convert(a, 0, 10, 10, 1), 1);
  const auto one = monotest::ReadBack(folder + "/a_M1_VNG.dng").Samples();
  // Each result stays -1 unless its thread sets it.
  int ra = -1, rb = -1;
  std::thread ta([&] { ra = Convert(a, 0, 10, 10, 2); });
  // The two threads convert separate copies of the same file, so their outputs do not collide.
  std::thread tb([&] { rb = Convert(b, 0, 10, 10, 2); });
  ta.join();
  tb.join();
  ASSERT_EQ(ra, 1);
  ASSERT_EQ(rb, 1);
  // Both concurrent outputs must equal the reference run's samples.
  EXPECT_EQ(monotest::ReadBack(folder + "/a_M2_VNG.dng").Samples(), one);
  EXPECT_EQ(monotest::ReadBack(folder + "/b_M2_VNG.dng").Samples(), one);
}

}  // namespace
