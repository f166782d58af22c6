/*
 * Turns the entries of one TIFF/DNG IFD into dng_ifd fields, derives what the entries leave
 * implicit, supplies tile geometry, and checks the result against the DNG rules. The order is
 * fixed: ParseTag runs once per entry, then PostParse, then IsValidDNG. IsValidDNG depends on
 * PostParse having laid out the CFA pattern and black levels, turned strips into tiles, and
 * defaulted the active area and crop. Large tables such as JPEGTables, LinearizationTable,
 * BlackLevelDelta, the opcode lists and SubIFDs are not read here; only their type, count and
 * offset are kept.
 */
#include "sdk/tiff/dng_ifd.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_safe_arith.h"
#include "sdk/base/dng_stream.h"
#include "sdk/tiff/dng_shared.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/tiff/dng_tag_parse.h"
#include "sdk/tiff/dng_tag_types.h"
#include "sdk/tiff/dng_tag_values.h"

dng_ifd::dng_ifd() = default;

// Reads tagCount values from the current stream position, widening each to uint64: 2 bytes for
// ttShort, 4 for ttLong or ttIFD, 8 otherwise. tagOffset is not used because the stream is already
// positioned.
bool dng_ifd::ParseOffsets(dng_stream& stream, uint32 tagType, uint32 tagCount, uint64 tagOffset,
                           std::vector<uint64>& out) {
  (void)tagOffset;
  // A rejected type returns before out is cleared, so earlier values survive a bad repeat of the
  // tag.
  if (!CheckTagType(tagType, ttShort, ttLong, ttLong8, ttIFD8) && tagType != ttIFD) return false;
  // Clearing makes a repeated tag replace the earlier list instead of appending to it.
  out.clear();
  out.reserve(tagCount);
  for (uint32 i = 0; i < tagCount; i++) {
    switch (tagType) {
      case ttShort: out.push_back(stream.Get_uint16()); break;
      case ttLong:
      case ttIFD: out.push_back(stream.Get_uint32()); break;
      // Only ttLong8 and ttIFD8 can reach this branch after the type check.
      default: out.push_back(stream.Get_uint64()); break;
    }
  }
  return true;
}

