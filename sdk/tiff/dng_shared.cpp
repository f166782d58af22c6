/*
 * Parses the DNG tags that describe a whole file into dng_shared, and hands any tag it does not
 * know to its dng_camera_profile_info, which holds the file's own camera profile. Each ParseTag
 * call checks the tag's type and count, reads the values from a stream already placed at the tag's
 * data, and returns false when it rejects or does not know the tag. PostParse must run after every
 * tag has been seen. It fills defaults and drops colour values whose size disagrees with the plane
 * count that ColorMatrix1 fixed. It also follows the extra profile offsets through ParseExtended,
 * which reads each block as its own small TIFF directory. IsValidDNG then checks the shared rules.
 */
#include "sdk/tiff/dng_shared.h"

#include <algorithm>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_parse.h"
#include "sdk/tiff/dng_tag_types.h"
#include "sdk/tiff/dng_tag_values.h"
#include "sdk/tiff/dng_tiff_reader.h"

namespace {
// Largest profile table kept (real tables hold well under a million values) and the most
// extra profiles followed: hostile files could otherwise point many profiles at one huge table.
constexpr uint32 kMaxProfileTableValues = 4 * 1024 * 1024;
constexpr size_t kMaxExtraProfiles = 32;

// Reads count floats of a profile table, bounded by the (already checked) tag size.
void ReadFloats(dng_stream& stream, uint32 tagType, uint32 count, std::vector<real32>& out) {
  // Clearing first means an oversized table, or a repeat of the tag, never leaves older values
  // behind.
  out.clear();
  // The count and offset are still recorded by the caller, so a skipped table looks like a tag
  // that was present but read as empty.
  if (count > kMaxProfileTableValues) return;
  out.reserve(count);
  for (uint32 i = 0; i < count; i++) out.push_back(real32(stream.TagValue_real64(tagType)));
}

// The four real types accepted for table and curve data.
bool IsRealType(uint32 t) { return CheckTagType(t, ttFloat, ttDouble, ttRational, ttSRational); }
}  // namespace

bool dng_camera_profile_info::ParseMatrix(dng_stream& stream, uint32 tagType, uint32 tagCount, uint32 rows,
                                          uint32 cols, dng_matrix& m) {
  // Integer types are rejected for matrices.
  if (!CheckTagType(tagType, ttSRational, ttRational, ttFloat, ttDouble)) return false;
  // Rejects any count that does not fill the matrix exactly. For example, a count of 10 for 3 x 3
  // gives 9 != 10 and fails, and a row or column count of 0 also fails.
  if (rows < 1 || rows > kMaxColorPlanes || cols < 1 || cols > kMaxColorPlanes || tagCount != rows * cols) return false;
  // Values are read into a temporary, so a read that throws leaves m as it was.
  dng_matrix x(rows, cols);
  // Values are stored row by row, as they appear in the tag.
  for (uint32 r = 0; r < rows; r++)
    for (uint32 c = 0; c < cols; c++) x[r][c] = stream.TagValue_real64(tagType);
  m = x;
  return true;
}

