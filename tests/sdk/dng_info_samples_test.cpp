// The parser on the real samples: tags against exiftool, and the DNG validity of each file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "tests/common/testdata.h"
#include "tests/sdk/exiftool_json.h"

namespace {

// Samples for the exiftool comparison, each looked up under "dng/" in the test data. A missing
// sample is skipped locally but counts as a failure under CI.
const char* const kSamples[] = {
    "blackmagic-pocket4k-cdng-ljpeg-tiled.dng",
    "canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng",
    "canon-eos30d-cfa-uncompressed-strips-bigendian.dng",
    "canon-eos350d-stripped-metadata-only.dng",
    "canon-eos550d-cfa-ljpeg1-strips-14bit.dng",
    "canon-eos550d-magiclantern-relabelled.dng",
    "canon-eos6d-acr-lossy-linearraw.dng",
    "canon-kissx4-magiclantern-cfa-uncompressed.dng",
    "fujifilm-gfx100rf-cfa-xmp-radialdistort-jpegpreview.dng",
    "fujifilm-x-t100-cfa-xmp-radialdistort.dng",
    "leica-m10-truncated-100k.dng",
    "leica-m8-cfa-8bit-linearizationtable-uncompressed.dng",
    "leica-q-typ116-cfa-warprectilinear.dng",
    "leica-q2-mono-linearraw-ljpeg-tiled.dng",
    "nikon-d850-cfa-linearizationtable-ljpeg12.dng",
    "pentax-k-1-cfa-uncompressed-orientation8.dng",
    "pidng-no-camera-model-10bit.dng",
    "sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng",
};

// Returned through a unique_ptr, so a parse that throws leaves the caller's pointer null and the
// later checks can be skipped.
struct Parsed {
  dng_info info;
  bool valid = false;
};

// Parse, then PostParse, then IsValidDNG, in that order. An exception from any of them reaches the
// caller. The host and stream are local, so only the parsed info and its verdict outlive the call.
std::unique_ptr<Parsed> ParseSample(const std::string& path) {
  auto p = std::make_unique<Parsed>();
  dng_host host;
  dng_file_stream stream(path.c_str());
  p->info.Parse(host, stream);
  p->info.PostParse(host);
  p->valid = p->info.IsValidDNG();
  return p;
}

// Splits exiftool's value on whitespace. "undef" becomes NaN, which ExpectNumbers skips. Any other
// non-numeric word makes std::stod throw, which is why callers keep binary placeholders away from
// this.
std::vector<double> Numbers(const std::string& s) {
  std::vector<double> v;
  std::istringstream in(s);
  std::string w;
  while (in >> w) v.push_back(w == "undef" ? NAN : std::stod(w));
  return v;
}

// Formats our values space-separated for failure messages only.
std::string Join(const std::vector<double>& v) {
  std::ostringstream o;
  for (size_t i = 0; i < v.size(); i++) o << (i ? " " : "") << v[i];
  return o.str();
}

// exiftool prints about ten significant digits.
void ExpectNumbers(const tavtest::ExifToolTags& tags, const std::string& key, const std::vector<double>& ours) {
  // A tag exiftool does not report is not compared at all, so our value for it goes unchecked.
  auto it = tags.find(key);
  if (it == tags.end()) return;
  const std::vector<double> theirs = Numbers(it->second);
  // The ASSERT ends only this helper, not the whole test, so the other tags of the sample are
  // still compared.
  ASSERT_EQ(theirs.size(), ours.size()) << key << ": exiftool " << it->second << ", ours " << Join(ours);
  for (size_t i = 0; i < ours.size(); i++) {
    if (std::isnan(theirs[i])) continue;  // "undef" is checked where it matters
    // The tolerance is relative, with a floor of 1e-6. For exiftool's 5000 a difference up to
    // 0.005 passes; for 0.2 the bound stays 1e-6.
    EXPECT_NEAR(ours[i], theirs[i], 1e-6 * std::max(1.0, std::fabs(theirs[i])))
        << key << "[" << i << "]: exiftool " << it->second << ", ours " << Join(ours);
  }
}

// Texts are compared only when exiftool reports the tag. Our trailing spaces are trimmed first,
// but leading ones are kept.
void ExpectText(const tavtest::ExifToolTags& tags, const std::string& key, const std::string& ours) {
  auto it = tags.find(key);
  if (it == tags.end()) return;
  // exiftool drops trailing blanks of texts.
  std::string trimmed = ours;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  EXPECT_EQ(trimmed, it->second) << key;
}

// Flattens row by row, the order in which exiftool lists matrix entries. An empty matrix gives an
// empty list, which fails the size check if exiftool does report the tag.
std::vector<double> Matrix(const dng_matrix& m) {
  std::vector<double> v;
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++) v.push_back(m[r][c]);
  return v;
}

