// Stage 2 of the real samples against the reference digests and the linearisation formula.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_md5_printer.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "tests/common/testdata.h"

namespace {

// One reference line: either a refusal, or the expected stage-2 width, height and plane-0 MD5.
struct Reference {
  bool refuse = false;
  uint32 width = 0, height = 0;
  std::string md5;
};

// file -> reference line of dng-stage2-md5.txt ('#' lines are its header).
std::map<std::string, Reference> ReadReferences() {
  std::map<std::string, Reference> refs;
  std::ifstream in(tavtest::TestDataPath("dng-stage2-md5.txt"));
  std::string line;
  while (std::getline(in, line)) {
    // Every other line reads as "file size md5", where size is either WxH or the word refuse.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string file, size, md5;
    words >> file >> size >> md5;
    Reference r;
    if (size == "refuse") {
      r.refuse = true;
    } else if (std::sscanf(size.c_str(), "%ux%u", &r.width, &r.height) == 2) {
      r.md5 = md5;
    } else {
      continue;
    }
    // A later line for the same file replaces an earlier one.
    refs[file] = r;
  }
  return refs;
}

// Members are destroyed in reverse order, so the negative goes before the stream and the host.
struct Opened {
  dng_host host;
  std::unique_ptr<dng_file_stream> stream;
  dng_info info;
  AutoPtr<dng_negative> negative;
};

// Parses and reads stage 1; throws the layer's errors.
std::unique_ptr<Opened> Open(const std::string& path) {
  auto o = std::make_unique<Opened>();
  // Set so that stage 1 can still be read after BuildStage2Image, as the linearisation test does.
  o->host.SetKeepStage1(true);
  o->stream = std::make_unique<dng_file_stream>(path.c_str());
  o->info.Parse(o->host, *o->stream);
  o->info.PostParse(o->host);
  // Unlike ReadDNG in the sample reader, an invalid file throws here, so callers see every failure
  // as a dng_exception.
  if (!o->info.IsValidDNG()) ThrowBadFormat("not a valid DNG");
  o->negative.Reset(o->host.Make_dng_negative());
  o->negative->Parse(o->host, *o->stream, o->info);
  o->negative->PostParse(o->host, *o->stream, o->info);
  // Unlike ReadDNG, the raw image digest is not validated here.
  o->negative->ReadStage1Image(o->host, *o->stream, o->info);
  return o;
}

// Same digest form as Stage1Md5, but each row is fetched through image.Get into a one-row 16-bit
// planar buffer instead of read from a tile buffer.
std::string Plane0Digest(const dng_image& image) {
  const dng_rect b = image.Bounds();
  std::vector<uint16> row(b.W());
  std::vector<uint8> bytes(row.size() * 2);
  dng_md5_printer md5;
  for (int32 r = b.t; r < b.b; ++r) {
    dng_pixel_buffer buffer(dng_rect(r, b.l, r + 1, b.r), 0, 1, ttShort, pcPlanar, row.data());
    image.Get(buffer);
    for (size_t c = 0; c < row.size(); ++c) {
      bytes[2 * c] = uint8(row[c] >> 8);
      bytes[2 * c + 1] = uint8(row[c]);
    }
    md5.Process(bytes.data(), bytes.size());
  }
  std::string hex = md5.Result().ToHexString();
  // The cast to unsigned char avoids passing a negative char to tolower, which is undefined.
  for (char& ch : hex) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return hex;
}

// Not-yet-implemented marks a raw format this build cannot decode, which the tests skip rather
// than fail on.
bool ReaderMissing(const dng_exception& e) { return e.ErrorCode() == dng_error_not_yet_implemented; }

// Files whose stage 2 is known to differ from the reference (none now); skipped so that the
// rest keeps guarding.
const std::set<std::string> kStage2Open = {};

TEST(DngStage2Samples, MatchTheReferenceDigests) {
  TAV_REQUIRE_SAMPLE("dng-stage2-md5.txt");
  const auto refs = ReadReferences();
  ASSERT_FALSE(refs.empty());
  for (const auto& [file, ref] : refs) {
    const std::string rel = "dng/" + file;
    // Samples absent from the test data folder are skipped, so the test runs on any subset of
    // them.
    if (!tavtest::HaveTestData(rel) || kStage2Open.count(file)) continue;
    SCOPED_TRACE(file);
    std::unique_ptr<Opened> o;
    try {
      o = Open(tavtest::TestDataPath(rel));
      o->negative->BuildStage2Image(o->host);
    } catch (const dng_exception& e) {
      // GTEST_SKIP returns from the whole test, so one missing reader also skips every file after
      // it.
      if (ReaderMissing(e)) GTEST_SKIP() << "raw reader not available yet";
      // Any other error passes only where the reference refuses the file as well.
      EXPECT_TRUE(ref.refuse) << "refused with " << e.ErrorCode();
      continue;
    }
    if (ref.refuse) {
      // Where the reference refuses a file, our reading may still succeed; stage 2 must
      // then at least be a sane image.
      EXPECT_FALSE(o->negative->Stage2Image()->Bounds().IsEmpty());
      continue;
    }
    const dng_image& stage2 = *o->negative->Stage2Image();
    EXPECT_EQ(stage2.Width(), ref.width);
    EXPECT_EQ(stage2.Height(), ref.height);
    EXPECT_EQ(Plane0Digest(stage2), ref.md5);
  }
}

TEST(DngStage2Samples, FollowTheLinearisationFormulaWithoutTablesOrOpcodes) {
  // Files with neither a linearisation table nor opcode lists 1 and 2.
  const char* files[] = {"canon-eos30d-cfa-uncompressed-strips-bigendian.dng", "canon-eos550d-magiclantern-relabelled.dng",
                         "pentax-k-1-cfa-uncompressed-orientation8.dng", "fujifilm-x-t100-cfa-xmp-radialdistort.dng",
                         "leica-q2-mono-linearraw-ljpeg-tiled.dng"};
  for (const char* file : files) {
    const std::string rel = std::string("dng/") + file;
    if (!tavtest::HaveTestData(rel) || kStage2Open.count(file)) continue;
    SCOPED_TRACE(file);
    std::unique_ptr<Opened> o;
    try {
      o = Open(tavtest::TestDataPath(rel));
    } catch (const dng_exception& e) {
      if (ReaderMissing(e)) GTEST_SKIP() << "raw reader not available yet";
      FAIL() << "error " << e.ErrorCode();
    }
    dng_negative& n = *o->negative;
    ASSERT_EQ(n.OpcodeList1().Count() + n.OpcodeList2().Count(), 0u);
    n.NeedLinearizationInfo();
    const dng_linearization_info& info = *n.GetLinearizationInfo();
    ASSERT_EQ(info.LinearizationTableCount(), 0u);
    const dng_rect active = info.ActiveAreaWithin(n.Stage1Image()->Bounds());
    // Black levels repeat in a rows x cols tile; plane 0 of each entry is copied into a local
    // table.
    const uint32 rows = info.fBlackLevelRepeatRows, cols = info.fBlackLevelRepeatCols;
    real64 black[8][8];
    for (uint32 r = 0; r < rows; ++r)
      for (uint32 c = 0; c < cols; ++c) black[r][c] = info.fBlackLevel[r][c][0];
    const real64 white = info.fWhiteLevel[0];
    const real64 maxBlack = info.MaxBlackLevel(0);

    n.BuildStage2Image(o->host);
    const dng_image& stage1 = *n.Stage1Image();
    const dng_image& stage2 = *n.Stage2Image();
    // Stage 2 is the active area moved to origin zero, so stage-2 row r comes from stage-1 row
    // active.t + r.
    ASSERT_EQ(stage2.Bounds(), dng_rect(active.H(), active.W()));
    uint64 checked = 0;
    // Every seventh row is checked; r and c are relative to the active area, which is also the
    // phase used for the black pattern.
    for (int32 r = 0; r < int32(active.H()); r += 7) {
      std::vector<uint16> raw(active.W()), lin(active.W());
      dng_pixel_buffer rb(dng_rect(active.t + r, active.l, active.t + r + 1, active.r), 0, 1, ttShort, pcPlanar, raw.data());
      dng_pixel_buffer lb(dng_rect(r, 0, r + 1, int32(active.W())), 0, 1, ttShort, pcPlanar, lin.data());
      stage1.Get(rb);
      stage2.Get(lb);
      for (uint32 c = 0; c < active.W(); ++c) {
        // For example raw 1000, black 256, white 4095 and maxBlack 256 give 744 * 65535 / 3839 ≈
        // 12700.7, which rounds to 12701.
        const real64 y = (raw[c] - black[r % rows][c % cols]) * 65535.0 / (white - maxBlack);
        // A repeat pattern is subtracted in fixed point, as the reference does: within one code.
        const real64 want = std::floor(std::clamp(y, 0.0, 65535.0) + 0.5);
        // With a single black level the code must match exactly; a repeat pattern allows a
        // difference of one code.
        if (rows * cols > 1) ASSERT_NEAR(lin[c], want, 1.0) << r << "," << c;
        else ASSERT_EQ(lin[c], want) << r << "," << c;
        ++checked;
      }
    }
    // Guards against a file whose active area yields too few samples for the check to mean
    // anything.
    EXPECT_GT(checked, 1000u);
  }
}

TEST(DngStage2Samples, DamagedFilesFailCleanly) {
  for (const char* file : {"leica-m10-truncated-100k.dng", "canon-eos350d-stripped-metadata-only.dng"}) {
    const std::string rel = std::string("dng/") + file;
    if (!tavtest::HaveTestData(rel) || kStage2Open.count(file)) continue;
    SCOPED_TRACE(file);
    try {
      auto o = Open(tavtest::TestDataPath(rel));
      o->negative->BuildStage2Image(o->host);
      // Reached only when both Open and BuildStage2Image succeeded on a damaged file.
      ADD_FAILURE() << "a damaged file built a stage 2";
    } catch (const dng_exception& e) {
      // Any thrown code other than none counts as a clean failure.
      EXPECT_NE(e.ErrorCode(), dng_error_none);
    }
  }
}

}  // namespace
