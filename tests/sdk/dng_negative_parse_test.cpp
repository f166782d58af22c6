// The negative's fields after Parse and PostParse of the real samples.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "tests/common/testdata.h"

namespace {
// Members are destroyed in reverse order, so the negative goes first, then the info and the
// stream, and the host last.
struct Opened {
  dng_host host;
  std::unique_ptr<dng_file_stream> stream;
  dng_info info;
  AutoPtr<dng_negative> negative;
};

// Info is parsed and post-parsed first. The negative is then made by the host and parsed and
// post-parsed from the same stream and info. The validity check is an EXPECT, so an invalid file
// still goes on to the negative's parse.
std::unique_ptr<Opened> Open(const std::string& rel) {
  auto o = std::make_unique<Opened>();
  o->stream = std::make_unique<dng_file_stream>(tavtest::TestDataPath(rel).c_str());
  o->info.Parse(o->host, *o->stream);
  o->info.PostParse(o->host);
  EXPECT_TRUE(o->info.IsValidDNG());
  o->negative.Reset(o->host.Make_dng_negative());
  o->negative->Parse(o->host, *o->stream, o->info);
  o->negative->PostParse(o->host, *o->stream, o->info);
  return o;
}
}  // namespace

TEST(DngNegativeParse, SampleFields) {
  // A cropW of 0 skips the crop check. list1 to list3 are the expected opcode counts of the three
  // lists. linearizationEntries counts 16-bit table entries.
  struct Case {
    const char* file;
    const char* model;
    uint32 channels;
    double cropW, cropH;
    uint32 tiff;  // orientation
    uint32 list1, list2, list3;
    bool cfa;
    size_t linearizationEntries;
  };
  const Case cases[] = {
      {"canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", "Canon EOS 30D", 3, 3514, 2340, 1, 0, 0, 0, true, 0},
      {"canon-eos6d-acr-lossy-linearraw.dng", "Canon EOS 6D", 3, 1224, 816, 1, 0, 3, 0, false, 0},
      {"leica-q2-mono-linearraw-ljpeg-tiled.dng", "LEICA Q2 MONO", 1, 0, 0, 1, 0, 0, 0, false, 0},
      {"leica-q-typ116-cfa-warprectilinear.dng", "LEICA Q (Typ 116)", 3, 0, 0, 1, 0, 0, 1, true, 0},
      {"leica-m8-cfa-8bit-linearizationtable-uncompressed.dng", "M8 Digital Camera", 3, 0, 0, 1, 0, 0, 0, true, 256},
      {"sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng", "Sony ILCE-7RM3", 3, 0, 0, 6, 0, 0, 0, true, 0},
      {"pentax-k-1-cfa-uncompressed-orientation8.dng", "PENTAX K-1", 3, 0, 0, 8, 0, 0, 0, true, 0},
      {"canon-kissx4-magiclantern-cfa-uncompressed.dng", "Canon EOS Kiss X4", 3, 1734, 1156, 1, 0, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    const std::string rel = std::string("dng/") + c.file;
    TAV_REQUIRE_SAMPLE(rel);
    SCOPED_TRACE(c.file);
    auto o = Open(rel);
    const dng_negative& n = *o->negative;
    EXPECT_EQ(n.ModelName().Text(), c.model);
    EXPECT_EQ(n.ColorChannels(), c.channels);
    // The crop size is compared only for samples that give one.
    if (c.cropW > 0) {
      EXPECT_DOUBLE_EQ(n.DefaultCropSizeH().As_real64(), c.cropW);
      EXPECT_DOUBLE_EQ(n.DefaultCropSizeV().As_real64(), c.cropH);
    }
    // The orientation is computed from the negative's metadata and compared as its TIFF code.
    EXPECT_EQ(n.ComputeOrientation(n.Metadata()).GetTIFF(), c.tiff);
    EXPECT_EQ(n.OpcodeList1().Count(), c.list1);
    EXPECT_EQ(n.OpcodeList2().Count(), c.list2);
    EXPECT_EQ(n.OpcodeList3().Count(), c.list3);
    // Mosaic info is present only for the colour-filter-array samples. The linear-raw and
    // monochrome files have none.
    EXPECT_EQ(n.GetMosaicInfo() != nullptr, c.cfa);
    ASSERT_NE(n.GetLinearizationInfo(), nullptr);
    const dng_memory_block* table = n.GetLinearizationInfo()->fLinearizationTable.Get();
    // The table holds 16-bit entries, so its byte size is halved; the M8 sample's 512 bytes give
    // 256 entries. A missing table counts as 0.
    EXPECT_EQ(table ? table->LogicalSize() / 2 : 0, c.linearizationEntries);
    // Every sample here has an as-shot neutral of its channel count, except the monochrome one.
    EXPECT_EQ(n.HasCameraNeutral(), c.channels == 3);
  }
}

TEST(DngNegativeParse, ExposureIdentifiersAndExif) {
  TAV_REQUIRE_SAMPLE("dng/canon-kissx4-magiclantern-cfa-uncompressed.dng");
  TAV_REQUIRE_SAMPLE("dng/canon-eos6d-acr-lossy-linearraw.dng");
  TAV_REQUIRE_SAMPLE("dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng");
  {
    // BaselineExposure stored with a zero denominator reads as 0.
    auto o = Open("dng/canon-kissx4-magiclantern-cfa-uncompressed.dng");
    // The stored rational keeps its zero denominator, but the real value reads as 0 instead of
    // dividing by zero.
    EXPECT_EQ(o->negative->BaselineExposureR().d, 0);
    EXPECT_EQ(o->negative->BaselineExposure(), 0.0);
    // This sample has no raw data unique ID, so the fingerprint stays null.
    EXPECT_TRUE(o->negative->RawDataUniqueID().IsNull());
  }
  {
    auto o = Open("dng/canon-eos6d-acr-lossy-linearraw.dng");
    const dng_negative& n = *o->negative;
    EXPECT_DOUBLE_EQ(n.BaselineExposure(), 0.25);
    EXPECT_EQ(n.RawDataUniqueID().ToHexString(), "FDA9D6B184F3E995D2415AE97C5A1E86");
    EXPECT_EQ(n.OriginalRawFileName().Text(), "IMG_2533.CR2");
    EXPECT_EQ(n.OriginalDefaultFinalSize().h, 2736);
    ASSERT_EQ(n.ProfileInfo().size(), 1u);
    EXPECT_EQ(n.ProfileInfo()[0].fCalibrationIlluminant2, 21u);
    // 36 × 8 × 16 × 3 = 13824 look-table values.
    EXPECT_EQ(n.ProfileInfo()[0].fLookTableData.size(), 36u * 8 * 16 * 3);
    EXPECT_EQ(n.NoiseProfile().size(), 3u);
    EXPECT_NEAR(n.AnalogBalance()[0], 2.158672, 1e-6);
  }
  {
    auto o = Open("dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng");
    const dng_exif* x = o->negative->Metadata().GetExif();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->fCameraSerialNumber.Text(), "1530910263");
    // The EXIF image unique ID is the same fingerprint as the negative's raw data unique ID.
    EXPECT_EQ(x->fImageUniqueID, o->negative->RawDataUniqueID());
    // The original date is encoded as ISO 8601 with no time zone suffix.
    EXPECT_EQ(x->fDateTimeOriginal.Encode_ISO_8601().Text(), "2009-07-21T13:03:20");
  }
}