std::vector<double> Vector(const dng_vector& x) {
  std::vector<double> v;
  for (uint32 i = 0; i < x.Count(); i++) v.push_back(x[i]);
  return v;
}

// Formats as "YYYY:MM:DD HH:MM:SS" to match exiftool's text. An invalid date gives an empty
// string, so it can only match an empty exiftool value, and callers skip those.
std::string ExifDate(const dng_date_time_info& d) {
  if (!d.IsValid()) return "";
  char buf[32];
  const dng_date_time& t = d.DateTime();
  std::snprintf(buf, sizeof(buf), "%04u:%02u:%02u %02u:%02u:%02u", t.fYear, t.fMonth, t.fDay, t.fHour, t.fMinute,
                t.fSecond);
  return buf;
}

// Maps a directory index to exiftool's group name. Chained directories come first (IFD0, IFD1, …),
// then sub-directories, where the first is plain "SubIFD" and later ones are numbered. With two
// chained directories, index 2 is "SubIFD" and index 3 is "SubIFD1".
std::string GroupOf(const dng_info& info, uint32 index) {
  if (index == 0) return "IFD0";
  if (index < info.fChainedIFDCount) return "IFD" + std::to_string(index);
  const uint32 sub = index - info.fChainedIFDCount;
  return sub == 0 ? "SubIFD" : "SubIFD" + std::to_string(sub);
}