bool dng_camera_profile_info::ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType,
                                       uint32 tagCount, uint64 tagOffset) {
  (void)parentCode;
  auto isInt = [&]() { return CheckTagType(tagType, ttByte, ttShort, ttLong); };
  switch (tagCode) {
    case tcCalibrationIlluminant1:
    case tcCalibrationIlluminant2:
      // Only the first value is read when the count is above 1.
      if (!isInt() || tagCount < 1) return false;
      (tagCode == tcCalibrationIlluminant1 ? fCalibrationIlluminant1 : fCalibrationIlluminant2) =
          stream.TagValue_uint32(tagType);
      return true;

    case tcColorMatrix1:
    case tcColorMatrix2: {
      // ColorChannels x 3; the first matrix fixes the channel count.
      const uint32 planes = tagCode == tcColorMatrix1 || fColorPlanes == 0 ? tagCount / 3 : fColorPlanes;
      dng_matrix& m = tagCode == tcColorMatrix1 ? fColorMatrix1 : fColorMatrix2;
      if (!ParseMatrix(stream, tagType, tagCount, planes, 3, m)) return false;
      // Set only after a successful parse, so a rejected ColorMatrix1 leaves the plane count at 0.
      if (tagCode == tcColorMatrix1) fColorPlanes = planes;
      return true;
    }

    case tcForwardMatrix1:
    case tcForwardMatrix2: {
      // Forward matrices are 3 rows by planes columns. Before a ColorMatrix1 is seen, the planes
      // are guessed from the count, e.g. 9 values give 3 x 3.
      const uint32 planes = fColorPlanes ? fColorPlanes : tagCount / 3;
      return ParseMatrix(stream, tagType, tagCount, 3, planes,
                         tagCode == tcForwardMatrix1 ? fForwardMatrix1 : fForwardMatrix2);
    }

    case tcReductionMatrix1:
    case tcReductionMatrix2: {
      // Uses the same plane rule as the forward matrices: 3 rows by planes columns.
      const uint32 planes = fColorPlanes ? fColorPlanes : tagCount / 3;
      return ParseMatrix(stream, tagType, tagCount, 3, planes,
                         tagCode == tcReductionMatrix1 ? fReductionMatrix1 : fReductionMatrix2);
    }

    case tcProfileCalibrationSignature:
      return ParseStringTag(stream, tagType, tagCount, fProfileCalibrationSignature);
    case tcProfileName:
      return ParseStringTag(stream, tagType, tagCount, fProfileName);
    case tcProfileCopyright:
      return ParseStringTag(stream, tagType, tagCount, fProfileCopyright);
    case tcProfileEmbedPolicy:
      if (!isInt() || tagCount < 1) return false;
      fEmbedPolicy = stream.TagValue_uint32(tagType);
      return true;

    case tcProfileHueSatMapDims:
      // With two dimensions the value divisions default to 1, so a 90 x 30 map is read as 90 x 30
      // x 1.
      if (!isInt() || tagCount < 2 || tagCount > 3) return false;
      fProfileHues = stream.TagValue_uint32(tagType);
      fProfileSats = stream.TagValue_uint32(tagType);
      fProfileVals = tagCount == 3 ? stream.TagValue_uint32(tagType) : 1;
      return true;

    case tcProfileHueSatMapData1:
    case tcProfileHueSatMapData2:
      // Only the type is checked here. The count is not compared with the map dimensions, which
      // may arrive in any order.
      if (!IsRealType(tagType)) return false;
      if (tagCode == tcProfileHueSatMapData1) {
        // The offset and count are kept next to the parsed floats.
        fHueSatDeltas1Offset = tagOffset;
        fHueSatDeltas1Count = tagCount;
        ReadFloats(stream, tagType, tagCount, fHueSatDeltas1);
      } else {
        fHueSatDeltas2Offset = tagOffset;
        fHueSatDeltas2Count = tagCount;
        ReadFloats(stream, tagType, tagCount, fHueSatDeltas2);
      }
      return true;

    case tcProfileHueSatMapEncoding:
      if (!isInt() || tagCount < 1) return false;
      fHueSatMapEncoding = stream.TagValue_uint32(tagType);
      return true;

    case tcProfileLookTableDims:
      if (!isInt() || tagCount < 2 || tagCount > 3) return false;
      fLookTableHues = stream.TagValue_uint32(tagType);
      fLookTableSats = stream.TagValue_uint32(tagType);
      fLookTableVals = tagCount == 3 ? stream.TagValue_uint32(tagType) : 1;
      return true;

    // The look table is read like the hue/sat data: its type is checked, its position is recorded
    // and its floats are read up to the table limit.
    case tcProfileLookTableData:
      if (!IsRealType(tagType)) return false;
      fLookTableOffset = tagOffset;
      fLookTableCount = tagCount;
      ReadFloats(stream, tagType, tagCount, fLookTableData);
      return true;

    case tcProfileLookTableEncoding:
      if (!isInt() || tagCount < 1) return false;
      fLookTableEncoding = stream.TagValue_uint32(tagType);
      return true;

    case tcBaselineExposureOffset:
      if (!CheckTagType(tagType, ttSRational, ttRational) || tagCount < 1) return false;
      fBaselineExposureOffset = stream.TagValue_srational(tagType);
      return true;

    case tcDefaultBlackRender:
      if (!isInt() || tagCount < 1) return false;
      fDefaultBlackRender = stream.TagValue_uint32(tagType);
      return true;

    case tcProfileToneCurve:
      // The curve needs at least two (x, y) pairs and whole pairs only, so counts of 2 or 5 are
      // rejected.
      if (!IsRealType(tagType) || tagCount < 4 || tagCount % 2 != 0) return false;
      fToneCurveOffset = tagOffset;
      fToneCurveCount = tagCount;
      ReadFloats(stream, tagType, tagCount, fToneCurve);
      return true;

    case tcUniqueCameraModel:
      return ParseStringTag(stream, tagType, tagCount, fUniqueCameraModel);

    default:
      return false;
  }
}

