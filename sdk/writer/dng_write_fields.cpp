#include "sdk/writer/dng_write_fields.h"

#include "sdk/negative/dng_negative.h"

void GatherWriteFields(const dng_negative& negative, dng_write_fields& f) {
  f.fUniqueCameraModel = negative.ModelName().Text();
  f.fLocalizedCameraModel = negative.LocalName().Text();
  f.fOriginalRawFileName = negative.OriginalRawFileName().Text();
  f.fRawDataUniqueID = negative.RawDataUniqueID();
  f.fColorChannels = negative.ColorChannels();

  f.fBaselineExposure = negative.BaselineExposureR();
  f.fBaselineExposureOffset = negative.BaselineExposureOffsetR();
  f.fBaselineNoise = negative.BaselineNoiseR();
  f.fBaselineSharpness = negative.BaselineSharpnessR();
  f.fLinearResponseLimit = negative.LinearResponseLimitR();
  f.fShadowScale = negative.ShadowScaleR();

  f.fOriginalDefaultFinalSize = negative.OriginalDefaultFinalSize();
  f.fOriginalBestQualityFinalSize = negative.OriginalBestQualityFinalSize();

  f.fDefaultScaleH = negative.DefaultScaleH();
  f.fDefaultScaleV = negative.DefaultScaleV();
  f.fBestQualityScale = negative.BestQualityScale();
  f.fDefaultCropOriginH = negative.DefaultCropOriginH();
  f.fDefaultCropOriginV = negative.DefaultCropOriginV();
  f.fDefaultCropSizeH = negative.DefaultCropSizeH();
  f.fDefaultCropSizeV = negative.DefaultCropSizeV();
  f.fAntiAliasStrength = negative.AntiAliasStrength();
  f.fChromaBlurRadius = negative.ChromaBlurRadius();

  f.fWriteRawImageDigest = negative.RawImageDigest().IsValid();
}