// Applied to every directory, not only the main one. Each check runs only where exiftool has the
// tag under this group.
void CompareMainIFD(const tavtest::ExifToolTags& t, const std::string& g, const dng_ifd& ifd) {
  ExpectNumbers(t, g + ":ImageWidth", {double(ifd.fImageWidth)});
  ExpectNumbers(t, g + ":ImageHeight", {double(ifd.fImageLength)});
  ExpectNumbers(t, g + ":Compression", {double(ifd.fCompression)});
  ExpectNumbers(t, g + ":PhotometricInterpretation", {double(ifd.fPhotometricInterpretation)});
  ExpectNumbers(t, g + ":SamplesPerPixel", {double(ifd.fSamplesPerPixel)});
  std::vector<double> bits;
  // Capped at kMaxSamplesPerPixel so a large SamplesPerPixel never reads past fBitsPerSample. The
  // shorter list then fails ExpectNumbers' size check.
  for (uint32 i = 0; i < ifd.fSamplesPerPixel && i < kMaxSamplesPerPixel; i++) bits.push_back(ifd.fBitsPerSample[i]);
  ExpectNumbers(t, g + ":BitsPerSample", bits);
  ExpectNumbers(t, g + ":SubfileType", {double(ifd.fNewSubFileType)});
  // The pattern is built from our own row and column counts, so it is compared only when exiftool
  // lists the dimensions too.
  if (t.count(g + ":CFARepeatPatternDim")) {
    ExpectNumbers(t, g + ":CFARepeatPatternDim", {double(ifd.fCFARepeatPatternRows), double(ifd.fCFARepeatPatternCols)});
    std::vector<double> pattern;
    for (uint32 r = 0; r < ifd.fCFARepeatPatternRows; r++)
      for (uint32 c = 0; c < ifd.fCFARepeatPatternCols; c++) pattern.push_back(ifd.fCFAPattern[r][c]);
    ExpectNumbers(t, g + ":CFAPattern2", pattern);
  }
  if (t.count(g + ":CFAPlaneColor")) {
    std::vector<double> planes;
    for (uint32 i = 0; i < ifd.fCFAPlaneColorCount; i++) planes.push_back(ifd.fCFAPlaneColor[i]);
    ExpectNumbers(t, g + ":CFAPlaneColor", planes);
  }
  ExpectNumbers(t, g + ":CFALayout", {double(ifd.fCFALayout)});
  ExpectNumbers(t, g + ":BlackLevel", ifd.fBlackLevelRaw);
  std::vector<double> white;
  for (uint32 i = 0; i < ifd.fWhiteLevelCount; i++) white.push_back(ifd.fWhiteLevel[i]);
  ExpectNumbers(t, g + ":WhiteLevel", white);
  ExpectNumbers(t, g + ":BlackLevelRepeatDim", {double(ifd.fBlackLevelRepeatRows), double(ifd.fBlackLevelRepeatCols)});
  if (t.count(g + ":ActiveArea"))
    ExpectNumbers(t, g + ":ActiveArea", {double(ifd.fActiveArea.t), double(ifd.fActiveArea.l), double(ifd.fActiveArea.b),
                                          double(ifd.fActiveArea.r)});
  ExpectNumbers(t, g + ":DefaultCropOrigin", {ifd.fDefaultCropOriginH.As_real64(), ifd.fDefaultCropOriginV.As_real64()});
  ExpectNumbers(t, g + ":DefaultCropSize", {ifd.fDefaultCropSizeH.As_real64(), ifd.fDefaultCropSizeV.As_real64()});
  ExpectNumbers(t, g + ":DefaultScale", {ifd.fDefaultScaleH.As_real64(), ifd.fDefaultScaleV.As_real64()});
  ExpectNumbers(t, g + ":BestQualityScale", {ifd.fBestQualityScale.As_real64()});
  ExpectNumbers(t, g + ":AntiAliasStrength", {ifd.fAntiAliasStrength.As_real64()});
  ExpectNumbers(t, g + ":BayerGreenSplit", {double(ifd.fBayerGreenSplit)});
  ExpectNumbers(t, g + ":TileWidth", {double(ifd.fTileWidth)});
  ExpectNumbers(t, g + ":TileLength", {double(ifd.fTileLength)});
  // A value containing "Binary" is a placeholder rather than a list of numbers, and Numbers would
  // throw on it.
  if (t.count(g + ":TileOffsets") && t.at(g + ":TileOffsets").find("Binary") == std::string::npos) {
    std::vector<double> offsets(ifd.fTileOffset.begin(), ifd.fTileOffset.end());
    ExpectNumbers(t, g + ":TileOffsets", offsets);
  }
  // Strips are kept in the tile offset and byte-count arrays, so the same fields serve both tags
  // once fUsesStrips is set.
  if (ifd.fUsesStrips && t.count(g + ":StripOffsets") && t.at(g + ":StripOffsets").find("Binary") == std::string::npos) {
    std::vector<double> offsets(ifd.fTileOffset.begin(), ifd.fTileOffset.end());
    ExpectNumbers(t, g + ":StripOffsets", offsets);
    std::vector<double> counts(ifd.fTileByteCount.begin(), ifd.fTileByteCount.end());
    ExpectNumbers(t, g + ":StripByteCounts", counts);
  }
}

}  // namespace