// Each case checks type and count before reading anything; a rejected or unknown tag returns false
// and leaves its fields unchanged. The lambdas read the next value and advance the stream, so
// fields are filled in file order.
bool dng_ifd::ParseTag(dng_stream& stream, uint32 parentCode, uint32 tagCode, uint32 tagType, uint32 tagCount,
                       uint64 tagOffset) {
  (void)parentCode;
  auto u32 = [&]() { return stream.TagValue_uint32(tagType); };
  auto isInt = [&]() { return CheckTagType(tagType, ttByte, ttShort, ttLong); };
  auto urat = [&]() { return stream.TagValue_urational(tagType); };
  auto isURat = [&]() { return CheckTagType(tagType, ttByte, ttShort, ttLong, ttRational); };

  switch (tagCode) {
    case tcNewSubFileType:
      if (!isInt() || tagCount < 1) return false;
      // Records that the tag was present, separately from its value.
      fUsesNewSubFileType = true;
      fNewSubFileType = u32();
      return true;

    case tcImageWidth:
      if (!isInt() || tagCount < 1) return false;
      fImageWidth = u32();
      return true;

    case tcImageLength:
      if (!isInt() || tagCount < 1) return false;
      fImageLength = u32();
      return true;

    case tcBitsPerSample:
      if (!isInt() || tagCount < 1) return false;
      // Values past kMaxSamplesPerPixel are not read. Missing entries copy the first, so one value
      // of 12 sets every sample to 12; when tagCount reaches the limit the second loop does
      // nothing.
      for (uint32 i = 0; i < tagCount && i < kMaxSamplesPerPixel; i++) fBitsPerSample[i] = u32();
      for (uint32 i = tagCount; i < kMaxSamplesPerPixel; i++) fBitsPerSample[i] = fBitsPerSample[0];
      return true;

    case tcCompression:
      if (!isInt() || tagCount < 1) return false;
      fCompression = u32();
      return true;

    case tcPhotometricInterpretation:
      if (!isInt() || tagCount < 1) return false;
      fPhotometricInterpretation = u32();
      return true;

    case tcFillOrder:
      if (!isInt() || tagCount < 1) return false;
      fFillOrder = u32();
      return true;

    case tcOrientation:
      if (!isInt() || tagCount < 1) return false;
      // The value's type, file offset and byte order are kept beside the value, so its location in
      // the file is known later.
      fOrientationType = tagType;
      fOrientationOffset = tagOffset;
      fOrientationBigEndian = stream.BigEndian();
      fOrientation = u32();
      return true;

    case tcSamplesPerPixel:
      if (!isInt() || tagCount < 1) return false;
      fSamplesPerPixel = u32();
      return true;

    case tcPlanarConfiguration:
      if (!isInt() || tagCount < 1) return false;
      fPlanarConfiguration = u32();
      return true;

    case tcXResolution:
    case tcYResolution:
      // Any numeric type is accepted and converted to real64.
      if (!IsNumericType(tagType) || tagCount < 1) return false;
      (tagCode == tcXResolution ? fXResolution : fYResolution) = stream.TagValue_real64(tagType);
      return true;

    case tcResolutionUnit:
      if (!isInt() || tagCount < 1) return false;
      fResolutionUnit = u32();
      return true;

    case tcRowsPerStrip:
      if (!isInt() || tagCount < 1) return false;
      fRowsPerStrip = u32();
      return true;

    case tcStripOffsets:
    case tcTileOffsets:
      // Strip and tile offsets share fTileOffset; the tag code only decides which layout flag is
      // set.
      if (!ParseOffsets(stream, tagType, tagCount, tagOffset, fTileOffset)) return false;
      (tagCode == tcStripOffsets ? fUsesStrips : fUsesTiles) = true;
      fTileOffsetsType = tagType;
      fTileOffsetsCount = tagCount;
      fTileOffsetsOffset = tagOffset;
      return true;

    case tcStripByteCounts:
    case tcTileByteCounts:
      if (!ParseOffsets(stream, tagType, tagCount, tagOffset, fTileByteCount)) return false;
      (tagCode == tcStripByteCounts ? fUsesStrips : fUsesTiles) = true;
      fTileByteCountsType = tagType;
      fTileByteCountsCount = tagCount;
      fTileByteCountsOffset = tagOffset;
      return true;

    case tcTileWidth:
      if (!isInt() || tagCount < 1) return false;
      // TileWidth on its own is enough to mark the IFD as tiled.
      fUsesTiles = true;
      fTileWidth = u32();
      return true;

    case tcTileLength:
      if (!isInt() || tagCount < 1) return false;
      fUsesTiles = true;
      fTileLength = u32();
      return true;

    case tcSubIFDs:
      // Only the location is kept and there is no count check, so a count of zero is accepted.
      if (!CheckTagType(tagType, ttLong, ttIFD, ttLong8, ttIFD8)) return false;
      fSubIFDsCount = tagCount;
      fSubIFDsOffset = tagOffset;
      fSubIFDsType = tagType;
      return true;

    case tcExtraSamples:
      if (!isInt()) return false;
      // The full count is stored even when it exceeds the array, but only the first
      // kMaxSamplesPerPixel values are read.
      fExtraSamplesCount = tagCount;
      for (uint32 i = 0; i < tagCount && i < kMaxSamplesPerPixel; i++) fExtraSamples[i] = u32();
      return true;

    case tcSampleFormat:
      if (!isInt() || tagCount < 1) return false;
      for (uint32 i = 0; i < tagCount && i < kMaxSamplesPerPixel; i++) fSampleFormat[i] = u32();
      for (uint32 i = tagCount; i < kMaxSamplesPerPixel; i++) fSampleFormat[i] = fSampleFormat[0];
      return true;

    case tcJPEGTables:
      if (!CheckTagType(tagType, ttUndefined, ttByte)) return false;
      fJPEGTablesCount = tagCount;
      fJPEGTablesOffset = tagOffset;
      return true;

    case tcJPEGInterchangeFormat:
      if (!CheckTagType(tagType, ttLong, ttIFD) || tagCount < 1) return false;
      fJPEGInterchangeFormat = u32();
      return true;

    case tcJPEGInterchangeFormatLength:
      if (!isInt() || tagCount < 1) return false;
      fJPEGInterchangeFormatLength = u32();
      return true;

    case tcYCbCrCoefficients:
      if (!IsNumericType(tagType) || tagCount != 3) return false;
      fYCbCrCoefficientR = stream.TagValue_real64(tagType);
      fYCbCrCoefficientG = stream.TagValue_real64(tagType);
      fYCbCrCoefficientB = stream.TagValue_real64(tagType);
      return true;

    case tcYCbCrSubSampling:
      if (!isInt() || tagCount != 2) return false;
      fYCbCrSubSampleH = u32();
      fYCbCrSubSampleV = u32();
      return true;

    case tcYCbCrPositioning:
      if (!isInt() || tagCount < 1) return false;
      fYCbCrPositioning = u32();
      return true;

    case tcReferenceBlackWhite:
      if (!IsNumericType(tagType) || tagCount != 6) return false;
      for (real64& v : fReferenceBlackWhite) v = stream.TagValue_real64(tagType);
      return true;

    case tcCFARepeatPatternDim:
      if (!isInt() || tagCount != 2) return false;
      fCFARepeatPatternRows = u32();
      fCFARepeatPatternCols = u32();
      return true;

    case tcCFAPattern:
      if (!CheckTagType(tagType, ttByte, ttUndefined)) return false;
      // Bytes are stored up to kMaxCFAPattern squared, but fCFAPatternCount keeps the full
      // tagCount. A longer pattern therefore never matches the dimensions in PostParse. A 2x2
      // pattern has tagCount 4 and reads 4 bytes.
      fCFAPatternRaw.assign(std::min<uint32>(tagCount, kMaxCFAPattern * kMaxCFAPattern), 0);
      if (!fCFAPatternRaw.empty()) stream.Get(fCFAPatternRaw.data(), fCFAPatternRaw.size());
      fCFAPatternCount = tagCount;
      return true;

    case tcCFAPlaneColor:
      // One byte per colour plane, between 1 and kMaxColorPlanes.
      if (!CheckTagType(tagType, ttByte) || tagCount < 1 || tagCount > kMaxColorPlanes) return false;
      for (uint32 i = 0; i < tagCount; i++) fCFAPlaneColor[i] = stream.Get_uint8();
      fCFAPlaneColorCount = tagCount;
      return true;

    case tcCFALayout:
      if (!isInt() || tagCount < 1) return false;
      fCFALayout = u32();
      return true;

    case tcLinearizationTable:
      // Only the location is kept; IsValidDNG rejects counts above 65536.
      if (!CheckTagType(tagType, ttShort)) return false;
      fLinearizationTableType = tagType;
      fLinearizationTableCount = tagCount;
      fLinearizationTableOffset = tagOffset;
      return true;

    case tcBlackLevelRepeatDim:
      if (!isInt() || tagCount != 2) return false;
      fBlackLevelRepeatRows = u32();
      fBlackLevelRepeatCols = u32();
      return true;

    case tcBlackLevel:
      if (!CheckTagType(tagType, ttShort, ttLong, ttRational) || tagCount < 1) return false;
      // The cap is the largest repeat pattern times the most samples. fBlackLevelCount keeps the
      // full count, so a longer list cannot match any layout and PostParse marks it bad.
      ParseRealValues(stream, tagType, tagCount, kMaxBlackPattern * kMaxBlackPattern * kMaxSamplesPerPixel,
                      fBlackLevelRaw);
      fBlackLevelCount = tagCount;
      return true;

    case tcBlackLevelDeltaH:
    case tcBlackLevelDeltaV:
      // Only signed types are accepted, since these are deltas; only their location is kept.
      if (!CheckTagType(tagType, ttSShort, ttSLong, ttSRational)) return false;
      if (tagCode == tcBlackLevelDeltaH) {
        fBlackLevelDeltaHType = tagType;
        fBlackLevelDeltaHCount = tagCount;
        fBlackLevelDeltaHOffset = tagOffset;
      } else {
        fBlackLevelDeltaVType = tagType;
        fBlackLevelDeltaVCount = tagCount;
        fBlackLevelDeltaVOffset = tagOffset;
      }
      return true;

    case tcWhiteLevel:
      if (!CheckTagType(tagType, ttShort, ttLong) || tagCount < 1) return false;
      // Padding works as for BitsPerSample. Entries still negative after parsing get a default in
      // PostParse.
      for (uint32 i = 0; i < tagCount && i < kMaxSamplesPerPixel; i++) fWhiteLevel[i] = stream.TagValue_real64(tagType);
      for (uint32 i = tagCount; i < kMaxSamplesPerPixel; i++) fWhiteLevel[i] = fWhiteLevel[0];
      fWhiteLevelCount = tagCount;
      return true;

    case tcDefaultScale:
      if (!CheckTagType(tagType, ttRational) || tagCount != 2) return false;
      fDefaultScaleH = urat();
      fDefaultScaleV = urat();
      return true;

    case tcDefaultCropOrigin:
      // Origin and size accept integer or rational types; scale and user crop accept only
      // rationals.
      if (!isURat() || tagCount != 2) return false;
      fDefaultCropOriginH = urat();
      fDefaultCropOriginV = urat();
      return true;

    case tcDefaultCropSize:
      if (!isURat() || tagCount != 2) return false;
      fDefaultCropSizeH = urat();
      fDefaultCropSizeV = urat();
      return true;

    case tcDefaultUserCrop:
      // Read in the order top, left, bottom, right.
      if (!CheckTagType(tagType, ttRational) || tagCount != 4) return false;
      fDefaultUserCropT = urat();
      fDefaultUserCropL = urat();
      fDefaultUserCropB = urat();
      fDefaultUserCropR = urat();
      return true;

    case tcBayerGreenSplit:
      if (!isInt() || tagCount < 1) return false;
      fBayerGreenSplit = u32();
      return true;

    case tcChromaBlurRadius:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fChromaBlurRadius = urat();
      return true;

    case tcAntiAliasStrength:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fAntiAliasStrength = urat();
      return true;

    case tcBestQualityScale:
      if (!CheckTagType(tagType, ttRational) || tagCount < 1) return false;
      fBestQualityScale = urat();
      return true;

    case tcActiveArea: {
      if (!isInt() || tagCount != 4) return false;
      // All four values are read before the range check so the stream is fully consumed. Any value
      // above 0x7FFFFFFF drops the tag silently but still returns true, leaving fActiveArea for
      // PostParse to default.
      const uint32 t = u32(), l = u32(), b = u32(), r = u32();
      if (t > 0x7FFFFFFF || l > 0x7FFFFFFF || b > 0x7FFFFFFF || r > 0x7FFFFFFF) return true;  // ignored
      fActiveArea = dng_rect(int32(t), int32(l), int32(b), int32(r));
      return true;
    }

    case tcMaskedAreas: {
      if (!isInt() || tagCount % 4 != 0) return false;
      // The reset makes a repeated tag replace the earlier list. Out-of-range rectangles are
      // skipped without using a slot, so fMaskedAreaCount can be smaller than tagCount / 4.
      // Rectangles past kMaxMaskedAreas are not read at all.
      fMaskedAreaCount = 0;
      const uint32 rects = tagCount / 4;
      for (uint32 i = 0; i < rects && i < kMaxMaskedAreas; i++) {
        const uint32 t = u32(), l = u32(), b = u32(), r = u32();
        if (t > 0x7FFFFFFF || l > 0x7FFFFFFF || b > 0x7FFFFFFF || r > 0x7FFFFFFF) continue;
        fMaskedArea[fMaskedAreaCount++] = dng_rect(int32(t), int32(l), int32(b), int32(r));
      }
      return true;
    }

    case tcRowInterleaveFactor:
      if (!isInt() || tagCount < 1) return false;
      fRowInterleaveFactor = u32();
      return true;

    case tcSubTileBlockSize:
      if (!isInt() || tagCount != 2) return false;
      fSubTileBlockRows = u32();
      fSubTileBlockCols = u32();
      return true;

    case tcPreviewApplicationName:
      // The string helpers decide acceptance; their result is returned unchanged.
      return ParseStringTag(stream, tagType, tagCount, fPreviewApplicationName);
    case tcPreviewApplicationVersion:
      return ParseStringTag(stream, tagType, tagCount, fPreviewApplicationVersion);
    case tcPreviewSettingsName:
      return ParseStringTag(stream, tagType, tagCount, fPreviewSettingsName);
    case tcPreviewSettingsDigest:
      return ParseFingerprintTag(stream, tagType, tagCount, fPreviewSettingsDigest);
    case tcPreviewColorSpace:
      if (!isInt() || tagCount < 1) return false;
      fPreviewColorSpace = u32();
      return true;
    case tcPreviewDateTime:
      return ParseStringTag(stream, tagType, tagCount, fPreviewDateTime);
    case tcRawToPreviewGain:
      if (!CheckTagType(tagType, ttDouble) || tagCount < 1) return false;
      // Read directly as a double, because only ttDouble passes the check.
      fRawToPreviewGain = stream.Get_real64();
      return true;

    case tcOpcodeList1:
    case tcOpcodeList2:
    case tcOpcodeList3:
      if (!CheckTagType(tagType, ttUndefined, ttByte)) return false;
      if (tagCode == tcOpcodeList1) {
        fOpcodeList1Count = tagCount;
        fOpcodeList1Offset = tagOffset;
      } else if (tagCode == tcOpcodeList2) {
        fOpcodeList2Count = tagCount;
        fOpcodeList2Offset = tagOffset;
      } else {
        fOpcodeList3Count = tagCount;
        fOpcodeList3Offset = tagOffset;
      }
      return true;

    case tcNoiseProfile: {
      // Pairs of scale and offset, one per colour plane; tagCount 6 gives 3 pairs. Pairs past
      // kMaxColorPlanes are not read.
      if (!CheckTagType(tagType, ttDouble) || tagCount < 2 || tagCount % 2 != 0) return false;
      fNoiseProfile.clear();
      for (uint32 i = 0; i < tagCount / 2 && i < kMaxColorPlanes; i++) {
        const real64 scale = stream.Get_real64();
        const real64 offset = stream.Get_real64();
        fNoiseProfile.emplace_back(scale, offset);
      }
      return true;
    }

    default:
      // Unknown tag codes return false.
      return false;
  }
}

