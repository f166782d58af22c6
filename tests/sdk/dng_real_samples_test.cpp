// Stage 1 of the real samples: against the reference digests and against LibRaw, sample for sample.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_tile_buffer.h"
#include "tests/common/testdata.h"
#include "tests/sdk/dng_sample_reader.h"

namespace {

struct Reference {
  std::string file;
  bool refuse = false;
  uint32 width = 0, height = 0;
  std::string md5;
};

std::vector<Reference> LoadReferences() {
  std::vector<Reference> refs;
  std::ifstream in(tavtest::TestDataPath("dng-stage1-md5.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Reference r;
    std::string size;
    ss >> r.file >> size;
    if (size == "refuse") {
      r.refuse = true;
    } else {
      std::sscanf(size.c_str(), "%ux%u", &r.width, &r.height);
      ss >> r.md5;
    }
    refs.push_back(r);
  }
  return refs;
}

// Returns the error code of reading the file (0 when it was read and is a valid DNG, -1 when it
// parsed but is not a valid DNG).
int ReadOutcome(const std::string& path, tavtest::SampleRead& read) {
  try {
    tavtest::ReadDNGFile(path, read);
  } catch (const dng_exception& e) {
    return e.ErrorCode();
  }
  return read.valid ? 0 : -1;
}

void CheckReference(const Reference& ref) {
  SCOPED_TRACE(ref.file);
  tavtest::SampleRead read;
  const int outcome = ReadOutcome(tavtest::TestDataPath("dng/" + ref.file), read);
  if (ref.refuse) {
    EXPECT_NE(outcome, 0) << "the reference refuses this file";
    return;
  }
  ASSERT_EQ(outcome, 0);
  const dng_image* s1 = read.negative->Stage1Image();
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->Width(), ref.width);
  EXPECT_EQ(s1->Height(), ref.height);
  EXPECT_EQ(tavtest::Stage1Md5(*s1), ref.md5);
  EXPECT_FALSE(read.negative->IsDamaged());
}

TEST(DngRealSamples, Stage1MatchesTheReferenceDigests) {
  TAV_REQUIRE_SAMPLE("dng-stage1-md5.txt");
  const std::vector<Reference> refs = LoadReferences();
  ASSERT_GE(refs.size(), 15u);
  for (const Reference& ref : refs) CheckReference(ref);
}

// LibRaw 0.20 misreads these layouts (the sample list says so); the reference digests cover them.
const std::set<std::string> kLibRawMisreads = {
    "canon-eos550d-cfa-ljpeg1-strips-14bit.dng",  // only the first of several lossless-JPEG strips
    "fujifilm-x-t100-cfa-xmp-radialdistort.dng",  // uncompressed tiles
};

// LibRaw 0.20 maps the 8-bit samples of lossy JPEG raw data through a curve of its own that it does
// not expose: there every value of ours must still map to one LibRaw value per plane.
const std::set<std::string> kLibRawRemapsLossy = {"canon-eos6d-acr-lossy-linearraw.dng"};

// Compares stage 1 with LibRaw's unpacked samples; false when LibRaw cannot decode the file.
bool CompareWithLibRaw(const Reference& ref) {
  SCOPED_TRACE(ref.file);
  const std::string path = tavtest::TestDataPath("dng/" + ref.file);
  LibRaw lr;
  if (lr.open_file(path.c_str()) != LIBRAW_SUCCESS || lr.unpack() != LIBRAW_SUCCESS) return false;
  tavtest::SampleRead read;
  EXPECT_EQ(ReadOutcome(path, read), 0);
  if (!read.negative || !read.negative->Stage1Image()) return true;
  const dng_image& s1 = *read.negative->Stage1Image();
  const auto& sz = lr.imgdata.sizes;
  EXPECT_EQ(uint32(sz.raw_width), s1.Width());
  EXPECT_EQ(uint32(sz.raw_height), s1.Height());
  if (uint32(sz.raw_width) != s1.Width() || uint32(sz.raw_height) != s1.Height()) return true;
  const ushort* curve = lr.imgdata.color.curve;  // LibRaw maps samples through LinearizationTable
  const auto& rd = lr.imgdata.rawdata;
  uint32 planes = 0;
  const ushort* data = nullptr;
  if (rd.raw_image) {
    planes = 1, data = rd.raw_image;
  } else if (rd.color3_image) {
    planes = 3, data = &rd.color3_image[0][0];
  } else if (rd.color4_image) {
    planes = 4, data = &rd.color4_image[0][0];
  }
  EXPECT_NE(data, nullptr);
  if (!data) return true;
  const size_t pitch = sz.raw_pitch / 2;  // in samples
  const uint32 ours = std::min(planes, s1.Planes());
  dng_const_tile_buffer t(s1, s1.Bounds());
  const bool remapped = kLibRawRemapsLossy.count(ref.file) != 0;
  std::vector<std::vector<int32>> seen(ours, std::vector<int32>(65536, -1));
  uint64 differ = 0;
  for (uint32 r = 0; r < s1.Height(); ++r)
    for (uint32 c = 0; c < s1.Width(); ++c)
      for (uint32 p = 0; p < ours; ++p) {
        uint16 mine = curve[*t.ConstPixel_uint16(int32(r), int32(c), p)];
        const uint16 theirs = data[r * pitch + size_t(c) * planes + p];
        if (remapped) {
          int32& m = seen[p][mine];
          if (m < 0) m = theirs;
          mine = uint16(m);
        }
        if (mine != theirs && differ++ < 3)
          ADD_FAILURE() << "row " << r << " col " << c << " plane " << p << ": " << mine << " vs LibRaw " << theirs;
      }
  EXPECT_EQ(differ, 0u);
  return true;
}

TEST(DngRealSamples, Stage1EqualsLibRawSampleForSample) {
  TAV_REQUIRE_SAMPLE("dng-stage1-md5.txt");
  uint32 compared = 0;
  for (const Reference& ref : LoadReferences())
    if (!ref.refuse && !kLibRawMisreads.count(ref.file) && CompareWithLibRaw(ref)) ++compared;
  EXPECT_GE(compared, 10u);
}

TEST(DngRealSamples, DamagedSamplesFailCleanly) {
  for (const char* name : {"dng/leica-m10-truncated-100k.dng", "dng/canon-eos350d-stripped-metadata-only.dng"}) {
    TAV_REQUIRE_SAMPLE(name);
    tavtest::SampleRead read;
    const int outcome = ReadOutcome(tavtest::TestDataPath(name), read);
    EXPECT_TRUE(outcome == -1 || outcome == dng_error_bad_format || outcome == dng_error_end_of_file) << name << ": " << outcome;
  }
}

}  // namespace
