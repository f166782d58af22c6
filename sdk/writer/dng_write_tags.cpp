/*
 * Turns a filled dng_write_fields into TIFF directory entries for IFD 0 and for the raw image's
 * IFD. The caller takes the backward version from NeededBackwardVersion, passes it to
 * AddMainDNGTags, and calls AddRawDescriptionTags with the plane count. Tags whose fields are
 * empty, invalid or at their neutral value are left out. A few tags are written whatever the
 * fields hold: both versions, UniqueCameraModel, Orientation, BlackLevel, WhiteLevel, DefaultScale
 * and DefaultCropOrigin. Real values become rationals through the two local converters.
 */
#include "sdk/writer/dng_write_tags.h"

#include <algorithm>
#include <cmath>

#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_values.h"

namespace {

// Signed rationals always get the denominator 10000, so -0.25 is stored as -2500/10000.
dng_srational SRational(real64 x) {
  dng_srational r;
  r.Set_real64(x, 10000);
  return r;
}

// A whole number, within 1e-9, gets denominator 1, so 2.0 becomes 2/1. Any other value gets
// denominator 10000, so 0.5 becomes 5000/10000.
dng_urational URational(real64 x) {
  dng_urational r;
  r.Set_real64(x, std::fabs(x - std::round(x)) < 1e-9 ? 1 : 10000);
  return r;
}

// A matrix whose row and column counts don't match its data is skipped, as is an empty one. The
// values go out row by row as signed rationals.
void AddMatrix(dng_tiff_directory& ifd, uint16 code, const dng_write_matrix& m) {
  if (!m.NotEmpty()) return;
  std::vector<dng_srational> v;
  for (real64 x : m.fData) v.push_back(SRational(x));
  ifd.AddSRationals(code, v);
}

void AddURationalVector(dng_tiff_directory& ifd, uint16 code, const std::vector<real64>& values) {
  if (values.empty()) return;
  std::vector<dng_urational> v;
  for (real64 x : values) v.push_back(URational(x));
  ifd.AddURationals(code, v);
}

// Packs the version as four bytes, most significant first; 0x01020300 becomes 1, 2, 3, 0.
void AddVersion(dng_tiff_directory& ifd, uint16 code, uint32 version) {
  const uint8 b[4] = {(uint8)(version >> 24), (uint8)(version >> 16), (uint8)(version >> 8), (uint8)version};
  ifd.AddBytes(code, b, 4);
}

void AddText(dng_tiff_directory& ifd, uint16 code, const std::string& s) {
  if (!s.empty()) ifd.AddAscii(code, s);
}

void AddURationalIfValid(dng_tiff_directory& ifd, uint16 code, const dng_urational& r) {
  if (r.IsValid()) ifd.AddURational(code, r);
}

void AddPair(dng_tiff_directory& ifd, uint16 code, const dng_urational& h, const dng_urational& v) {
  const dng_urational pair[2] = {h, v};
  ifd.AddURationals(code, pair, 2);
}

// True only for whole numbers in 0..65535, the values a SHORT can hold.
bool Integral(real64 x) { return x >= 0 && x <= 65535 && x == std::floor(x); }

}  // namespace

// When no opcode needs a version, fOpcodeMinVersion is 0 and the result is 1.1.
uint32 NeededBackwardVersion(const dng_write_fields& f) {
  return std::max<uint32>(dngVersion_1_1_0_0, f.fOpcodeMinVersion);
}