// Call once after every tag of the IFD is parsed and before IsValidDNG. Some tags depend on others
// that may appear later in the file.
void dng_ifd::PostParse() {
  // Strips are tiles as wide as the image.
  if (fUsesStrips && !fUsesTiles) {
    // Example: a 4000 x 3000 image with RowsPerStrip 16 gives 4000 x 16 tiles. RowsPerStrip 0
    // gives one strip holding the whole image.
    fTileWidth = fImageWidth;
    fTileLength = std::min(fRowsPerStrip, fImageLength);
    if (fTileLength == 0) fTileLength = fImageLength;
  }

  // The CFA pattern and black levels may come before their dimensions in unsorted files.
  if (fCFARepeatPatternRows >= 1 && fCFARepeatPatternRows <= kMaxCFAPattern && fCFARepeatPatternCols >= 1 &&
      fCFARepeatPatternCols <= kMaxCFAPattern &&
      fCFAPatternCount == fCFARepeatPatternRows * fCFARepeatPatternCols) {
    // Raw bytes are laid out row-major: with 2x2 dimensions, raw {0,1,1,2} gives rows {0,1} and
    // {1,2}. Without an exact count match fCFAPattern is left as it is, and IsValidDNG rejects CFA
    // images on the count.
    for (uint32 r = 0; r < fCFARepeatPatternRows; r++)
      for (uint32 c = 0; c < fCFARepeatPatternCols; c++)
        fCFAPattern[r][c] = fCFAPatternRaw[r * fCFARepeatPatternCols + c];
  }

  // Clamped to 1..kMaxSamplesPerPixel, so SamplesPerPixel 0 still indexes one sample and never
  // overruns the arrays.
  const uint32 spp = std::min(std::max(fSamplesPerPixel, 1u), kMaxSamplesPerPixel);
  if (!fBlackLevelRaw.empty()) {
    const uint32 rows = fBlackLevelRepeatRows, cols = fBlackLevelRepeatCols;
    // The raw order is row, then column, then sample innermost. With 2 columns and 3 samples, cell
    // (1,0) sample p comes from index 6 + p.
    if (rows >= 1 && rows <= kMaxBlackPattern && cols >= 1 && cols <= kMaxBlackPattern &&
        fBlackLevelCount == rows * cols * spp) {
      for (uint32 r = 0; r < rows; r++)
        for (uint32 c = 0; c < cols; c++)
          for (uint32 p = 0; p < spp; p++) fBlackLevel[r][c][p] = fBlackLevelRaw[(r * cols + c) * spp + p];
    } else if (fBlackLevelCount == 1 || fBlackLevelCount == spp) {
      // A single value (or one per sample) without a matching repeat pattern.
      for (uint32 p = 0; p < spp; p++) fBlackLevel[0][0][p] = fBlackLevelRaw[fBlackLevelCount == 1 ? 0 : p];
      fBlackLevelRepeatRows = fBlackLevelRepeatCols = 1;
    } else {
      // Flagged here but reported only by IsValidDNG, and only for the main raw image.
      fBlackLevelBad = true;
    }
  }

  // White level default: the largest sample value.
  for (uint32 p = 0; p < kMaxSamplesPerPixel; p++) {
    // A negative entry means no WhiteLevel was given. The default is 2^bits - 1, so 14 bits gives
    // 16383; a bit count outside 1..32 gives 65535, and floating-point samples get 1.0. The loop
    // runs over every slot, not only the samples present.
    if (fWhiteLevel[p] < 0.0) {
      const uint32 bits = fBitsPerSample[p] ? fBitsPerSample[p] : fBitsPerSample[0];
      fWhiteLevel[p] = (bits >= 1 && bits <= 32) ? std::ldexp(1.0, int(bits)) - 1.0 : 65535.0;
      if (fSampleFormat[p] == sfFloatingPoint) fWhiteLevel[p] = 1.0;
    }
  }

  // An unset ActiveArea is set from the image length and width.
  if (fActiveArea.IsEmpty() && fActiveArea.IsZero())
    fActiveArea = dng_rect(fImageLength, fImageWidth);

  // Only the size is defaulted, to the active area's width and height; the origin keeps its parsed
  // or initial value.
  if (!fDefaultCropSizeH.IsValid() || !fDefaultCropSizeV.IsValid()) {
    fDefaultCropSizeH = dng_urational(fActiveArea.W(), 1);
    fDefaultCropSizeV = dng_urational(fActiveArea.H(), 1);
  }
}