// Every tag of the table, for every sample exiftool reads, equals exiftool's value.
TEST(DngInfoSamples, TagsMatchExifTool) {
  // Without exiftool the test is skipped locally but fails under CI, where the tool is required.
  if (!tavtest::HaveExifTool()) {
    if (tavtest::RunningInCI()) FAIL() << "exiftool missing under CI";
    GTEST_SKIP() << "exiftool is not installed; tag comparison skipped";
  }
  // Counts samples compared in full. If none were, the test is skipped rather than passing with
  // nothing checked.
  int compared = 0;
  for (const char* name : kSamples) {
    const std::string rel = std::string("dng/") + name;
    if (!tavtest::HaveTestData(rel)) {
      if (tavtest::RunningInCI()) {
        ADD_FAILURE() << "sample missing under CI: " << rel;
      }
      continue;
    }
    SCOPED_TRACE(name);
    const std::string path = tavtest::TestDataPath(rel);
    // A missing result ends the whole test, because the comparisons below all read from it.
    auto tags = tavtest::RunExifTool(path);
    ASSERT_TRUE(tags) << "exiftool gave no JSON for " << path;
    std::unique_ptr<Parsed> p;
    // Directory values past the cut of the truncated sample end the parse.
    const bool cut = std::string(name) == "leica-m10-truncated-100k.dng";
    try {
      p = ParseSample(path);
    } catch (const dng_exception& e) {
      if (!cut || e.ErrorCode() != dng_error_end_of_file) ADD_FAILURE() << "parse threw " << e.ErrorCode();
      continue;
    }
    EXPECT_FALSE(cut) << "the cut directory parsed";
    const dng_info& info = p->info;
    const dng_shared& s = *info.fShared;
    const dng_exif& x = *info.fExif;
    const tavtest::ExifToolTags& t = *tags;

    ExpectText(t, "IFD0:UniqueCameraModel", s.fUniqueCameraModel.Text());
    ExpectNumbers(t, "IFD0:Orientation", {double(info.fIFD[0]->fOrientation)});
    ExpectText(t, "IFD0:Make", x.fMake.Text());
    ExpectText(t, "IFD0:Model", x.fModel.Text());
    // Software is compared only when exiftool's text begins with a letter. Values starting
    // otherwise are left unchecked.
    if (t.count("IFD0:Software") && !t.at("IFD0:Software").empty() && std::isalpha(uint8_t(t.at("IFD0:Software")[0])))
      ExpectText(t, "IFD0:Software", x.fSoftware.Text());
    ExpectText(t, "IFD0:Artist", x.fArtist.Text());
    ExpectText(t, "IFD0:Copyright", x.fCopyright.Text());
    if (t.count("IFD0:ModifyDate") && !t.at("IFD0:ModifyDate").empty()) {
      EXPECT_EQ(ExifDate(x.fDateTime), t.at("IFD0:ModifyDate"));
    }

    // DNGVersion packs four bytes, most significant first. A stored 0x01040000 is compared as 1 4
    // 0 0.
    if (t.count("IFD0:DNGVersion")) {
      const uint32 v = s.fDNGVersion;
      ExpectNumbers(t, "IFD0:DNGVersion", {double(v >> 24), double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255)});
    }
    ExpectNumbers(t, "IFD0:ColorMatrix1", Matrix(s.fCameraProfile.fColorMatrix1));
    ExpectNumbers(t, "IFD0:ColorMatrix2", Matrix(s.fCameraProfile.fColorMatrix2));
    ExpectNumbers(t, "IFD0:ForwardMatrix1", Matrix(s.fCameraProfile.fForwardMatrix1));
    ExpectNumbers(t, "IFD0:ForwardMatrix2", Matrix(s.fCameraProfile.fForwardMatrix2));
    ExpectNumbers(t, "IFD0:CameraCalibration1", Matrix(s.fCameraCalibration1));
    ExpectNumbers(t, "IFD0:CameraCalibration2", Matrix(s.fCameraCalibration2));
    ExpectNumbers(t, "IFD0:CalibrationIlluminant1", {double(s.fCameraProfile.fCalibrationIlluminant1)});
    ExpectNumbers(t, "IFD0:CalibrationIlluminant2", {double(s.fCameraProfile.fCalibrationIlluminant2)});
    ExpectNumbers(t, "IFD0:AnalogBalance", Vector(s.fAnalogBalance));
    ExpectNumbers(t, "IFD0:AsShotNeutral", Vector(s.fAsShotNeutral));
    if (t.count("IFD0:BaselineExposure")) {
      // A zero denominator must survive parsing as stored, not be replaced by some default value.
      if (t.at("IFD0:BaselineExposure") == "undef") {
        EXPECT_EQ(s.fBaselineExposure.d, 0) << "a zero denominator must be kept as stored";
      }
      else
        ExpectNumbers(t, "IFD0:BaselineExposure", {s.fBaselineExposure.As_real64()});
    }
    ExpectNumbers(t, "IFD0:BaselineNoise", {s.fBaselineNoise.As_real64()});
    ExpectNumbers(t, "IFD0:BaselineSharpness", {s.fBaselineSharpness.As_real64()});
    ExpectNumbers(t, "IFD0:LinearResponseLimit", {s.fLinearResponseLimit.As_real64()});
    ExpectNumbers(t, "IFD0:ShadowScale", {s.fShadowScale.As_real64()});
    ExpectText(t, "IFD0:CameraSerialNumber", s.fCameraSerialNumber.Text());
    ExpectText(t, "IFD0:ProfileName", s.fCameraProfile.fProfileName.Text());
    ExpectText(t, "IFD0:OriginalRawFileName", s.fOriginalRawFileName.Text());
    ExpectNumbers(t, "IFD0:ProfileEmbedPolicy", {double(s.fCameraProfile.fEmbedPolicy)});
    if (t.count("IFD0:ProfileHueSatMapDims"))
      ExpectNumbers(t, "IFD0:ProfileHueSatMapDims", {double(s.fCameraProfile.fProfileHues),
                                                      double(s.fCameraProfile.fProfileSats),
                                                      double(s.fCameraProfile.fProfileVals)});
    if (t.count("IFD0:ProfileLookTableDims"))
      ExpectNumbers(t, "IFD0:ProfileLookTableDims", {double(s.fCameraProfile.fLookTableHues),
                                                      double(s.fCameraProfile.fLookTableSats),
                                                      double(s.fCameraProfile.fLookTableVals)});
    // The hue/sat map holds three numbers per cell, so its size is hues × sats × vals × 3. For
    // example, 90 × 30 × 1 cells need 8100 values.
    if (t.count("IFD0:ProfileHueSatMapData1")) {
      EXPECT_EQ(s.fCameraProfile.fHueSatDeltas1.size(),
                size_t(s.fCameraProfile.fProfileHues) * s.fCameraProfile.fProfileSats * s.fCameraProfile.fProfileVals * 3);
    }
    // Compared as ToHexString returns it. The digest and image ID below are lowercased first.
    if (t.count("IFD0:RawDataUniqueID")) {
      EXPECT_EQ(s.fRawDataUniqueID.ToHexString(), t.at("IFD0:RawDataUniqueID"));
    }
    if (t.count("IFD0:NewRawImageDigest")) {
      std::string hex = s.fNewRawImageDigest.ToHexString();
      for (char& c : hex) c = char(std::tolower(uint8_t(c)));
      EXPECT_EQ(hex, t.at("IFD0:NewRawImageDigest"));
    }
    ExpectNumbers(t, "IFD0:PreviewColorSpace", {double(info.fIFD[0]->fPreviewColorSpace)});
    ExpectText(t, "IFD0:PreviewApplicationName", info.fIFD[0]->fPreviewApplicationName.Text());
    ExpectText(t, "IFD0:PreviewApplicationVersion", info.fIFD[0]->fPreviewApplicationVersion.Text());
    if (t.count("IFD0:OriginalDefaultFinalSize"))
      ExpectNumbers(t, "IFD0:OriginalDefaultFinalSize",
                    {double(s.fOriginalDefaultFinalSize.h), double(s.fOriginalDefaultFinalSize.v)});

    // EXIF.
    ExpectNumbers(t, "ExifIFD:ExposureTime", {x.fExposureTime.As_real64()});
    ExpectNumbers(t, "ExifIFD:FNumber", {x.fFNumber.As_real64()});
    ExpectNumbers(t, "ExifIFD:FocalLength", {x.fFocalLength.As_real64()});
    // Only the first ISO rating is compared.
    ExpectNumbers(t, "ExifIFD:ISO", {double(x.fISOSpeedRatings[0])});
    ExpectNumbers(t, "ExifIFD:ExposureProgram", {double(x.fExposureProgram)});
    // exiftool gives the APEX value as an f-number.
    ExpectNumbers(t, "ExifIFD:ApertureValue", {std::pow(2.0, x.fApertureValue.As_real64() / 2.0)});
    ExpectNumbers(t, "ExifIFD:ExposureCompensation", {x.fExposureBiasValue.As_real64()});
    ExpectText(t, "ExifIFD:SerialNumber", x.fCameraSerialNumber.Text());
    if (t.count("ExifIFD:DateTimeOriginal") && !t.at("ExifIFD:DateTimeOriginal").empty()) {
      EXPECT_EQ(ExifDate(x.fDateTimeOriginal), t.at("ExifIFD:DateTimeOriginal"));
    }
    if (t.count("ExifIFD:CreateDate") && !t.at("ExifIFD:CreateDate").empty()) {
      EXPECT_EQ(ExifDate(x.fDateTimeDigitized), t.at("ExifIFD:CreateDate"));
    }
    if (t.count("ExifIFD:ImageUniqueID")) {
      std::string hex = x.fImageUniqueID.ToHexString();
      for (char& c : hex) c = char(std::tolower(uint8_t(c)));
      EXPECT_EQ(hex, t.at("ExifIFD:ImageUniqueID"));
    }

    // Every image directory's geometry; the main one in full.
    for (uint32 i = 0; i < info.IFDCount(); i++) {
      SCOPED_TRACE(GroupOf(info, i));
      CompareMainIFD(t, GroupOf(info, i), *info.fIFD[i]);
    }
    compared++;
  }
  if (compared == 0) GTEST_SKIP() << "no samples found";
}