bool dng_camera_profile_info::ParseExtended(dng_stream& stream, uint64 offset) {
  const uint64 length = stream.Length();
  // The header takes 8 bytes: byte order, magic, and a 32-bit directory offset. The subtraction
  // form avoids overflow when offset is near the end.
  if (offset > length || length - offset < 8) return false;
  // The stream's byte order is switched to the block's own order and restored at the end, so the
  // caller's later reads keep their order.
  const bool savedBigEndian = stream.BigEndian();
  stream.SetReadPosition(offset);
  const uint16 order = stream.Get_uint16();
  if (order != 0x4949 && order != 0x4D4D) return false;
  stream.SetBigEndian(order == 0x4D4D);
  bool ok = false;
  if (stream.Get_uint16() == 0x4352) {  // "RC" magic of a camera profile block
    const uint64 ifdOffset = stream.Get_uint32();
    // The directory offset is relative to the block start and must lie inside the stream.
    if (ifdOffset <= length - offset) {
      try {
        dng_tiff_directory_entries dir = ReadTIFFDirectory(stream, offset + ifdOffset, false);
        for (const dng_tiff_entry& e : dir.fEntries) {
          if (!e.fValid) continue;
          // Offsets inside a profile block are relative to its start.
          const uint64 at = e.DataSize() <= 4 ? e.fOffset : offset + (e.fOffset);
          // Entries whose data would run past the stream end are skipped, not rejected.
          if (at > length || e.DataSize() > length - at) continue;
          stream.SetReadPosition(at);
          // The return value is ignored, so unknown or malformed tags in a profile block are
          // passed over.
          ParseTag(stream, 0, e.fCode, e.fType, e.fCount, at);
        }
        // A block counts as a profile only if its ColorMatrix1 parsed.
        ok = fColorPlanes > 0;
      } catch (const dng_exception&) {
        ok = false;
      }
    }
  }
  // Every path that changed the byte order reaches this restore.
  stream.SetBigEndian(savedBigEndian);
  return ok;
}

dng_shared::dng_shared() = default;

bool dng_shared::ParseVector(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_vector& v) {
  // Six numeric types are accepted: the four rational/integer ones and the two float ones.
  if (!CheckTagType(tagType, ttRational, ttSRational, ttShort, ttLong) && !CheckTagType(tagType, ttFloat, ttDouble))
    return false;
  // Vectors hold 1 to kMaxColorPlanes values. Their length is matched to the plane count only
  // later, in PostParse.
  if (tagCount < 1 || tagCount > kMaxColorPlanes) return false;
  dng_vector x(tagCount);
  for (uint32 i = 0; i < tagCount; i++) x[i] = stream.TagValue_real64(tagType);
  v = x;
  return true;
}

