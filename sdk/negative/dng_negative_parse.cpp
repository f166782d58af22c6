// dng_negative::Parse and PostParse: the negative's fields from the parsed directories.
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_tag_values.h"

void dng_negative::Parse(dng_host& host, dng_stream& stream, dng_info& info) {
  // Needs the shared and EXIF records and a main index inside the directory list; a valid index
  // also guarantees the directory 0 used for the noise-profile fallback.
  if (!info.fShared || !info.fExif || info.fMainIndex < 0 || uint32(info.fMainIndex) >= info.IFDCount())
    ThrowBadFormat("no main image to parse");
  const dng_shared& shared = *info.fShared;
  const dng_ifd& raw = *info.fIFD[info.fMainIndex];

  fModelName = shared.fUniqueCameraModel;
  fLocalName = shared.fLocalizedCameraModel;

  fMetadata.Parse(host, stream, info);

  // One colour channel for a monochrome raw (no colour matrix needed), else the profile's.
  const uint32 planes = raw.ColorPlanes();
  // A monochrome raw (one plane) stays at 1 channel whatever the profile says. A colour raw takes
  // the profile's plane count when the profile gives one, else its own.
  fColorChannels = planes > 1 && shared.fCameraProfile.fColorPlanes ? shared.fCameraProfile.fColorPlanes : planes;

  fDefaultScaleH = raw.fDefaultScaleH;
  fDefaultScaleV = raw.fDefaultScaleV;
  fBestQualityScale = raw.fBestQualityScale;
  fDefaultCropOriginH = raw.fDefaultCropOriginH;
  fDefaultCropOriginV = raw.fDefaultCropOriginV;
  fDefaultCropSizeH = raw.fDefaultCropSizeH;
  fDefaultCropSizeV = raw.fDefaultCropSizeV;
  fAntiAliasStrength = raw.fAntiAliasStrength;
  fChromaBlurRadius = raw.fChromaBlurRadius;
  // A main directory without NoiseProfile falls back to the one in directory 0.
  fNoiseProfile = raw.fNoiseProfile.empty() ? info.fIFD[0]->fNoiseProfile : raw.fNoiseProfile;

  // The value as stored, a zero denominator included (it reads as 0).
  fBaselineExposure = shared.fBaselineExposure;
  fBaselineExposureOffset = shared.fCameraProfile.fBaselineExposureOffset;
  fBaselineNoise = shared.fBaselineNoise;
  fBaselineSharpness = shared.fBaselineSharpness;
  fLinearResponseLimit = shared.fLinearResponseLimit;
  // Reset first so that a refused file value leaves 1/1 rather than a value kept from an earlier
  // parse.
  fShadowScale = dng_urational(1, 1);
  SetShadowScale(shared.fShadowScale);

  // An analog balance with the wrong count is dropped rather than truncated or padded.
  fAnalogBalance = shared.fAnalogBalance.Count() == fColorChannels ? shared.fAnalogBalance : dng_vector();
  fCameraNeutral.Clear();
  fCameraWhiteXY.Clear();
  // A neutral with the right count always wins. If any entry is not positive, neither white is
  // set, because the xy branch is skipped. A neutral with the wrong count falls through to the xy
  // white.
  if (shared.fAsShotNeutral.NotEmpty() && shared.fAsShotNeutral.Count() == fColorChannels) {
    bool positive = true;
    for (uint32 i = 0; i < fColorChannels; i++) positive = positive && shared.fAsShotNeutral[i] > 0.0;
    if (positive) SetCameraNeutral(shared.fAsShotNeutral);
  } else if (shared.fAsShotWhiteX.IsValid() && shared.fAsShotWhiteY.IsValid()) {
    const dng_xy_coord xy(shared.fAsShotWhiteX.As_real64(), shared.fAsShotWhiteY.As_real64());
    if (xy.IsValid()) SetCameraWhiteXY(xy);
  }
  fCameraCalibration1 = shared.fCameraCalibration1;
  fCameraCalibration2 = shared.fCameraCalibration2;
  fCameraCalibrationSignature = shared.fCameraCalibrationSignature;
  fProfileInfo.clear();
  // The file's own profile is listed only when it names its colour planes. It goes first, then the
  // extras in file order, as ProfileInfo promises.
  if (shared.fCameraProfile.fColorPlanes) fProfileInfo.push_back(shared.fCameraProfile);
  for (const dng_camera_profile_info& extra : shared.fExtraCameraProfileInfo) fProfileInfo.push_back(extra);
  fAsShotProfileName = shared.fAsShotProfileName;

  fRawDataUniqueID = shared.fRawDataUniqueID;
  fOriginalRawFileName = shared.fOriginalRawFileName;
  fRawImageDigest = shared.fRawImageDigest;
  fNewRawImageDigest = shared.fNewRawImageDigest;
  fOriginalDefaultFinalSize = shared.fOriginalDefaultFinalSize;
  fOriginalBestQualityFinalSize = shared.fOriginalBestQualityFinalSize;
  // Only the first sample format is checked.
  fFloatingPoint = raw.fSampleFormat[0] == sfFloatingPoint;

  // Linearisation for every raw image; the mosaic only for colour filter arrays.
  ClearLinearizationInfo();
  // Cleared first so that Need makes a fresh default record instead of reusing one from an earlier
  // parse.
  NeedLinearizationInfo();
  fLinearizationInfo->Parse(host, stream, raw);
  ClearMosaicInfo();
  if (raw.fPhotometricInterpretation == piCFA) {
    NeedMosaicInfo();
    fMosaicInfo->Parse(host, stream, raw);
  }

  // All three lists are emptied so that none keeps opcodes from an earlier parse; each is refilled
  // only when its tag gave a nonzero count.
  fOpcodeList1.Clear();
  fOpcodeList2.Clear();
  fOpcodeList3.Clear();
  if (raw.fOpcodeList1Count) fOpcodeList1.Parse(host, stream, raw.fOpcodeList1Count, raw.fOpcodeList1Offset);
  if (raw.fOpcodeList2Count) fOpcodeList2.Parse(host, stream, raw.fOpcodeList2Count, raw.fOpcodeList2Offset);
  if (raw.fOpcodeList3Count) fOpcodeList3.Parse(host, stream, raw.fOpcodeList3Count, raw.fOpcodeList3Offset);
}

// Must follow Parse. The crop size is settled before SetDefaultOriginalSizes reads it, and the
// records' own PostParse runs last.
void dng_negative::PostParse(dng_host& host, dng_stream& stream, dng_info& info) {
  (void)stream;
  (void)info;
  // A crop the file did not give is the whole active area.
  if (!fDefaultCropSizeH.IsValid() || !fDefaultCropSizeV.IsValid()) {
    // Without a linearisation record the empty rectangle makes the crop 0 x 0.
    const dng_rect active = fLinearizationInfo ? fLinearizationInfo->fActiveArea : dng_rect();
    fDefaultCropSizeH = dng_urational(active.W(), 1);
    fDefaultCropSizeV = dng_urational(active.H(), 1);
  }
  // Only a missing or non-positive stored size is derived, so sizes read from the file are kept.
  if (fOriginalDefaultFinalSize.h <= 0 || fOriginalDefaultFinalSize.v <= 0) SetDefaultOriginalSizes();
  if (fLinearizationInfo) fLinearizationInfo->PostParse(host, *this);
  if (fMosaicInfo) fMosaicInfo->PostParse(host, *this);
}
