#pragma once
// What the writer records of a negative, gathered in one place before any tag is built: the
// IFD-0 DNG tags (camera, colour, baseline values, identifiers) and the raw IFD's
// description (mosaic, levels, crop). Matrices are row-major.
#include <string>
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_point.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_exif;
class dng_negative;

struct dng_write_matrix {
  uint32 fRows = 0, fCols = 0;
  std::vector<real64> fData;
  bool NotEmpty() const { return fRows && fCols && fData.size() == (size_t)fRows * fCols; }
};

struct dng_write_fields {
  // IFD 0.
  std::string fUniqueCameraModel;
  std::string fLocalizedCameraModel;
  std::string fCameraSerialNumber;
  std::string fOriginalRawFileName;
  dng_fingerprint fRawDataUniqueID;
  uint32 fOrientation = 1;  // TIFF code

  uint32 fColorChannels = 1;
  dng_write_matrix fColorMatrix1, fColorMatrix2;
  dng_write_matrix fCameraCalibration1, fCameraCalibration2;
  dng_write_matrix fForwardMatrix1, fForwardMatrix2;
  dng_write_matrix fReductionMatrix1, fReductionMatrix2;
  uint32 fCalibrationIlluminant1 = 0, fCalibrationIlluminant2 = 0;
  std::string fProfileName;
  std::vector<real64> fAnalogBalance;
  std::vector<real64> fAsShotNeutral;  // empty: none
  dng_urational fAsShotWhiteX, fAsShotWhiteY;  // invalid: none

  dng_srational fBaselineExposure = dng_srational(0, 1);
  dng_srational fBaselineExposureOffset = dng_srational(0, 1);
  dng_urational fBaselineNoise = dng_urational(1, 1);
  dng_urational fBaselineSharpness = dng_urational(1, 1);
  dng_urational fLinearResponseLimit = dng_urational(1, 1);
  dng_urational fShadowScale = dng_urational(1, 1);

  dng_point fOriginalDefaultFinalSize;      // (0, 0): not written
  dng_point fOriginalBestQualityFinalSize;
  dng_urational fOriginalDefaultCropSizeH, fOriginalDefaultCropSizeV;

  std::vector<uint8> fXMP;
  const dng_exif* fExif = nullptr;

  // Raw IFD.
  bool fIsCFA = false;
  dng_point fCFAPatternSize;
  uint8 fCFAPattern[8][8] = {};
  uint32 fColorPlanes = 3;
  uint8 fCFAPlaneColor[4] = {0, 1, 2, 6};
  uint32 fCFALayout = 1;
  uint32 fBayerGreenSplit = 0;

  std::vector<uint16> fLinearizationTable;
  uint32 fBlackLevelRepeatRows = 1, fBlackLevelRepeatCols = 1;
  std::vector<real64> fBlackLevel = {0.0};  // rows x cols x planes
  std::vector<real64> fBlackLevelDeltaH, fBlackLevelDeltaV;
  std::vector<real64> fWhiteLevel;          // per plane
  dng_rect fActiveArea;                     // empty: whole image
  std::vector<dng_rect> fMaskedAreas;

  dng_urational fDefaultScaleH = dng_urational(1, 1), fDefaultScaleV = dng_urational(1, 1);
  dng_urational fBestQualityScale = dng_urational(1, 1);
  dng_urational fDefaultCropOriginH = dng_urational(0, 1), fDefaultCropOriginV = dng_urational(0, 1);
  dng_urational fDefaultCropSizeH, fDefaultCropSizeV;  // invalid: the active area
  dng_urational fAntiAliasStrength = dng_urational(1, 1);
  dng_urational fChromaBlurRadius;

  // Opcode lists in their stored big-endian form; empty: absent.
  std::vector<uint8> fOpcodeList1, fOpcodeList2, fOpcodeList3;
  uint32 fOpcodeMinVersion = 0;  // newest DNG version a required opcode needs

  // The negative carried a RawImageDigest: the writer records a fresh one beside the new digest.
  bool fWriteRawImageDigest = false;
};

// Reads everything above from the negative.
void GatherWriteFields(const dng_negative& negative, dng_write_fields& fields);