bool dng_shared::ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType, uint32 tagCount,
                          uint64 tagOffset) {
  auto isInt = [&]() { return CheckTagType(tagType, ttByte, ttShort, ttLong); };
  auto urat = [&]() { return stream.TagValue_urational(tagType); };
  switch (tagCode) {
    case tcDNGVersion:
      // Both version tags need exactly four bytes.
      if (!CheckTagType(tagType, ttByte) || tagCount != 4) return false;
      fDNGVersion = ParseVersionBytes(stream, tagCount);
      return true;
    case tcDNGBackwardVersion:
      if (!CheckTagType(tagType, ttByte) || tagCount != 4) return false;
      fDNGBackwardVersion = ParseVersionBytes(stream, tagCount);
      return true;

    // The shared copy of UniqueCameraModel is caught here, so the profile's own field is filled
    // only from extra profile blocks or by PostParse.
    case tcUniqueCameraModel:
      return ParseStringTag(stream, tagType, tagCount, fUniqueCameraModel);
    case tcLocalizedCameraModel:
      return ParseStringTag(stream, tagType, tagCount, fLocalizedCameraModel);

    case tcCameraCalibration1:
    case tcCameraCalibration2: {
      if (!CheckTagType(tagType, ttSRational, ttRational, ttFloat, ttDouble)) return false;
      uint32 n = 1;
      while (n * n < tagCount) n++;
      if (n * n != tagCount || n > kMaxColorPlanes) return false;
      dng_matrix m(n, n);
      for (uint32 r = 0; r < n; r++)
        for (uint32 c = 0; c < n; c++) m[r][c] = stream.TagValue_real64(tagType);
      (tagCode == tcCameraCalibration1 ? fCameraCalibration1 : fCameraCalibration2) = m;
      return true;
    }
    case tcCameraCalibrationSignature:
      return ParseStringTag(stream, tagType, tagCount, fCameraCalibrationSignature);

    case tcAnalogBalance:
      return ParseVector(stream, tagType, tagCount, fAnalogBalance);
    case tcAsShotNeutral:
      return ParseVector(stream, tagType, tagCount, fAsShotNeutral);
    case tcAsShotWhiteXY:
      // Exactly one x and one y rational.
      if (!CheckTagType(tagType, ttRational) || tagCount != 2) return false;
      fAsShotWhiteX = urat();
      fAsShotWhiteY = urat();
      return true;

    case tcBaselineExposure:
      // A signed value, so unsigned RATIONAL is also accepted and read through the signed
      // accessor.
      if (!CheckTagType(tagType, ttSRational, ttRational) || tagCount < 1) return false;
      fBaselineExposure = stream.TagValue_srational(tagType);
      return true;
    case tcBaselineNoise:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fBaselineNoise = urat();
      return true;
    case tcBaselineSharpness:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fBaselineSharpness = urat();
      return true;
    case tcLinearResponseLimit:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fLinearResponseLimit = urat();
      return true;
    case tcShadowScale:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fShadowScale = urat();
      return true;
    case tcNoiseReductionApplied:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fNoiseReductionApplied = urat();
      return true;

    case tcCameraSerialNumber:
      return ParseStringTag(stream, tagType, tagCount, fCameraSerialNumber);
    case tcLensInfo:
      // Four values are needed: focal range, then f-number range. fHasLensInfo tells a parsed tag
      // from the zero defaults.
      if (!CheckTagType(tagType, ttRational) || tagCount != 4) return false;
      for (dng_urational& v : fLensInfo) v = urat();
      fHasLensInfo = true;
      return true;

    case tcRawDataUniqueID:
      return ParseFingerprintTag(stream, tagType, tagCount, fRawDataUniqueID);
    case tcOriginalRawFileName:
      return ParseStringTag(stream, tagType, tagCount, fOriginalRawFileName);
    case tcOriginalRawFileData:
      // Only the size and position are kept. The bytes themselves are not read here.
      if (!CheckTagType(tagType, ttUndefined, ttByte)) return false;
      fOriginalRawFileDataCount = tagCount;
      fOriginalRawFileDataOffset = tagOffset;
      return true;
    case tcOriginalRawFileDigest:
      return ParseFingerprintTag(stream, tagType, tagCount, fOriginalRawFileDigest);

    // Like the raw file data, only the block's size and position are stored.
    case tcDNGPrivateData:
      if (!CheckTagType(tagType, ttByte, ttUndefined)) return false;
      fDNGPrivateDataCount = tagCount;
      fDNGPrivateDataOffset = tagOffset;
      return true;
    case tcMakerNoteSafety:
      if (!isInt() || tagCount < 1) return false;
      fMakerNoteSafety = stream.TagValue_uint32(tagType);
      return true;

    case tcRawImageDigest:
      return ParseFingerprintTag(stream, tagType, tagCount, fRawImageDigest);
    case tcNewRawImageDigest:
      return ParseFingerprintTag(stream, tagType, tagCount, fNewRawImageDigest);

    case tcAsShotICCProfile:
      // The ICC profile bytes are left in the file, and only their count and offset are kept.
      if (!CheckTagType(tagType, ttUndefined, ttByte)) return false;
      fAsShotICCProfileCount = tagCount;
      fAsShotICCProfileOffset = tagOffset;
      return true;
    case tcCurrentICCProfile:
      if (!CheckTagType(tagType, ttUndefined, ttByte)) return false;
      fCurrentICCProfileCount = tagCount;
      fCurrentICCProfileOffset = tagOffset;
      return true;
    case tcAsShotPreProfileMatrix:
    case tcCurrentPreProfileMatrix: {
      if (!CheckTagType(tagType, ttSRational, ttRational)) return false;
      // When no colour planes are known yet, 3 is assumed for the columns.
      const uint32 planes = fCameraProfile.fColorPlanes ? fCameraProfile.fColorPlanes : 3;
      // Square counts give planes x planes, and others give 3 rows. With 4 planes, 16 values make
      // 4 x 4 and 12 make 3 x 4. A count of 10 fails the check below.
      const uint32 rows = tagCount == planes * planes ? planes : 3;
      if (rows * planes != tagCount || rows > kMaxColorPlanes || planes > kMaxColorPlanes) return false;
      dng_matrix m(rows, planes);
      for (uint32 r = 0; r < rows; r++)
        for (uint32 c = 0; c < planes; c++) m[r][c] = stream.TagValue_real64(tagType);
      (tagCode == tcAsShotPreProfileMatrix ? fAsShotPreProfileMatrix : fCurrentPreProfileMatrix) = m;
      return true;
    }

    case tcColorimetricReference:
      if (!isInt() || tagCount < 1) return false;
      fColorimetricReference = stream.TagValue_uint32(tagType);
      return true;
    case tcAsShotProfileName:
      return ParseStringTag(stream, tagType, tagCount, fAsShotProfileName);

    case tcExtraCameraProfiles:
      // Each offset is read as a raw 32-bit value.
      if (!CheckTagType(tagType, ttLong, ttIFD)) return false;
      // A repeated tag replaces the earlier list. At most 256 offsets are taken, and PostParse
      // parses fewer still.
      fExtraCameraProfiles.clear();
      for (uint32 i = 0; i < tagCount && i < 256; i++) fExtraCameraProfiles.push_back(stream.Get_uint32());
      return true;

    case tcOriginalDefaultFinalSize:
    case tcOriginalBestQualityFinalSize: {
      if (!isInt() || tagCount != 2) return false;
      // The tag gives horizontal then vertical.
      const uint32 h = stream.TagValue_uint32(tagType), v = stream.TagValue_uint32(tagType);
      // Sizes that do not fit an int32 are ignored, but the tag still counts as handled.
      if (h > 0x7FFFFFFF || v > 0x7FFFFFFF) return true;
      (tagCode == tcOriginalDefaultFinalSize ? fOriginalDefaultFinalSize : fOriginalBestQualityFinalSize) =
          dng_point(int32(v), int32(h));
      return true;
    }
    case tcOriginalDefaultCropSize:
      // Short and long values are read through the rational accessor as well.
      if (!CheckTagType(tagType, ttShort, ttLong, ttRational) || tagCount != 2) return false;
      fOriginalDefaultCropSizeH = urat();
      fOriginalDefaultCropSizeV = urat();
      return true;

    default:
      // Every tag not listed above goes to the profile, so this returns false only when neither
      // knows the tag.
      return fCameraProfile.ParseTag(stream, parentCode, tagCode, tagType, tagCount, tagOffset);
  }
}