void AddMainDNGTags(const dng_write_fields& f, uint32 backwardVersion, dng_tiff_directory& ifd) {
  AddVersion(ifd, tcDNGVersion, dngVersion_1_4_0_0);
  AddVersion(ifd, tcDNGBackwardVersion, backwardVersion);
  // The tag is always present; an empty model is written as "Unknown".
  ifd.AddAscii(tcUniqueCameraModel, f.fUniqueCameraModel.empty() ? std::string("Unknown") : f.fUniqueCameraModel);
  AddText(ifd, tcLocalizedCameraModel, f.fLocalizedCameraModel);
  // Orientation codes outside 1..8 fall back to 1.
  ifd.AddShort(tcOrientation, (uint16)(f.fOrientation >= 1 && f.fOrientation <= 8 ? f.fOrientation : 1));

  AddMatrix(ifd, tcColorMatrix1, f.fColorMatrix1);
  AddMatrix(ifd, tcColorMatrix2, f.fColorMatrix2);
  AddMatrix(ifd, tcCameraCalibration1, f.fCameraCalibration1);
  AddMatrix(ifd, tcCameraCalibration2, f.fCameraCalibration2);
  AddMatrix(ifd, tcForwardMatrix1, f.fForwardMatrix1);
  AddMatrix(ifd, tcForwardMatrix2, f.fForwardMatrix2);
  AddMatrix(ifd, tcReductionMatrix1, f.fReductionMatrix1);
  AddMatrix(ifd, tcReductionMatrix2, f.fReductionMatrix2);
  // An illuminant is written only beside its colour matrix, and only when it is nonzero.
  if (f.fColorMatrix1.NotEmpty() && f.fCalibrationIlluminant1)
    ifd.AddShort(tcCalibrationIlluminant1, (uint16)f.fCalibrationIlluminant1);
  if (f.fColorMatrix2.NotEmpty() && f.fCalibrationIlluminant2)
    ifd.AddShort(tcCalibrationIlluminant2, (uint16)f.fCalibrationIlluminant2);
  AddText(ifd, tcProfileName, f.fProfileName);
  AddURationalVector(ifd, tcAnalogBalance, f.fAnalogBalance);
  // The two white-balance forms are alternatives: a neutral vector, when present, takes precedence
  // over a white point. The white point is written only when both coordinates are valid.
  if (!f.fAsShotNeutral.empty()) {
    AddURationalVector(ifd, tcAsShotNeutral, f.fAsShotNeutral);
  } else if (f.fAsShotWhiteX.IsValid() && f.fAsShotWhiteY.IsValid()) {
    AddPair(ifd, tcAsShotWhiteXY, f.fAsShotWhiteX, f.fAsShotWhiteY);
  }

  if (f.fBaselineExposure.IsValid()) ifd.AddSRational(tcBaselineExposure, f.fBaselineExposure);
  // Only a nonzero offset is written, and ShadowScale only when it differs from 1/1. The default
  // values therefore add no tags.
  if (f.fBaselineExposureOffset.IsValid() && f.fBaselineExposureOffset.n != 0)
    ifd.AddSRational(tcBaselineExposureOffset, f.fBaselineExposureOffset);
  if (f.fBaselineNoise.IsValid()) ifd.AddURational(tcBaselineNoise, f.fBaselineNoise);
  if (f.fBaselineSharpness.IsValid()) ifd.AddURational(tcBaselineSharpness, f.fBaselineSharpness);
  if (f.fLinearResponseLimit.IsValid()) ifd.AddURational(tcLinearResponseLimit, f.fLinearResponseLimit);
  if (f.fShadowScale.IsValid() && f.fShadowScale != dng_urational(1, 1)) ifd.AddURational(tcShadowScale, f.fShadowScale);
  AddText(ifd, tcCameraSerialNumber, f.fCameraSerialNumber);
  if (f.fRawDataUniqueID.IsValid()) ifd.AddBytes(tcRawDataUniqueID, f.fRawDataUniqueID.data, 16);
  AddText(ifd, tcOriginalRawFileName, f.fOriginalRawFileName);

  // The final size needs both dimensions positive; (0, 0), the default, writes nothing.
  if (f.fOriginalDefaultFinalSize.h > 0 && f.fOriginalDefaultFinalSize.v > 0) {
    const uint32 s[2] = {(uint32)f.fOriginalDefaultFinalSize.h, (uint32)f.fOriginalDefaultFinalSize.v};
    ifd.AddLongs(tcOriginalDefaultFinalSize, s, 2);
  }
  if (f.fOriginalBestQualityFinalSize.h > 0 && f.fOriginalBestQualityFinalSize.v > 0) {
    const uint32 s[2] = {(uint32)f.fOriginalBestQualityFinalSize.h, (uint32)f.fOriginalBestQualityFinalSize.v};
    ifd.AddLongs(tcOriginalBestQualityFinalSize, s, 2);
  }
  if (f.fOriginalDefaultCropSizeH.IsValid() && f.fOriginalDefaultCropSizeV.IsValid())
    AddPair(ifd, tcOriginalDefaultCropSize, f.fOriginalDefaultCropSizeH, f.fOriginalDefaultCropSizeV);
  if (!f.fXMP.empty()) ifd.AddBytes(tcXMP, f.fXMP.data(), (uint32)f.fXMP.size());
}

