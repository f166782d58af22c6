/*
 * Decodes tags from the GPS, interoperability, EXIF and main IFD 0 directories into dng_exif's
 * fields, then PostParse attaches subseconds and zone offsets to the parsed dates. ParseTag
 * chooses a switch by the parent directory code. The GPS and interoperability directories have
 * their own switches. IFD 0 handles its text tags and then falls through to the EXIF switch for
 * the TIFF/EP copies, and any other parent except the EXIF IFD is refused. Each case checks the
 * tag type and count before reading, and returns false for tags it does not take. PostParse runs
 * after parsing because it combines fields filled by separate tags.
 */
#include "sdk/tiff/dng_exif.h"

#include "sdk/base/dng_stream.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_parse.h"
#include "sdk/tiff/dng_tag_types.h"

namespace {
// Returns true whenever the string tag reads, even if the text is not a date. info is reset first,
// so malformed text leaves the date invalid instead of keeping an older value.
bool ParseDate(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_date_time_info& info) {
  dng_string text;
  if (!ParseStringTag(stream, tagType, tagCount, text)) return false;
  dng_date_time dt;
  info = dng_date_time_info();
  if (dt.Parse(text.Get())) info.SetDateTime(dt);
  return true;
}

// Needs exactly n values of the unsigned rational type; any other count or type is refused.
bool ParseURationals(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_urational* out, uint32 n) {
  if (!CheckTagType(tagType, ttRational) || tagCount != n) return false;
  for (uint32 i = 0; i < n; i++) out[i] = stream.TagValue_urational(tagType);
  return true;
}
}  // namespace