void dng_shared::PostParse(dng_stream& stream) {
  if (fDNGVersion != 0 && fDNGBackwardVersion == 0) fDNGBackwardVersion = fDNGVersion & 0xFFFF0000;
  // Older files name the camera only here; the profile keeps the same text.
  if (fCameraProfile.fUniqueCameraModel.IsEmpty()) fCameraProfile.fUniqueCameraModel = fUniqueCameraModel;

  // This is zero when no ColorMatrix1 parsed, and then no size checks run.
  const uint32 planes = fCameraProfile.fColorPlanes;
  // Values whose size does not match the colour planes are dropped, as if absent.
  if (planes) {
    // Colour matrices and calibrations have planes rows, while forward and reduction matrices have
    // planes columns; each check uses the matching side.
    if (fAnalogBalance.NotEmpty() && fAnalogBalance.Count() != planes) fAnalogBalance.Clear();
    if (fAsShotNeutral.NotEmpty() && fAsShotNeutral.Count() != planes) fAsShotNeutral.Clear();
    if (fCameraCalibration1.NotEmpty() && fCameraCalibration1.Rows() != planes) fCameraCalibration1.Clear();
    if (fCameraCalibration2.NotEmpty() && fCameraCalibration2.Rows() != planes) fCameraCalibration2.Clear();
    dng_camera_profile_info& p = fCameraProfile;
    if (p.fColorMatrix2.NotEmpty() && p.fColorMatrix2.Rows() != planes) p.fColorMatrix2.Clear();
    if (p.fForwardMatrix1.NotEmpty() && p.fForwardMatrix1.Cols() != planes) p.fForwardMatrix1.Clear();
    if (p.fForwardMatrix2.NotEmpty() && p.fForwardMatrix2.Cols() != planes) p.fForwardMatrix2.Clear();
    if (p.fReductionMatrix1.NotEmpty() && p.fReductionMatrix1.Cols() != planes) p.fReductionMatrix1.Clear();
    if (p.fReductionMatrix2.NotEmpty() && p.fReductionMatrix2.Cols() != planes) p.fReductionMatrix2.Clear();
  }

  // Rebuilt from scratch on each call, so calling PostParse again does not duplicate profiles.
  fExtraCameraProfileInfo.clear();
  std::vector<uint64> seen;
  for (uint64 offset : fExtraCameraProfiles) {
    // Repeated offsets are parsed once, and only the first 32 distinct offsets are tried. Failed
    // blocks still count toward that limit.
    if (seen.size() >= kMaxExtraProfiles || std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
    seen.push_back(offset);
    dng_camera_profile_info info;
    // Blocks that fail ParseExtended are dropped without an error.
    if (info.ParseExtended(stream, offset)) fExtraCameraProfileInfo.push_back(std::move(info));
  }
}

bool dng_shared::IsValidDNG() {
  auto fail = [&](const char* why) {
    fInvalidReason = why;
    return false;
  };
  // The reason is reset first, so it describes only the latest check and stays null on success.
  fInvalidReason = nullptr;
  if (fDNGVersion == 0) return fail("missing DNGVersion");
  // A file whose backward version is newer than this reader's current version is refused.
  if (fDNGBackwardVersion > dngVersion_Current) return fail("DNGBackwardVersion newer than this reader");
  if (fUniqueCameraModel.IsEmpty()) return fail("missing or empty UniqueCameraModel");
  // The colour matrices are the raw directory's rule: a colour image needs ColorMatrix1.
  return true;
}
