/*
 * Copies from a dng_negative what the DNG writer needs into a plain dng_write_fields: names, EXIF
 * and XMP, colour profile and white balance, mosaic and linearization data, scale and crop values,
 * and serialised opcode lists. GatherWriteFields sets the top-level values and calls the colour,
 * mosaic and linearization helpers; a helper whose source is absent returns early and leaves its
 * fields as they were. Colour matrices and vectors whose sizes disagree with the negative's
 * channel count are dropped rather than copied.
 */
#include "sdk/writer/dng_write_fields.h"

#include <algorithm>

#include "sdk/base/dng_memory_stream.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"
#include "sdk/tiff/dng_shared.h"

namespace {

dng_write_matrix Matrix(const dng_matrix& m) {
  dng_write_matrix w;
  // An empty matrix gives an empty result; otherwise elements go out row-major, so a 3 x 3 matrix
  // becomes nine values, first row first.
  if (m.IsEmpty()) return w;
  w.fRows = m.Rows();
  w.fCols = m.Cols();
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++) w.fData.push_back(m[r][c]);
  return w;
}

std::vector<uint8> OpcodeBytes(const dng_negative& negative, const dng_opcode_list& list) {
  // An empty list gives an empty vector; otherwise the list is serialised into an in-memory stream
  // with the negative's allocator and read back whole.
  if (list.IsEmpty()) return {};
  dng_memory_stream stream(negative.Allocator());
  list.PutData(stream);
  stream.Flush();
  std::vector<uint8> bytes((size_t)stream.Length());
  stream.SetReadPosition(0);
  stream.Get(bytes.data(), bytes.size());
  return bytes;
}

// A matrix of the given size (0: any), else nothing: a negative whose channel count changed (a
// colour negative made one-channel) keeps only the colour tags that still fit it.
dng_write_matrix MatrixOfSize(const dng_matrix& m, uint32 rows, uint32 cols) {
  // For example, with 3 channels a ColorMatrix must be 3 x 3, while with 1 channel a 3 x 3
  // ColorMatrix is dropped.
  if (m.IsEmpty() || (rows && m.Rows() != rows) || (cols && m.Cols() != cols)) return dng_write_matrix();
  return Matrix(m);
}

void GatherColour(const dng_negative& negative, dng_write_fields& f) {
  const uint32 channels = negative.ColorChannels();
  if (!negative.ProfileInfo().empty()) {
    // Only the first camera profile is copied.
    const dng_camera_profile_info& p = negative.ProfileInfo()[0];
    f.fColorMatrix1 = MatrixOfSize(p.fColorMatrix1, channels, 3);
    f.fColorMatrix2 = MatrixOfSize(p.fColorMatrix2, channels, 3);
    f.fForwardMatrix1 = MatrixOfSize(p.fForwardMatrix1, 3, channels);
    f.fForwardMatrix2 = MatrixOfSize(p.fForwardMatrix2, 3, channels);
    f.fReductionMatrix1 = MatrixOfSize(p.fReductionMatrix1, 3, channels);
    f.fReductionMatrix2 = MatrixOfSize(p.fReductionMatrix2, 3, channels);
    f.fCalibrationIlluminant1 = p.fCalibrationIlluminant1;
    f.fCalibrationIlluminant2 = p.fCalibrationIlluminant2;
    // The profile name is kept only when ColorMatrix1 passed the size check.
    if (f.fColorMatrix1.NotEmpty()) f.fProfileName = p.fProfileName.Text();
    f.fBaselineExposureOffset = p.fBaselineExposureOffset;
  }
  f.fCameraCalibration1 = MatrixOfSize(negative.CameraCalibration1(), channels, channels);
  f.fCameraCalibration2 = MatrixOfSize(negative.CameraCalibration2(), channels, channels);
  const dng_vector& balance = negative.AnalogBalance();
  // Channels 0 accepts any length; otherwise a balance vector of the wrong length is left out
  // entirely.
  if (channels == 0 || balance.Count() == channels)
    for (uint32 i = 0; i < balance.Count(); i++) f.fAnalogBalance.push_back(balance[i]);
  // A camera neutral takes precedence over a white xy; the xy is stored as rationals with
  // denominator 1000000.
  if (negative.HasCameraNeutral()) {
    const dng_vector& n = negative.CameraNeutral();
    if (channels == 0 || n.Count() == channels)
      for (uint32 i = 0; i < n.Count(); i++) f.fAsShotNeutral.push_back(n[i]);
  } else if (negative.HasCameraWhiteXY()) {
    f.fAsShotWhiteX.Set_real64(negative.CameraWhiteXY().x, 1000000);
    f.fAsShotWhiteY.Set_real64(negative.CameraWhiteXY().y, 1000000);
  }
}

void GatherMosaic(const dng_mosaic_info* m, dng_write_fields& f) {
  // Missing or non-CFA mosaic info leaves fIsCFA and every pattern field unchanged.
  if (!m || !m->IsColorFilterArray()) return;
  f.fIsCFA = true;
  f.fCFAPatternSize = m->fCFAPatternSize;
  // The copy is capped at 8 rows and 8 columns of the pattern, and at 4 plane colours.
  for (int32 r = 0; r < m->fCFAPatternSize.v && r < 8; r++)
    for (int32 c = 0; c < m->fCFAPatternSize.h && c < 8; c++) f.fCFAPattern[r][c] = m->fCFAPattern[r][c];
  f.fColorPlanes = std::min<uint32>(m->fColorPlanes, 4);
  for (uint32 p = 0; p < f.fColorPlanes; p++) f.fCFAPlaneColor[p] = m->fCFAPlaneColor[p];
  f.fCFALayout = m->fCFALayout;
  f.fBayerGreenSplit = m->fBayerGreenSplit;
}

