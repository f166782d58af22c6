/*
 * Names the numeric codes of TIFF, EXIF and DNG fields that readers and writers compare against or
 * write: subfile kinds, photometric interpretations, compressions, predictors, sample formats, CFA
 * layouts and colours, light sources, profile and preview settings, and DNG versions. The enums
 * are anonymous with a uint32 base (uint8 for the CFA colours), so the names convert to plain
 * integers and compare directly with tag values read from a file. Nothing here holds state.
 */
#pragma once
// Values of the TIFF and DNG fields that the layer tests for.
#include "sdk/base/dng_types.h"
#include "sdk/image/dng_pixel_buffer.h"

// NewSubFileType.
enum : uint32 {
  sfMainImage = 0,
  sfPreviewImage = 1,
  sfTransparencyMask = 4,
  // Equals 1 + 4 = 5, the preview and transparency-mask values combined.
  sfPreviewMask = sfPreviewImage + sfTransparencyMask,
  sfAltPreviewImage = 0x10001
};

// PhotometricInterpretation.
enum : uint32 {
  piWhiteIsZero = 0,
  piBlackIsZero = 1,
  piRGB = 2,
  piRGBPalette = 3,
  piTransparencyMask = 4,
  piCMYK = 5,
  piYCbCr = 6,
  piCIELab = 8,
  piICCLab = 9,
  piITULab = 10,
  piCFA = 32803,
  piLinearRaw = 34892
};

// PlanarConfiguration.
// pcInterleaved and pcPlanar come with the pixel buffer, which lays samples out the same way.

// ResolutionUnit.
enum : uint32 { ruNone = 1, ruInch = 2, ruCM = 3 };

// Compression.
enum : uint32 {
  ccUncompressed = 1,
  ccLZW = 5,
  ccOldJPEG = 6,
  ccJPEG = 7,
  ccDeflate = 8,
  ccPackBits = 32773,
  ccOldDeflate = 32946,
  // Shares 34892 with piLinearRaw and cpHorizontalDifferenceX2; the enums belong to different
  // fields, so only the field a value was read from decides which name applies.
  ccLossyJPEG = 34892
};

// Predictor.
enum : uint32 {
  cpNullPredictor = 1,
  cpHorizontalDifference = 2,
  cpFloatingPoint = 3,
  cpHorizontalDifferenceX2 = 34892,
  cpHorizontalDifferenceX4 = 34893,
  cpFloatingPointX2 = 34894,
  cpFloatingPointX4 = 34895
};

// SampleFormat.
enum : uint32 { sfUnsignedInteger = 1, sfSignedInteger = 2, sfFloatingPoint = 3, sfUndefined = 4 };

// ExtraSamples.
enum : uint32 { esUnspecified = 0, esAssociatedAlpha = 1, esUnassociatedAlpha = 2 };

// CFALayout.
enum : uint32 {
  lfRectangular = 1,
  lfStaggeredA = 2,
  lfStaggeredB = 3,
  lfStaggeredC = 4,
  lfStaggeredD = 5,
  lfStaggeredE = 6,
  lfStaggeredF = 7,
  lfStaggeredG = 8,
  lfStaggeredH = 9
};

// CFAPattern colours.
enum : uint8 { colorKeyRed = 0, colorKeyGreen = 1, colorKeyBlue = 2, colorKeyCyan = 3, colorKeyMagenta = 4, colorKeyYellow = 5, colorKeyWhite = 6 };

// CalibrationIlluminant (EXIF LightSource codes).
enum : uint32 {
  lsUnknown = 0,
  lsDaylight = 1,
  lsFluorescent = 2,
  lsTungsten = 3,
  lsFlash = 4,
  lsFineWeather = 9,
  lsCloudyWeather = 10,
  lsShade = 11,
  lsDaylightFluorescent = 12,
  lsDayWhiteFluorescent = 13,
  lsCoolWhiteFluorescent = 14,
  lsWhiteFluorescent = 15,
  lsWarmWhiteFluorescent = 16,
  lsStandardLightA = 17,
  lsStandardLightB = 18,
  lsStandardLightC = 19,
  lsD55 = 20,
  lsD65 = 21,
  lsD75 = 22,
  lsD50 = 23,
  lsISOStudioTungsten = 24,
  lsOther = 255
};

// ProfileEmbedPolicy.
enum : uint32 { pepAllowCopying = 0, pepEmbedIfUsed = 1, pepEmbedNever = 2, pepNoRestrictions = 3 };

// ProfileHueSatMapEncoding / ProfileLookTableEncoding.
enum : uint32 { encoding_Linear = 0, encoding_sRGB = 1 };

// PreviewColorSpace.
enum : uint32 { previewColorSpace_Unknown = 0, previewColorSpace_GrayGamma22 = 1, previewColorSpace_sRGB = 2, previewColorSpace_AdobeRGB = 3, previewColorSpace_ProPhotoRGB = 4 };

// YCbCrPositioning.
enum : uint32 { ycpCentered = 1, ycpCosited = 2 };

// DNG versions, one byte per part (1.4.0.0 = 0x01040000).
enum : uint32 {
  dngVersion_None = 0,
  dngVersion_1_0_0_0 = 0x01000000,
  dngVersion_1_1_0_0 = 0x01010000,
  dngVersion_1_2_0_0 = 0x01020000,
  dngVersion_1_3_0_0 = 0x01030000,
  dngVersion_1_4_0_0 = 0x01040000,
  dngVersion_Current = dngVersion_1_4_0_0,
  dngVersion_SaveDefault = dngVersion_Current
};
