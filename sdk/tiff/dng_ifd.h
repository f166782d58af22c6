#pragma once
// One image directory (IFD) of a TIFF/DNG file: the main raw image, a preview, a
// thumbnail or a mask. Fields keep the DNG SDK's names; for the tags whose data the
// readers fetch later (offsets, tables, opcode lists) the type, count and file offset are kept.
#include <utility>
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_string.h"
#include "sdk/base/dng_types.h"
#include "sdk/colour/dng_matrix.h"
#include "sdk/tiff/dng_sdk_limits.h"
#include "sdk/tiff/dng_tiff_reader.h"

class dng_shared;
class dng_stream;

class dng_ifd {
 public:
  dng_ifd();
  virtual ~dng_ifd() = default;

  // Parses one entry; returns false when the tag is not an image-directory tag.
  // The stream is positioned at tagOffset.
  virtual bool ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType, uint32 tagCount,
                        uint64 tagOffset);

  // Fills the defaults of fields that the file left out.
  virtual void PostParse();

  // DNG rules for a raw, preview or mask directory; false with the reason in fInvalidReason.
  virtual bool IsValidDNG(const dng_shared& shared, uint32 parentCode);
  // Colour planes of a raw directory: CFAPlaneColor count for a CFA, else samples per pixel.
  uint32 ColorPlanes() const;

  // Tile geometry (strips are tiles as wide as the image).
  uint32 TilesAcross() const;
  uint32 TilesDown() const;
  uint32 TilesPerImage() const;
  dng_rect TileArea(uint32 rowIndex, uint32 colIndex) const;
  dng_rect Bounds() const { return dng_rect(fImageLength, fImageWidth); }
  uint32 PixelType() const;  // ttByte, ttShort, ttLong or ttFloat of the stored samples
  uint64 ImageAreaPixels() const { return uint64(fImageWidth) * fImageLength; }

  // Where the directory lies and what it links to.
  uint64 fThisIFD = 0;
  uint64 fNextIFD = 0;
  // Every entry of the directory as found (code, type, count, file offset).
  std::vector<dng_tiff_entry> fEntries;

  bool fUsesNewSubFileType = false;
  uint32 fNewSubFileType = 0;

  uint32 fImageWidth = 0;
  uint32 fImageLength = 0;

  uint32 fBitsPerSample[kMaxSamplesPerPixel] = {};
  uint32 fCompression = 0;
  uint32 fPredictor = 1;
  uint32 fPhotometricInterpretation = 0xFFFFFFFF;
  uint32 fFillOrder = 1;

  uint32 fOrientation = 0;  // 0: tag absent
  uint32 fOrientationType = 0;
  uint64 fOrientationOffset = 0;
  bool fOrientationBigEndian = false;

  uint32 fSamplesPerPixel = 1;
  uint32 fPlanarConfiguration = 1;

  real64 fXResolution = 0.0;
  real64 fYResolution = 0.0;
  uint32 fResolutionUnit = 0;

  bool fUsesStrips = false;
  bool fUsesTiles = false;
  uint32 fTileWidth = 0;
  uint32 fTileLength = 0;
  uint32 fRowsPerStrip = 0xFFFFFFFF;

  // Strip or tile offsets and byte counts, all of them (32- or 64-bit in the file).
  uint32 fTileOffsetsType = 0;
  uint32 fTileOffsetsCount = 0;
  uint64 fTileOffsetsOffset = 0;
  std::vector<uint64> fTileOffset;
  uint32 fTileByteCountsType = 0;
  uint32 fTileByteCountsCount = 0;
  uint64 fTileByteCountsOffset = 0;
  std::vector<uint64> fTileByteCount;

  uint32 fSubIFDsCount = 0;
  uint64 fSubIFDsOffset = 0;
  uint32 fSubIFDsType = 0;

  uint32 fExtraSamplesCount = 0;
  uint32 fExtraSamples[kMaxSamplesPerPixel] = {};
  uint32 fSampleFormat[kMaxSamplesPerPixel] = {1, 1, 1, 1};

  uint32 fJPEGTablesCount = 0;
  uint64 fJPEGTablesOffset = 0;
  uint64 fJPEGInterchangeFormat = 0;
  uint32 fJPEGInterchangeFormatLength = 0;

  real64 fYCbCrCoefficientR = 0.0;
  real64 fYCbCrCoefficientG = 0.0;
  real64 fYCbCrCoefficientB = 0.0;
  uint32 fYCbCrSubSampleH = 0;
  uint32 fYCbCrSubSampleV = 0;
  uint32 fYCbCrPositioning = 0;
  real64 fReferenceBlackWhite[6] = {};

  // Colour filter array.
  uint32 fCFARepeatPatternRows = 0;
  uint32 fCFARepeatPatternCols = 0;
  uint8 fCFAPattern[kMaxCFAPattern][kMaxCFAPattern] = {};
  uint8 fCFAPlaneColor[kMaxColorPlanes] = {0, 1, 2, 6};
  uint32 fCFAPlaneColorCount = 3;
  uint32 fCFALayout = 1;
  // CFAPattern as stored (it may precede CFARepeatPatternDim); PostParse fills fCFAPattern.
  uint32 fCFAPatternCount = 0;
  std::vector<uint8> fCFAPatternRaw;

  // LinearizationTable: read from the file by the linearisation info.
  uint32 fLinearizationTableType = 0;
  uint32 fLinearizationTableCount = 0;
  uint64 fLinearizationTableOffset = 0;

  uint32 fBlackLevelRepeatRows = 1;
  uint32 fBlackLevelRepeatCols = 1;
  real64 fBlackLevel[kMaxBlackPattern][kMaxBlackPattern][kMaxSamplesPerPixel] = {};
  // BlackLevel as stored (rows x cols x samples values); PostParse fills fBlackLevel.
  uint32 fBlackLevelCount = 0;
  std::vector<real64> fBlackLevelRaw;
  bool fBlackLevelBad = false;

  uint32 fBlackLevelDeltaHType = 0;
  uint32 fBlackLevelDeltaHCount = 0;
  uint64 fBlackLevelDeltaHOffset = 0;
  uint32 fBlackLevelDeltaVType = 0;
  uint32 fBlackLevelDeltaVCount = 0;
  uint64 fBlackLevelDeltaVOffset = 0;

  real64 fWhiteLevel[kMaxSamplesPerPixel] = {-1.0, -1.0, -1.0, -1.0};  // -1: absent
  uint32 fWhiteLevelCount = 0;

  dng_urational fDefaultScaleH = dng_urational(1, 1);
  dng_urational fDefaultScaleV = dng_urational(1, 1);
  dng_urational fBestQualityScale = dng_urational(1, 1);
  dng_urational fDefaultCropOriginH = dng_urational(0, 1);
  dng_urational fDefaultCropOriginV = dng_urational(0, 1);
  dng_urational fDefaultCropSizeH;  // invalid (0/0) until parsed or defaulted
  dng_urational fDefaultCropSizeV;
  dng_urational fDefaultUserCropT = dng_urational(0, 1);
  dng_urational fDefaultUserCropL = dng_urational(0, 1);
  dng_urational fDefaultUserCropB = dng_urational(1, 1);
  dng_urational fDefaultUserCropR = dng_urational(1, 1);

  uint32 fBayerGreenSplit = 0;
  dng_urational fChromaBlurRadius;
  dng_urational fAntiAliasStrength = dng_urational(1, 1);

  dng_rect fActiveArea;  // empty until parsed or defaulted to the whole image
  uint32 fMaskedAreaCount = 0;
  dng_rect fMaskedArea[kMaxMaskedAreas];

  uint32 fRowInterleaveFactor = 1;
  uint32 fSubTileBlockRows = 1;
  uint32 fSubTileBlockCols = 1;

  // Preview description (DNG preview tags).
  dng_string fPreviewApplicationName;
  dng_string fPreviewApplicationVersion;
  dng_string fPreviewSettingsName;
  dng_fingerprint fPreviewSettingsDigest;
  uint32 fPreviewColorSpace = 0;
  dng_string fPreviewDateTime;
  real64 fRawToPreviewGain = 1.0;

  // Opcode lists: the bytes are read by the negative from count and offset.
  uint32 fOpcodeList1Count = 0;
  uint64 fOpcodeList1Offset = 0;
  uint32 fOpcodeList2Count = 0;
  uint64 fOpcodeList2Offset = 0;
  uint32 fOpcodeList3Count = 0;
  uint64 fOpcodeList3Offset = 0;

  // NoiseProfile: (scale, offset) per plane, or one pair for all planes.
  std::vector<std::pair<real64, real64>> fNoiseProfile;

  bool fLosslessJPEGBug16 = false;
  int32 fCompressionQuality = -1;  // -1: not applicable
  uint32 fSampleBitShift = 0;

  // Set by IsValidDNG: false with the reason when the directory breaks a DNG rule.
  bool fIsValid = true;
  const char* fInvalidReason = nullptr;

 private:
  bool ParseOffsets(dng_stream& stream, uint32 tagType, uint32 tagCount, uint64 tagOffset, std::vector<uint64>& out);
};