// Which samples the DNG rules accept, and that the main image is the raw one.
TEST(DngInfoSamples, ValidityPerSample) {
  // parseError defaults to dng_error_none, so any throw from a case that leaves it unset is a
  // failure.
  struct Case {
    const char* name;
    bool valid;
    int mainIndex;  // -1: not checked
    dng_error_code parseError = dng_error_none;
  };
  const Case cases[] = {
      {"canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", true, 1},
      {"canon-eos30d-cfa-uncompressed-strips-bigendian.dng", true, 1},
      {"canon-eos550d-magiclantern-relabelled.dng", true, 0},
      {"canon-eos6d-acr-lossy-linearraw.dng", true, 1},
      {"canon-kissx4-magiclantern-cfa-uncompressed.dng", true, 0},
      {"leica-q2-mono-linearraw-ljpeg-tiled.dng", true, 1},
      {"pentax-k-1-cfa-uncompressed-orientation8.dng", true, 1},
      {"sony-ilce-7rm3-cfa-xmp-lensdistortinfo.dng", true, 1},
      {"nikon-d850-cfa-linearizationtable-ljpeg12.dng", true, 1},
      // No UniqueCameraModel (and no ColorMatrix1).
      {"pidng-no-camera-model-10bit.dng", false, 0},
      // IFD 0's UniqueCameraModel lies past the cut: the parse itself fails.
      {"leica-m10-truncated-100k.dng", false, -1, dng_error_end_of_file},
      // One tile offset for a raw image of 140 tiles.
      {"canon-eos350d-stripped-metadata-only.dng", false, 1},
      // Tiles 1032 pixels wide (not a multiple of 16) are sound.
      {"blackmagic-pocket4k-cdng-ljpeg-tiled.dng", true, 0},
  };
  for (const Case& c : cases) {
    const std::string rel = std::string("dng/") + c.name;
    if (!tavtest::HaveTestData(rel)) {
      if (tavtest::RunningInCI()) {
        ADD_FAILURE() << "sample missing under CI: " << rel;
      }
      continue;
    }
    SCOPED_TRACE(c.name);
    std::unique_ptr<Parsed> p;
    dng_error_code error = dng_error_none;
    try {
      p = ParseSample(tavtest::TestDataPath(rel));
    } catch (const dng_exception& e) {
      error = e.ErrorCode();
    }
    // The error code is checked before validity. A sample expected to throw must throw exactly
    // this code.
    EXPECT_EQ(error, c.parseError);
    // A throw leaves p null, and then validity and the main index cannot be checked.
    if (!p) continue;
    // fInvalidReason may be null, so the message falls back to an empty string.
    EXPECT_EQ(p->valid, c.valid) << (p->info.fInvalidReason ? p->info.fInvalidReason : "");
    if (c.mainIndex >= 0) {
      EXPECT_EQ(p->info.fMainIndex, c.mainIndex);
    }
  }
}