// Ceiling division, and a zero tile width returns 0 instead of dividing. Width 4000 with 256-wide
// tiles gives 15 full tiles plus one partial, so 16.
uint32 dng_ifd::TilesAcross() const {
  if (fTileWidth == 0) return 0;
  return fImageWidth / fTileWidth + (fImageWidth % fTileWidth ? 1 : 0);
}

uint32 dng_ifd::TilesDown() const {
  if (fTileLength == 0) return 0;
  return fImageLength / fTileLength + (fImageLength % fTileLength ? 1 : 0);
}

uint32 dng_ifd::TilesPerImage() const {
  // Planar data stores one set of tiles per sample. Example: 16 across, 12 down, 3 planar samples
  // gives 576. The product is computed in 64 bits and saturates at 0xFFFFFFFF.
  const uint64 n = uint64(TilesAcross()) * TilesDown() * (fPlanarConfiguration == pcPlanar ? fSamplesPerPixel : 1);
  return n > 0xFFFFFFFFull ? 0xFFFFFFFF : uint32(n);
}

// Tiles on the right or bottom edge are clipped to the image. With width 4000 and 256-wide tiles,
// column 15 spans 3840 to 4000; a tile wholly outside the image gives an empty rect.
dng_rect dng_ifd::TileArea(uint32 rowIndex, uint32 colIndex) const {
  const uint64 t = uint64(rowIndex) * fTileLength, l = uint64(colIndex) * fTileWidth;
  const uint64 b = std::min<uint64>(t + fTileLength, fImageLength), r = std::min<uint64>(l + fTileWidth, fImageWidth);
  if (t >= b || l >= r) return dng_rect();
  return dng_rect(int32(t), int32(l), int32(b), int32(r));
}