void GatherLinearization(const dng_linearization_info* l, uint32 planes, dng_write_fields& f) {
  if (!l) return;
  f.fActiveArea = l->fActiveArea;
  for (uint32 i = 0; i < l->fMaskedAreaCount; i++) f.fMaskedAreas.push_back(l->fMaskedArea[i]);
  if (const uint32 n = l->LinearizationTableCount()) {
    const uint16* t = l->fLinearizationTable->Buffer_uint16();
    f.fLinearizationTable.assign(t, t + n);
  }
  f.fBlackLevelRepeatRows = l->fBlackLevelRepeatRows;
  f.fBlackLevelRepeatCols = l->fBlackLevelRepeatCols;
  // Cleared before filling so values are not appended to earlier ones; the order is row, column,
  // plane, so a 2 x 2 repeat with one plane gives four values.
  f.fBlackLevel.clear();
  for (uint32 r = 0; r < l->fBlackLevelRepeatRows; r++)
    for (uint32 c = 0; c < l->fBlackLevelRepeatCols; c++)
      for (uint32 p = 0; p < planes; p++) f.fBlackLevel.push_back(l->fBlackLevel[r][c][p]);
  if (const uint32 n = l->BlackDeltaHCount()) {
    const real64* d = l->fBlackDeltaH->Buffer_real64();
    f.fBlackLevelDeltaH.assign(d, d + n);
  }
  if (const uint32 n = l->BlackDeltaVCount()) {
    const real64* d = l->fBlackDeltaV->Buffer_real64();
    f.fBlackLevelDeltaV.assign(d, d + n);
  }
  f.fWhiteLevel.clear();
  // One white level per plane.
  for (uint32 p = 0; p < planes; p++) f.fWhiteLevel.push_back(l->fWhiteLevel[p]);
}

}  // namespace

void GatherWriteFields(const dng_negative& negative, dng_write_fields& f) {
  f.fUniqueCameraModel = negative.ModelName().Text();
  f.fLocalizedCameraModel = negative.LocalName().Text();
  f.fOriginalRawFileName = negative.OriginalRawFileName().Text();
  f.fRawDataUniqueID = negative.RawDataUniqueID();
  f.fColorChannels = negative.ColorChannels();

  const dng_metadata& meta = negative.Metadata();
  f.fExif = meta.GetExif();
  // The serial number comes only from EXIF, so without EXIF it is left as it was.
  if (f.fExif) f.fCameraSerialNumber = f.fExif->fCameraSerialNumber.Text();
  if (const dng_xmp* xmp = meta.GetXMP())
    if (const std::vector<char>* raw = xmp->GetRawBuffer()) f.fXMP.assign(raw->begin(), raw->end());
  // Orientation is set only when the base orientation is valid.
  if (meta.BaseOrientation().IsValid()) f.fOrientation = meta.BaseOrientation().GetTIFF();

  GatherColour(negative, f);

  f.fBaselineExposure = negative.BaselineExposureR();
  f.fBaselineNoise = negative.BaselineNoiseR();
  f.fBaselineSharpness = negative.BaselineSharpnessR();
  f.fLinearResponseLimit = negative.LinearResponseLimitR();
  f.fShadowScale = negative.ShadowScaleR();

  f.fOriginalDefaultFinalSize = negative.OriginalDefaultFinalSize();
  f.fOriginalBestQualityFinalSize = negative.OriginalBestQualityFinalSize();

  // With no stage 1 image, one plane is assumed for the black and white level counts.
  const uint32 planes = negative.Stage1Image() ? negative.Stage1Image()->Planes() : 1;
  GatherMosaic(negative.GetMosaicInfo(), f);
  GatherLinearization(negative.GetLinearizationInfo(), planes, f);

  f.fDefaultScaleH = negative.DefaultScaleH();
  f.fDefaultScaleV = negative.DefaultScaleV();
  f.fBestQualityScale = negative.BestQualityScale();
  f.fDefaultCropOriginH = negative.DefaultCropOriginH();
  f.fDefaultCropOriginV = negative.DefaultCropOriginV();
  f.fDefaultCropSizeH = negative.DefaultCropSizeH();
  f.fDefaultCropSizeV = negative.DefaultCropSizeV();
  f.fAntiAliasStrength = negative.AntiAliasStrength();
  f.fChromaBlurRadius = negative.ChromaBlurRadius();

  f.fOpcodeList1 = OpcodeBytes(negative, negative.OpcodeList1());
  f.fOpcodeList2 = OpcodeBytes(negative, negative.OpcodeList2());
  f.fOpcodeList3 = OpcodeBytes(negative, negative.OpcodeList3());
  // The minimum version is the largest that any of the three lists requires.
  f.fOpcodeMinVersion = std::max({negative.OpcodeList1().MinVersion(false), negative.OpcodeList2().MinVersion(false),
                                  negative.OpcodeList3().MinVersion(false)});

  // Records only whether the negative holds a valid raw image digest.
  f.fWriteRawImageDigest = negative.RawImageDigest().IsValid();
}