// The IFD 0 thumbnail and the JPEG preview are listed as previews, in directory order.
TEST(DngInfoSamples, PreviewsAndThumbnail) {
  TAV_REQUIRE_SAMPLE("dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng");
  auto p = ParseSample(tavtest::TestDataPath("dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng"));
  ASSERT_TRUE(p->valid);
  // Two previews: directory 0, the thumbnail, and directory 2, the JPEG. They are listed in
  // directory order.
  ASSERT_EQ(p->info.fPreviewIndices.size(), 2u);
  EXPECT_EQ(p->info.fPreviewIndices[0], 0u);
  EXPECT_EQ(p->info.fPreviewIndices[1], 2u);
  EXPECT_EQ(p->info.fThumbnailIndex, 0);
  const dng_ifd& jpeg = *p->info.fIFD[2];
  // Compression 7, with the exact offset and byte count of the single strip or tile holding the
  // preview.
  EXPECT_EQ(jpeg.fCompression, 7u);
  EXPECT_EQ(jpeg.fImageWidth, 1024u);
  ASSERT_EQ(jpeg.fTileOffset.size(), 1u);
  EXPECT_EQ(jpeg.fTileOffset[0], 7176536u);
  EXPECT_EQ(jpeg.fTileByteCount[0], 161339u);
  EXPECT_EQ(jpeg.fYCbCrSubSampleH, 2u);
  EXPECT_EQ(jpeg.fPreviewColorSpace, 2u);
}