// Decided by the first sample only, and floating point wins over any bit count. 12 bits gives
// ttShort.
uint32 dng_ifd::PixelType() const {
  if (fSampleFormat[0] == sfFloatingPoint) return ttFloat;
  if (fBitsPerSample[0] <= 8) return ttByte;
  if (fBitsPerSample[0] <= 16) return ttShort;
  return ttLong;
}

// CFA images count colour planes from CFAPlaneColor, since they store one sample per pixel.
uint32 dng_ifd::ColorPlanes() const {
  if (fPhotometricInterpretation == piCFA) return fCFAPlaneColorCount;
  return fSamplesPerPixel;
}

// Validity is reset at the start, and the first failing rule sets fInvalidReason and returns
// false. Along the way the default crop and masked areas may be rewritten, so the call changes the
// IFD.
bool dng_ifd::IsValidDNG(const dng_shared& shared, uint32 parentCode) {
  (void)parentCode;
  // The reason points at a string literal, so it stays valid after the call returns.
  auto fail = [&](const char* why) {
    fIsValid = false;
    fInvalidReason = why;
    return false;
  };
  fIsValid = true;
  fInvalidReason = nullptr;

  if (fImageWidth < 1 || fImageLength < 1) return fail("missing or zero ImageWidth/ImageLength");
  if (fSamplesPerPixel < 1 || fSamplesPerPixel > kMaxSamplesPerPixel) return fail("unsupported SamplesPerPixel");
  for (uint32 p = 1; p < fSamplesPerPixel; p++)
    if (fBitsPerSample[p] != fBitsPerSample[0]) return fail("BitsPerSample differ between samples");
  if (fPlanarConfiguration != pcInterleaved && fPlanarConfiguration != pcPlanar)
    return fail("unsupported PlanarConfiguration");

  // Main raw images get the strictest checks. Transparency and preview masks skip the compression
  // checks. Every other image is checked against a wider list that also allows old-style JPEG.
  const bool raw = fNewSubFileType == sfMainImage;
  const bool mask = fNewSubFileType == sfTransparencyMask || fNewSubFileType == sfPreviewMask;
  if (raw) {
    if (fPhotometricInterpretation != piCFA && fPhotometricInterpretation != piLinearRaw)
      return fail("raw image PhotometricInterpretation must be CFA or LinearRaw");
    const uint32 bits = fBitsPerSample[0];
    // Floating-point raw data must be 16, 24 or 32 bits; integer raw data may be 8 to 32 bits.
    if (fSampleFormat[0] == sfFloatingPoint) {
      if (bits != 16 && bits != 24 && bits != 32) return fail("unsupported floating-point BitsPerSample");
    } else if (bits < 8 || bits > 32) {
      return fail("raw BitsPerSample must be 8 to 32");
    }
    if (fCompression != ccUncompressed && fCompression != ccJPEG && fCompression != ccDeflate &&
        fCompression != ccLossyJPEG)
      return fail("unsupported raw Compression");
  } else if (!mask) {
    if (fCompression != ccUncompressed && fCompression != ccJPEG && fCompression != ccDeflate &&
        fCompression != ccLossyJPEG && fCompression != ccOldJPEG)
      return fail("unsupported preview Compression");
  }

  if (fPhotometricInterpretation == piCFA) {
    if (fSamplesPerPixel != 1) return fail("CFA images need one sample per pixel");
    if (fCFARepeatPatternRows < 1 || fCFARepeatPatternRows > kMaxCFAPattern || fCFARepeatPatternCols < 1 ||
        fCFARepeatPatternCols > kMaxCFAPattern)
      return fail("missing or unsupported CFARepeatPatternDim");
    if (fCFAPatternCount != fCFARepeatPatternRows * fCFARepeatPatternCols) return fail("missing or bad CFAPattern");
    if (fCFAPlaneColorCount < 1 || fCFAPlaneColorCount > kMaxColorPlanes) return fail("bad CFAPlaneColor");
    // Every pattern cell must name a listed plane colour. With CFAPlaneColor {0,1,2}, a cell
    // holding 3 fails.
    for (uint32 r = 0; r < fCFARepeatPatternRows; r++)
      for (uint32 c = 0; c < fCFARepeatPatternCols; c++) {
        bool found = false;
        for (uint32 k = 0; k < fCFAPlaneColorCount; k++) found = found || fCFAPattern[r][c] == fCFAPlaneColor[k];
        if (!found) return fail("CFAPattern colour not in CFAPlaneColor");
      }
    if (fCFALayout < lfRectangular || fCFALayout > lfStaggeredH) return fail("unsupported CFALayout");
  }

  // Strip or tile data: present and as many as the layout needs. Data past the end of the file
  // is the read error of whoever reads it, not a broken rule.
  if (fTileWidth < 1 || fTileLength < 1) return fail("missing or zero tile size");
  // Offset and byte-count lists must each hold exactly one entry per tile. 3000 rows with
  // RowsPerStrip 16 need 188 entries in each.
  const uint32 tiles = TilesPerImage();
  if (fTileOffset.size() != tiles || fTileByteCount.size() != tiles)
    return fail("missing or invalid Strip/TileOffsets");

  if (raw) {
    if (fBlackLevelRepeatRows < 1 || fBlackLevelRepeatRows > kMaxBlackPattern || fBlackLevelRepeatCols < 1 ||
        fBlackLevelRepeatCols > kMaxBlackPattern)
      return fail("unsupported BlackLevelRepeatDim");
    if (fBlackLevelBad) return fail("BlackLevel count does not match BlackLevelRepeatDim");
    if (fLinearizationTableCount > 65536) return fail("LinearizationTable too long");
    // The active area must be non-empty, start at or after the origin, and lie inside the
    // rectangle Bounds() returns.
    const dng_rect bounds = Bounds();
    if (fActiveArea.IsEmpty() || fActiveArea.t < 0 || fActiveArea.l < 0 || !bounds.Contains(fActiveArea))
      return fail("ActiveArea outside the image");
    // Each sample's white level is compared only with the black level of the first pattern cell.
    for (uint32 p = 0; p < fSamplesPerPixel; p++)
      if (!(fWhiteLevel[p] > fBlackLevel[0][0][p])) return fail("WhiteLevel not above BlackLevel");
    if (fDefaultScaleH.n == 0 || fDefaultScaleH.d == 0 || fDefaultScaleV.n == 0 || fDefaultScaleV.d == 0)
      return fail("bad DefaultScale");
    // A zero denominator is rejected first, so As_real64 never divides by zero.
    if (fBestQualityScale.d == 0 || fBestQualityScale.As_real64() < 1.0) return fail("bad BestQualityScale");
    if (fDefaultCropSizeH.d == 0 || fDefaultCropSizeV.d == 0 || fDefaultCropSizeH.n == 0 || fDefaultCropSizeV.n == 0)
      return fail("bad DefaultCropSize");
    if (fDefaultCropOriginH.d == 0 || fDefaultCropOriginV.d == 0) return fail("bad DefaultCropOrigin");
    // A crop that does not fit the active area falls back to the whole active area.
    if (fDefaultCropOriginH.As_real64() + fDefaultCropSizeH.As_real64() > fActiveArea.W() + 1e-6 ||
        fDefaultCropOriginV.As_real64() + fDefaultCropSizeV.As_real64() > fActiveArea.H() + 1e-6) {
      // Example: active width 4000, origin 8 and size 4000 give 4008, which exceeds 4000 (the
      // check allows 1e-6), so the crop becomes origin 0 and size 4000.
      fDefaultCropOriginH = fDefaultCropOriginV = dng_urational(0, 1);
      fDefaultCropSizeH = dng_urational(fActiveArea.W(), 1);
      fDefaultCropSizeV = dng_urational(fActiveArea.H(), 1);
    }
    // Masked areas outside the image are dropped.
    uint32 kept = 0;
    // Compaction keeps the kept areas in their original order; empty areas and areas outside the
    // image are dropped.
    for (uint32 i = 0; i < fMaskedAreaCount; i++)
      if (fMaskedArea[i].NotEmpty() && bounds.Contains(fMaskedArea[i])) fMaskedArea[kept++] = fMaskedArea[i];
    fMaskedAreaCount = kept;

    // Images with more than one colour plane need ColorMatrix1, and when present its row count
    // must equal the plane count, so a 3-colour CFA needs 3 rows. A single-plane image may omit
    // it.
    const uint32 planes = ColorPlanes();
    if (planes > 1 && shared.fCameraProfile.fColorMatrix1.IsEmpty())
      return fail("PhotometricInterpretation requires use of ColorMatrix1 tag");
    if (shared.fCameraProfile.fColorMatrix1.NotEmpty() && shared.fCameraProfile.fColorMatrix1.Rows() != planes)
      return fail("ColorMatrix1 does not match the colour planes");
  }
  return true;
}
