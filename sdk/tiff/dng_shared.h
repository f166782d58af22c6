#pragma once
// The DNG tags of IFD 0 that describe the whole file (versions, camera, colour, profile).
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_point.h"
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"
#include "sdk/colour/dng_matrix.h"

class dng_stream;

// The camera profile as stored in tags: the file's own profile (IFD 0) or one of the
// extra profiles. Colour matrices are ColorChannels x 3, forward matrices 3 x ColorChannels,
// reduction matrices 3 x ColorChannels, calibrations ColorChannels x ColorChannels.
class dng_camera_profile_info {
 public:
  // Parses one profile tag; false for any other tag.
  bool ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType, uint32 tagCount, uint64 tagOffset);
  // Parses an extra profile (its own "IIRC"/"MMCR" header and directory) at offset.
  bool ParseExtended(dng_stream& stream, uint64 offset);

  uint32 fColorPlanes = 0;  // from the first colour matrix

  uint32 fCalibrationIlluminant1 = 0;
  uint32 fCalibrationIlluminant2 = 0;
  dng_matrix fColorMatrix1;
  dng_matrix fColorMatrix2;
  dng_matrix fForwardMatrix1;
  dng_matrix fForwardMatrix2;
  dng_matrix fReductionMatrix1;
  dng_matrix fReductionMatrix2;

  dng_string fProfileCalibrationSignature;
  dng_string fProfileName;
  dng_string fProfileCopyright;
  uint32 fEmbedPolicy = 0;

  // Hue/saturation maps: hue x sat x value divisions, three floats per entry.
  uint32 fProfileHues = 0;
  uint32 fProfileSats = 0;
  uint32 fProfileVals = 0;
  uint64 fHueSatDeltas1Offset = 0;
  uint32 fHueSatDeltas1Count = 0;
  uint64 fHueSatDeltas2Offset = 0;
  uint32 fHueSatDeltas2Count = 0;
  std::vector<real32> fHueSatDeltas1;
  std::vector<real32> fHueSatDeltas2;
  uint32 fHueSatMapEncoding = 0;

  uint32 fLookTableHues = 0;
  uint32 fLookTableSats = 0;
  uint32 fLookTableVals = 0;
  uint64 fLookTableOffset = 0;
  uint32 fLookTableCount = 0;
  std::vector<real32> fLookTableData;
  uint32 fLookTableEncoding = 0;

  dng_srational fBaselineExposureOffset = dng_srational(0, 1);
  uint32 fDefaultBlackRender = 0;

  // ProfileToneCurve: pairs of (x, y) floats.
  uint64 fToneCurveOffset = 0;
  uint32 fToneCurveCount = 0;
  std::vector<real32> fToneCurve;

  dng_string fUniqueCameraModel;  // extra profiles may name their camera

 private:
  bool ParseMatrix(dng_stream& stream, uint32 tagType, uint32 tagCount, uint32 rows, uint32 cols, dng_matrix& m);
};

class dng_shared {
 public:
  dng_shared();
  virtual ~dng_shared() = default;

  virtual bool ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType, uint32 tagCount,
                        uint64 tagOffset);
  // Defaults, and parsing of the extra profiles.
  virtual void PostParse(dng_stream& stream);
  // DNG rules for the shared tags; false with the reason in fInvalidReason.
  virtual bool IsValidDNG();

  uint32 fDNGVersion = 0;
  uint32 fDNGBackwardVersion = 0;

  dng_string fUniqueCameraModel;
  dng_string fLocalizedCameraModel;

  dng_camera_profile_info fCameraProfile;
  std::vector<uint64> fExtraCameraProfiles;  // offsets
  std::vector<dng_camera_profile_info> fExtraCameraProfileInfo;

  dng_matrix fCameraCalibration1;
  dng_matrix fCameraCalibration2;
  dng_string fCameraCalibrationSignature;

  dng_vector fAnalogBalance;
  dng_vector fAsShotNeutral;
  dng_urational fAsShotWhiteX;  // invalid when absent
  dng_urational fAsShotWhiteY;

  dng_srational fBaselineExposure = dng_srational(0, 1);  // may hold a zero denominator as stored
  dng_urational fBaselineNoise = dng_urational(1, 1);
  dng_urational fBaselineSharpness = dng_urational(1, 1);
  dng_urational fLinearResponseLimit = dng_urational(1, 1);
  dng_urational fShadowScale = dng_urational(1, 1);
  dng_urational fNoiseReductionApplied;

  dng_string fCameraSerialNumber;
  dng_urational fLensInfo[4];  // min/max focal length, min/max f-number (zero denominators kept)
  bool fHasLensInfo = false;

  dng_fingerprint fRawDataUniqueID;
  dng_string fOriginalRawFileName;
  uint32 fOriginalRawFileDataCount = 0;
  uint64 fOriginalRawFileDataOffset = 0;
  dng_fingerprint fOriginalRawFileDigest;

  uint32 fDNGPrivateDataCount = 0;
  uint64 fDNGPrivateDataOffset = 0;
  uint32 fMakerNoteSafety = 0;

  dng_fingerprint fRawImageDigest;
  dng_fingerprint fNewRawImageDigest;

  // AsShotICCProfile / CurrentICCProfile and their pre-profile matrices.
  uint32 fAsShotICCProfileCount = 0;
  uint64 fAsShotICCProfileOffset = 0;
  dng_matrix fAsShotPreProfileMatrix;
  uint32 fCurrentICCProfileCount = 0;
  uint64 fCurrentICCProfileOffset = 0;
  dng_matrix fCurrentPreProfileMatrix;

  uint32 fColorimetricReference = 0;
  dng_string fAsShotProfileName;

  dng_point fOriginalDefaultFinalSize;
  dng_point fOriginalBestQualityFinalSize;
  dng_urational fOriginalDefaultCropSizeH;
  dng_urational fOriginalDefaultCropSizeV;

  std::vector<std::pair<real64, real64>> fNoiseProfile;

  const char* fInvalidReason = nullptr;

 private:
  bool ParseVector(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_vector& v);
};