bool dng_exif::ParseTag(dng_stream& stream, uint32 parentCode, bool isMainIFD, uint32 tagCode, uint32 tagType,
                        uint32 tagCount, uint64 tagOffset) {
  (void)tagOffset;
  // Accepts BYTE, SHORT or LONG.
  auto isInt = [&]() { return CheckTagType(tagType, ttByte, ttShort, ttLong); };
  auto u32 = [&]() { return stream.TagValue_uint32(tagType); };
  // Reads only the first value; any further values are ignored.
  auto one = [&](uint32& v) {
    if (!isInt() || tagCount < 1) return false;
    v = u32();
    return true;
  };
  auto urat = [&](dng_urational& v) {
    // Also accepts signed rationals; srat below likewise accepts unsigned ones.
    if (!CheckTagType(tagType, ttRational, ttSRational) || tagCount < 1) return false;
    v = stream.TagValue_urational(tagType);
    return true;
  };
  auto srat = [&](dng_srational& v) {
    if (!CheckTagType(tagType, ttSRational, ttRational) || tagCount < 1) return false;
    v = stream.TagValue_srational(tagType);
    return true;
  };

  if (parentCode == tcGPSInfo) {
    switch (tagCode) {
      case tcGPSVersionID:
        // Needs exactly four BYTE values.
        if (!CheckTagType(tagType, ttByte) || tagCount != 4) return false;
        fGPSVersionID = ParseVersionBytes(stream, 4);
        return true;
      case tcGPSLatitudeRef: return ParseStringTag(stream, tagType, tagCount, fGPSLatitudeRef);
      case tcGPSLatitude: return ParseURationals(stream, tagType, tagCount, fGPSLatitude, 3);
      case tcGPSLongitudeRef: return ParseStringTag(stream, tagType, tagCount, fGPSLongitudeRef);
      case tcGPSLongitude: return ParseURationals(stream, tagType, tagCount, fGPSLongitude, 3);
      case tcGPSAltitudeRef: return one(fGPSAltitudeRef);
      case tcGPSAltitude: return urat(fGPSAltitude);
      case tcGPSTimeStamp: return ParseURationals(stream, tagType, tagCount, fGPSTimeStamp, 3);
      case tcGPSSatellites: return ParseStringTag(stream, tagType, tagCount, fGPSSatellites);
      case tcGPSStatus: return ParseStringTag(stream, tagType, tagCount, fGPSStatus);
      case tcGPSMeasureMode: return ParseStringTag(stream, tagType, tagCount, fGPSMeasureMode);
      case tcGPSDOP: return urat(fGPSDOP);
      case tcGPSSpeedRef: return ParseStringTag(stream, tagType, tagCount, fGPSSpeedRef);
      case tcGPSSpeed: return urat(fGPSSpeed);
      case tcGPSTrackRef: return ParseStringTag(stream, tagType, tagCount, fGPSTrackRef);
      case tcGPSTrack: return urat(fGPSTrack);
      case tcGPSImgDirectionRef: return ParseStringTag(stream, tagType, tagCount, fGPSImgDirectionRef);
      case tcGPSImgDirection: return urat(fGPSImgDirection);
      case tcGPSMapDatum: return ParseStringTag(stream, tagType, tagCount, fGPSMapDatum);
      case tcGPSDestLatitudeRef: return ParseStringTag(stream, tagType, tagCount, fGPSDestLatitudeRef);
      case tcGPSDestLatitude: return ParseURationals(stream, tagType, tagCount, fGPSDestLatitude, 3);
      case tcGPSDestLongitudeRef: return ParseStringTag(stream, tagType, tagCount, fGPSDestLongitudeRef);
      case tcGPSDestLongitude: return ParseURationals(stream, tagType, tagCount, fGPSDestLongitude, 3);
      case tcGPSDestBearingRef: return ParseStringTag(stream, tagType, tagCount, fGPSDestBearingRef);
      case tcGPSDestBearing: return urat(fGPSDestBearing);
      case tcGPSDestDistanceRef: return ParseStringTag(stream, tagType, tagCount, fGPSDestDistanceRef);
      case tcGPSDestDistance: return urat(fGPSDestDistance);
      case tcGPSProcessingMethod: return ParseEncodedStringTag(stream, tagType, tagCount, fGPSProcessingMethod);
      case tcGPSAreaInformation: return ParseEncodedStringTag(stream, tagType, tagCount, fGPSAreaInformation);
      case tcGPSDateStamp: return ParseStringTag(stream, tagType, tagCount, fGPSDateStamp);
      case tcGPSDifferential: return one(fGPSDifferential);
      case tcGPSHPositioningError: return urat(fGPSHPositioningError);
      default: return false;
    }
  }

  if (parentCode == tcInteroperabilityIFD) {
    switch (tagCode) {
      case tcInteroperabilityIndex: return ParseStringTag(stream, tagType, tagCount, fInteroperabilityIndex);
      case tcInteroperabilityVersion:
        // Accepts UNDEFINED, BYTE or ASCII, but exactly four values.
        if (!CheckTagType(tagType, ttUndefined, ttByte, ttAscii) || tagCount != 4) return false;
        fInteroperabilityVersion = ParseVersionBytes(stream, 4);
        return true;
      default: return false;
    }
  }

  // IFD 0 texts; other image directories carry no EXIF data of their own.
  if (parentCode == 0) {
    // IFD 0 tags from any directory other than the main one are refused.
    if (!isMainIFD) return false;
    switch (tagCode) {
      case tcImageDescription: return ParseStringTag(stream, tagType, tagCount, fImageDescription);
      case tcMake: return ParseStringTag(stream, tagType, tagCount, fMake);
      case tcModel: return ParseStringTag(stream, tagType, tagCount, fModel);
      case tcSoftware: return ParseStringTag(stream, tagType, tagCount, fSoftware);
      case tcArtist: return ParseStringTag(stream, tagType, tagCount, fArtist);
      case tcCopyright: return ParseDualStringTag(stream, tagType, tagCount, fCopyright, fCopyright2);
      case tcDateTime: return ParseDate(stream, tagType, tagCount, fDateTime);
      case tcTIFF_EP_StandardID:
        if (!CheckTagType(tagType, ttByte) || tagCount != 4) return false;
        fTIFF_EP_StandardID = ParseVersionBytes(stream, 4);
        return true;
      // The tag codes that fall through here are handled by the shared switch below.
      default: break;  // TIFF/EP copies of the EXIF tags below
    }
  } else if (parentCode != tcExifIFD) {
    // Only IFD 0 and the EXIF IFD reach the shared switch.
    return false;
  }

  switch (tagCode) {
    case tcExposureTime: return urat(fExposureTime);
    case tcFNumber: return urat(fFNumber);
    case tcExposureProgram: return one(fExposureProgram);
    case tcISOSpeedRatings:
      if (!isInt() || tagCount < 1) return false;
      // Up to three values are stored and the rest are ignored. The tag still counts as parsed.
      for (uint32 i = 0; i < tagCount && i < 3; i++) fISOSpeedRatings[i] = u32();
      return true;
    case tcSensitivityType: return one(fSensitivityType);
    case tcStandardOutputSensitivity: return one(fStandardOutputSensitivity);
    case tcRecommendedExposureIndex: return one(fRecommendedExposureIndex);
    case tcISOSpeed: return one(fISOSpeed);
    case tcISOSpeedLatitudeyyy: return one(fISOSpeedLatitudeyyy);
    case tcISOSpeedLatitudezzz: return one(fISOSpeedLatitudezzz);
    case tcExifVersion:
      if (!CheckTagType(tagType, ttUndefined, ttByte, ttAscii) || tagCount != 4) return false;
      fExifVersion = ParseVersionBytes(stream, 4);
      return true;
    case tcFlashPixVersion:
      if (!CheckTagType(tagType, ttUndefined, ttByte, ttAscii) || tagCount != 4) return false;
      fFlashPixVersion = ParseVersionBytes(stream, 4);
      return true;
    case tcDateTimeOriginal: return ParseDate(stream, tagType, tagCount, fDateTimeOriginal);
    case tcDateTimeDigitized: return ParseDate(stream, tagType, tagCount, fDateTimeDigitized);
    case tcOffsetTime: return ParseStringTag(stream, tagType, tagCount, fOffsetTime);
    case tcOffsetTimeOriginal: return ParseStringTag(stream, tagType, tagCount, fOffsetTimeOriginal);
    case tcOffsetTimeDigitized: return ParseStringTag(stream, tagType, tagCount, fOffsetTimeDigitized);
    case tcSubsecTime: return ParseStringTag(stream, tagType, tagCount, fSubsecTime);
    case tcSubsecTimeOriginal: return ParseStringTag(stream, tagType, tagCount, fSubsecTimeOriginal);
    case tcSubsecTimeDigitized: return ParseStringTag(stream, tagType, tagCount, fSubsecTimeDigitized);
    case tcComponentsConfiguration:
      if (!CheckTagType(tagType, ttUndefined, ttByte) || tagCount != 4) return false;
      fComponentsConfiguration = ParseVersionBytes(stream, 4);
      return true;
    case tcCompressedBitsPerPixel: return urat(fCompressedBitsPerPixel);
    case tcShutterSpeedValue: return srat(fShutterSpeedValue);
    case tcApertureValue: return urat(fApertureValue);
    case tcBrightnessValue: return srat(fBrightnessValue);
    case tcExposureBiasValue: return srat(fExposureBiasValue);
    case tcMaxApertureValue: return urat(fMaxApertureValue);
    case tcSubjectDistance: return urat(fSubjectDistance);
    case tcMeteringMode: return one(fMeteringMode);
    case tcLightSource: return one(fLightSource);
    case tcFlash: return one(fFlash);
    case tcFocalLength: return urat(fFocalLength);
    case tcFlashEnergy:
    // The EXIF and TIFF/EP codes fill the same field, so whichever comes last wins. The same holds
    // for the paired cases below.
    case tcFlashEnergyEP: return urat(fFlashEnergy);
    case tcExposureIndex:
    case tcExposureIndexEP: return urat(fExposureIndex);
    case tcSensingMethod:
    case tcSensingMethodEP: return one(fSensingMethod);
    case tcFocalPlaneXResolution:
    case tcFocalPlaneXResolutionEP: return urat(fFocalPlaneXResolution);
    case tcFocalPlaneYResolution:
    case tcFocalPlaneYResolutionEP: return urat(fFocalPlaneYResolution);
    case tcFocalPlaneResolutionUnit:
    case tcFocalPlaneResolutionUnitEP: return one(fFocalPlaneResolutionUnit);
    case tcSubjectArea:
    case tcSubjectLocation:
      if (!isInt() || tagCount < 1) return false;
      // SubjectArea and SubjectLocation share the fields. At most four values are kept, and
      // fSubjectAreaCount records how many were kept.
      fSubjectAreaCount = tagCount < 4 ? tagCount : 4;
      for (uint32 i = 0; i < fSubjectAreaCount; i++) fSubjectArea[i] = u32();
      return true;
    case tcUserComment: return ParseEncodedStringTag(stream, tagType, tagCount, fUserComment);
    case tcColorSpace: return one(fColorSpace);
    case tcPixelXDimension: return one(fPixelXDimension);
    case tcPixelYDimension: return one(fPixelYDimension);
    case tcFileSource:
    case tcSceneType: {
      uint32& v = tagCode == tcFileSource ? fFileSource : fSceneType;
      // An UNDEFINED value is read as a single byte. Other types take the integer path, which also
      // checks the type.
      if (tagType == ttUndefined && tagCount >= 1) {
        v = stream.Get_uint8();
        return true;
      }
      return one(v);
    }
    case tcCFAPatternExif: {
      // Two SHORTs (columns, rows) then the colours, in the EXIF layout.
      if (!CheckTagType(tagType, ttUndefined, ttByte) || tagCount < 4) return false;
      // Columns come before rows. For example, a 2 x 2 pattern needs tagCount 4 + 4 = 8.
      const uint32 cols = stream.Get_uint16(), rows = stream.Get_uint16();
      // A size that is out of range or does not match returns true without changing the stored
      // pattern.
      if (rows < 1 || rows > kMaxCFAPattern || cols < 1 || cols > kMaxCFAPattern || tagCount != 4 + rows * cols)
        return true;  // kept in the file, not understood
      fCFARepeatPatternRows = rows;
      fCFARepeatPatternCols = cols;
      for (uint32 r = 0; r < rows; r++)
        for (uint32 c = 0; c < cols; c++) fCFAPattern[r][c] = stream.Get_uint8();
      return true;
    }
    case tcCustomRendered: return one(fCustomRendered);
    case tcExposureMode: return one(fExposureMode);
    case tcWhiteBalance: return one(fWhiteBalance);
    case tcDigitalZoomRatio: return urat(fDigitalZoomRatio);
    case tcFocalLengthIn35mmFilm: return one(fFocalLengthIn35mmFilm);
    case tcSceneCaptureType: return one(fSceneCaptureType);
    case tcGainControl: return one(fGainControl);
    case tcContrast: return one(fContrast);
    case tcSaturation: return one(fSaturation);
    case tcSharpness: return one(fSharpness);
    case tcSubjectDistanceRange: return one(fSubjectDistanceRange);
    case tcImageUniqueID:
      // The result of the fingerprint parse is not used. Whether the tag counts as parsed depends
      // only on the tag type being text.
      ParseHexFingerprintTag(stream, tagType, tagCount, fImageUniqueID);
      return IsTextType(tagType);
    case tcCameraOwnerName: return ParseStringTag(stream, tagType, tagCount, fCameraOwnerName);
    case tcBodySerialNumber: return ParseStringTag(stream, tagType, tagCount, fCameraSerialNumber);
    case tcLensSpecification: return ParseURationals(stream, tagType, tagCount, fLensInfo, 4);
    case tcLensMake: return ParseStringTag(stream, tagType, tagCount, fLensMake);
    case tcLensModel: return ParseStringTag(stream, tagType, tagCount, fLensName);
    case tcLensSerialNumber: return ParseStringTag(stream, tagType, tagCount, fLensSerialNumber);
    case tcGamma: return urat(fGamma);
    case tcBatteryLevel:
      // A rational value is tried first. Any other type is read as a string.
      if (CheckTagType(tagType, ttRational) && tagCount >= 1) {
        fBatteryLevelR = stream.TagValue_urational(tagType);
        return true;
      }
      return ParseStringTag(stream, tagType, tagCount, fBatteryLevelA);
    case tcMakerNote:
      // Only the EXIF IFD form is kept. The count, offset and byte order are recorded so the note
      // can be read from the stream later.
      if (parentCode != tcExifIFD || !CheckTagType(tagType, ttUndefined, ttByte)) return false;
      fMakerNoteCount = tagCount;
      fMakerNoteOffset = tagOffset;
      fMakerNoteBigEndian = stream.BigEndian();
      return true;
    default: return false;
  }
}

void dng_exif::PostParse(const dng_string& dngCameraSerialNumber) {
  // Does nothing for an invalid date. Trailing spaces are removed from the subseconds, and a zone
  // is set only when the offset text parses to a valid zone.
  auto join = [](dng_date_time_info& info, const dng_string& subsec, const dng_string& offset) {
    if (!info.IsValid()) return;
    if (subsec.NotEmpty()) {
      std::string s = subsec.Text();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      info.SetSubseconds(dng_string(s.c_str()));
    }
    dng_time_zone zone;
    if (offset.NotEmpty() && zone.Parse(offset.Get())) info.SetZone(zone);
  };
  join(fDateTime, fSubsecTime, fOffsetTime);
  join(fDateTimeOriginal, fSubsecTimeOriginal, fOffsetTimeOriginal);
  join(fDateTimeDigitized, fSubsecTimeDigitized, fOffsetTimeDigitized);
  // The serial number passed in is used only when no EXIF serial number was read.
  if (fCameraSerialNumber.IsEmpty()) fCameraSerialNumber = dngCameraSerialNumber;
}