// Bytes of the directories and tag values of real files changed at random: parsing the file
// and the negative ends in the file's results or a clean error, never anything else.
TEST(DngInfoSamples, MutatedDirectoriesFailCleanly) {
  // Five samples, mutated 300 times each. Missing files are skipped, and the test is skipped only
  // if none are found.
  const char* const files[] = {"canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", "canon-eos6d-acr-lossy-linearraw.dng",
                               "leica-q-typ116-cfa-warprectilinear.dng", "nikon-d850-cfa-linearizationtable-ljpeg12.dng",
                               "canon-eos30d-cfa-uncompressed-strips-bigendian.dng"};
  // A fixed seed makes every run mutate the same bytes. The shift drops the low bits, which cycle
  // with short periods in a generator of this form.
  uint32 seed = 12345;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int runs = 0;
  for (const char* name : files) {
    const std::string rel = std::string("dng/") + name;
    if (!tavtest::HaveTestData(rel)) continue;
    SCOPED_TRACE(name);
    const std::string path = tavtest::TestDataPath(rel);
    std::vector<uint8_t> bytes;
    {
      // The whole file is read into memory, so each mutated copy is parsed from bytes and the file
      // on disk is left alone.
      dng_file_stream f(path.c_str());
      bytes.resize(size_t(f.Length()));
      f.Get(bytes.data(), bytes.size());
    }
    // Where the parser looks: every entry and the first bytes of every value.
    std::vector<uint64> spots;
    {
      // The unmutated bytes are parsed outside any try, so a sample that fails here fails the
      // test. Each entry contributes its 12 entry bytes and up to 16 bytes of its value as
      // mutation spots.
      dng_host host;
      dng_stream s(bytes.data(), bytes.size());
      dng_info info;
      info.Parse(host, s);
      for (const auto& ifd : info.fIFD)
        for (const dng_tiff_entry& e : ifd->fEntries) {
          for (uint64 k = 0; k < 12; k++) spots.push_back(e.fEntryOffset + k);
          for (uint64 k = 0; k < 16 && k < e.DataSize(); k++) spots.push_back(e.fOffset + k);
        }
    }
    ASSERT_FALSE(spots.empty());
    for (int round = 0; round < 300; round++) {
      // Change a few bytes in place and put them back afterwards (the files are megabytes).
      std::vector<std::pair<uint64, uint8_t>> saved;
      // One to eight bytes change per round.
      const int flips = 1 + int(next() % 8);
      for (int k = 0; k < flips; k++) {
        const uint64 at = spots[next() % spots.size()];
        saved.emplace_back(at, bytes[at]);
        // The mask always has at least one bit set, so the XOR changes the byte it is applied to.
        bytes[at] ^= uint8_t(1u << (next() % 8)) | uint8_t(next() % 256);
      }
      dng_host host;
      dng_stream s(bytes.data(), bytes.size());
      try {
        dng_info info;
        info.Parse(host, s);
        info.PostParse(host);
        // The negative is built only from info that passes IsValidDNG, the same gate that precedes
        // it in the parse.
        if (info.IsValidDNG()) {
          AutoPtr<dng_negative> negative(host.Make_dng_negative());
          negative->Parse(host, s, info);
          negative->PostParse(host, s, info);
        }
      } catch (const dng_exception&) {
        // a clean error
      }
      // Restored newest first, so a spot changed twice in one round gets its original byte back,
      // not the value from its first change.
      for (auto it = saved.rbegin(); it != saved.rend(); ++it) bytes[it->first] = it->second;
      runs++;
    }
  }
  // Skipped rather than passed when no sample file was present, since no round ran.
  if (runs == 0) GTEST_SKIP() << "no samples found";
}
