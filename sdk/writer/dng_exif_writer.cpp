#include "sdk/writer/dng_exif_writer.h"

#include <algorithm>
#include <cstdio>

#include "sdk/tiff/dng_exif.h"
#include "sdk/tiff/dng_tag_codes.h"

namespace {

void AddText(dng_tiff_directory& ifd, uint16 code, const dng_string& s) {
  if (s.NotEmpty()) ifd.AddAscii(code, s.Text());
}

void AddRational(dng_tiff_directory& ifd, uint16 code, const dng_urational& r) {
  if (r.IsValid()) ifd.AddURational(code, r);
}

void AddSRational(dng_tiff_directory& ifd, uint16 code, const dng_srational& r) {
  if (r.IsValid()) ifd.AddSRational(code, r);
}

void AddShortIfSet(dng_tiff_directory& ifd, uint16 code, uint32 v) {
  // Only 0xFFFFFFFF marks an unset code, so 0 is still written; values are cut to 16 bits.
  if (v != 0xFFFFFFFF) ifd.AddShort(code, (uint16)v);
}

// "YYYY:MM:DD HH:MM:SS".
void AddDate(dng_tiff_directory& ifd, uint16 code, const dng_date_time_info& info) {
  const dng_date_time& d = info.DateTime();
  if (!d.fYear || !d.fMonth || !d.fDay) return;
  char text[32];
  // Each part is reduced modulo its field width, so the text stays 19 characters and fits the
  // buffer. For example, a year of 12345 is written as 2345.
  std::snprintf(text, sizeof(text), "%04u:%02u:%02u %02u:%02u:%02u", (unsigned)(d.fYear % 10000), (unsigned)(d.fMonth % 100),
                (unsigned)(d.fDay % 100), (unsigned)(d.fHour % 100), (unsigned)(d.fMinute % 100),
                (unsigned)(d.fSecond % 100));
  ifd.AddAscii(code, text);
}

// Version tags are four ASCII digits held packed in a 32-bit value ("0230").
void AddVersion(dng_tiff_directory& ifd, uint16 code, uint32 v) {
  if (!v) return;
  // Most significant byte first, so the digits come out in reading order whatever the file's byte
  // order.
  const uint8 b[4] = {(uint8)(v >> 24), (uint8)(v >> 16), (uint8)(v >> 8), (uint8)v};
  ifd.AddBytes(code, b, 4, ttUndefined);
}

}  // namespace

void AddMainIFDExifTags(const dng_exif& exif, dng_tiff_directory& ifd0) {
  AddText(ifd0, tcImageDescription, exif.fImageDescription);
  AddText(ifd0, tcMake, exif.fMake);
  AddText(ifd0, tcModel, exif.fModel);
  AddText(ifd0, tcSoftware, exif.fSoftware);
  AddText(ifd0, tcArtist, exif.fArtist);
  AddDate(ifd0, tcDateTime, exif.fDateTime);
  if (exif.fCopyright.NotEmpty() || exif.fCopyright2.NotEmpty()) {
    // The editor's part follows the photographer's after a NUL.
    std::string text = exif.fCopyright.NotEmpty() ? exif.fCopyright.Text() : std::string(" ");
    if (exif.fCopyright2.NotEmpty()) text += std::string(1, '\0') + exif.fCopyright2.Text();
    ifd0.AddAscii(tcCopyright, text);
  }
}

bool BuildExifIFD(const dng_exif& exif, dng_tiff_directory& ifd) {
  AddRational(ifd, tcExposureTime, exif.fExposureTime);
  AddRational(ifd, tcFNumber, exif.fFNumber);
  AddShortIfSet(ifd, tcExposureProgram, exif.fExposureProgram);
  if (exif.fISOSpeedRatings[0]) {
    uint16 iso[3];
    uint32 n = 0;
    // Copies up to three ratings and stops at the first zero, clamping each to 65535 to fit a
    // SHORT. For example, {100, 70000, 0} writes 100 and 65535.
    for (; n < 3 && exif.fISOSpeedRatings[n]; n++) iso[n] = (uint16)std::min<uint32>(exif.fISOSpeedRatings[n], 65535);
    ifd.AddShorts(tcISOSpeedRatings, iso, n);
  }
  if (exif.fSensitivityType) ifd.AddShort(tcSensitivityType, (uint16)exif.fSensitivityType);
  if (exif.fISOSpeed) ifd.AddLong(tcISOSpeed, exif.fISOSpeed);
  // A zero version falls back to a fixed default, so this tag is always written.
  AddVersion(ifd, tcExifVersion, exif.fExifVersion ? exif.fExifVersion : 0x30323330);
  AddDate(ifd, tcDateTimeOriginal, exif.fDateTimeOriginal);
  AddDate(ifd, tcDateTimeDigitized, exif.fDateTimeDigitized);
  AddText(ifd, tcOffsetTime, exif.fOffsetTime);
  AddText(ifd, tcOffsetTimeOriginal, exif.fOffsetTimeOriginal);
  AddText(ifd, tcOffsetTimeDigitized, exif.fOffsetTimeDigitized);
  AddSRational(ifd, tcShutterSpeedValue, exif.fShutterSpeedValue);
  AddRational(ifd, tcApertureValue, exif.fApertureValue);
  AddSRational(ifd, tcExposureBiasValue, exif.fExposureBiasValue);
  AddRational(ifd, tcMaxApertureValue, exif.fMaxApertureValue);
  AddShortIfSet(ifd, tcMeteringMode, exif.fMeteringMode);
  AddShortIfSet(ifd, tcLightSource, exif.fLightSource);
  AddShortIfSet(ifd, tcFlash, exif.fFlash);
  AddRational(ifd, tcFocalLength, exif.fFocalLength);
  AddText(ifd, tcSubsecTime, exif.fSubsecTime);
  AddText(ifd, tcSubsecTimeOriginal, exif.fSubsecTimeOriginal);
  AddText(ifd, tcSubsecTimeDigitized, exif.fSubsecTimeDigitized);
  AddShortIfSet(ifd, tcColorSpace, exif.fColorSpace);
  AddShortIfSet(ifd, tcExposureMode, exif.fExposureMode);
  AddShortIfSet(ifd, tcWhiteBalance, exif.fWhiteBalance);
  if (exif.fFocalLengthIn35mmFilm) ifd.AddShort(tcFocalLengthIn35mmFilm, (uint16)exif.fFocalLengthIn35mmFilm);
  if (exif.fImageUniqueID.IsValid()) ifd.AddAscii(tcImageUniqueID, exif.fImageUniqueID.ToHexString());
  AddText(ifd, tcCameraOwnerName, exif.fCameraOwnerName);
  AddText(ifd, tcBodySerialNumber, exif.fCameraSerialNumber);
  // All four LensSpecification values are written, but only when the first one is valid.
  if (exif.fLensInfo[0].IsValid()) ifd.AddURationals(tcLensSpecification, exif.fLensInfo, 4);
  AddText(ifd, tcLensMake, exif.fLensMake);
  AddText(ifd, tcLensModel, exif.fLensName);
  AddText(ifd, tcLensSerialNumber, exif.fLensSerialNumber);
  // Only the version was added unconditionally; alone it is no EXIF data.
  return ifd.EntryCount() > 1;
}