void AddRawDescriptionTags(const dng_write_fields& f, uint32 planes, dng_tiff_directory& raw) {
  // Mosaic tags are written only for a CFA image.
  if (f.fIsCFA) {
    // The repeat dimensions go rows first, then columns.
    const uint16 dim[2] = {(uint16)f.fCFAPatternSize.v, (uint16)f.fCFAPatternSize.h};
    raw.AddShorts(tcCFARepeatPatternDim, dim, 2);
    std::vector<uint8> pattern;
    for (int32 r = 0; r < f.fCFAPatternSize.v; r++)
      for (int32 c = 0; c < f.fCFAPatternSize.h; c++) pattern.push_back(f.fCFAPlaneColor[f.fCFAPattern[r][c] & 3]);
    raw.AddBytes(tcCFAPattern, pattern.data(), (uint32)pattern.size());
    raw.AddBytes(tcCFAPlaneColor, f.fCFAPlaneColor, f.fColorPlanes);
    raw.AddShort(tcCFALayout, (uint16)f.fCFALayout);
    if (f.fBayerGreenSplit) raw.AddLong(tcBayerGreenSplit, f.fBayerGreenSplit);
  }

  if (!f.fLinearizationTable.empty()) raw.AddShorts(tcLinearizationTable, f.fLinearizationTable);
  // The repeat dimensions are written only when they differ from 1 x 1.
  if (f.fBlackLevelRepeatRows != 1 || f.fBlackLevelRepeatCols != 1) {
    const uint16 dim[2] = {(uint16)f.fBlackLevelRepeatRows, (uint16)f.fBlackLevelRepeatCols};
    raw.AddShorts(tcBlackLevelRepeatDim, dim, 2);
  }
  bool integral = true;
  for (real64 b : f.fBlackLevel) integral = integral && Integral(b);
  // Black levels go out as SHORTs when every value passes Integral. Otherwise the whole list goes
  // out as unsigned rationals, so {512, 512.5} is written as 512/1 and 5125000/10000.
  if (integral) {
    std::vector<uint16> v(f.fBlackLevel.begin(), f.fBlackLevel.end());
    raw.AddShorts(tcBlackLevel, v);
  } else {
    AddURationalVector(raw, tcBlackLevel, f.fBlackLevel);
  }
  if (!f.fBlackLevelDeltaH.empty()) {
    std::vector<dng_srational> v;
    for (real64 x : f.fBlackLevelDeltaH) v.push_back(SRational(x));
    raw.AddSRationals(tcBlackLevelDeltaH, v);
  }
  if (!f.fBlackLevelDeltaV.empty()) {
    std::vector<dng_srational> v;
    for (real64 x : f.fBlackLevelDeltaV) v.push_back(SRational(x));
    raw.AddSRationals(tcBlackLevelDeltaV, v);
  }
  // One white level is written for each plane. Planes beyond the list repeat its last value, or
  // use 65535 when the list is empty: {4095} with three planes gives 4095, 4095, 4095.
  std::vector<uint32> white;
  for (uint32 p = 0; p < planes; p++)
    white.push_back((uint32)std::lround(p < f.fWhiteLevel.size() ? f.fWhiteLevel[p] : f.fWhiteLevel.empty() ? 65535.0 : f.fWhiteLevel.back()));
  raw.AddLongs(tcWhiteLevel, white);

  // Scale and crop origin are always written; the crop size only when both halves are valid.
  AddPair(raw, tcDefaultScale, f.fDefaultScaleH, f.fDefaultScaleV);
  AddPair(raw, tcDefaultCropOrigin, f.fDefaultCropOriginH, f.fDefaultCropOriginV);
  if (f.fDefaultCropSizeH.IsValid() && f.fDefaultCropSizeV.IsValid())
    AddPair(raw, tcDefaultCropSize, f.fDefaultCropSizeH, f.fDefaultCropSizeV);
  AddURationalIfValid(raw, tcBestQualityScale, f.fBestQualityScale);
  // AntiAliasStrength is written only for CFA images.
  if (f.fIsCFA) AddURationalIfValid(raw, tcAntiAliasStrength, f.fAntiAliasStrength);
  AddURationalIfValid(raw, tcChromaBlurRadius, f.fChromaBlurRadius);
  // The rectangle is stored as top, left, bottom, right.
  if (!f.fActiveArea.IsEmpty()) {
    const uint32 a[4] = {(uint32)f.fActiveArea.t, (uint32)f.fActiveArea.l, (uint32)f.fActiveArea.b, (uint32)f.fActiveArea.r};
    raw.AddLongs(tcActiveArea, a, 4);
  }
  if (!f.fMaskedAreas.empty()) {
    std::vector<uint32> a;
    // Each masked rectangle adds four LONGs, in the same order as the active area.
    for (const dng_rect& r : f.fMaskedAreas) a.insert(a.end(), {(uint32)r.t, (uint32)r.l, (uint32)r.b, (uint32)r.r});
    raw.AddLongs(tcMaskedAreas, a);
  }
  // Opcode lists are copied unchanged as UNDEFINED bytes.
  if (!f.fOpcodeList1.empty()) raw.AddBytes(tcOpcodeList1, f.fOpcodeList1.data(), (uint32)f.fOpcodeList1.size(), ttUndefined);
  if (!f.fOpcodeList2.empty()) raw.AddBytes(tcOpcodeList2, f.fOpcodeList2.data(), (uint32)f.fOpcodeList2.size(), ttUndefined);
  if (!f.fOpcodeList3.empty()) raw.AddBytes(tcOpcodeList3, f.fOpcodeList3.data(), (uint32)f.fOpcodeList3.size(), ttUndefined);
}
