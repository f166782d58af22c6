/*
 * Turns a parsed DNG's image directory and EXIF block into "Name=value" lines appended to a
 * TStringList, each section opening with a " =*** title ***" line. Numbers go through FixedText,
 * which uses a fixed count of decimals and makes any '.' the current C locale's decimal separator.
 * Enumerated tags go through small lookup tables. A value outside a directory table omits that
 * line, while an unknown exposure program gives an empty value.
 */
#include "dng/dng_metadata_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>

#include "metadata/class_exifitems.h"
#include "sdk/tiff/dng_exif.h"
#include "sdk/tiff/dng_ifd.h"

namespace {

// Int prints signed 64-bit decimal. Int32 reads the value as signed 32-bit, so 4294967295 prints
// "-1". The uint64 overload keeps only the low 32 bits first.
std::string Int(int64_t v) { return std::to_string(v); }
std::string Int32(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }
std::string Int32(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// Prints numerator and denominator separately, not their quotient: 3/2 at 0 decimals gives "3, 2".
std::string Pair(const dng_urational& r, int decimals) {
  return FixedText(r.n, decimals) + ", " + FixedText(r.d, decimals);
}

// Truncates toward zero: 7.9 gives 7 and -7.9 gives -7.
int32_t Trunc(const dng_urational& r) { return static_cast<int32_t>(std::trunc(r.As_real64())); }

// A null dng_string gives an empty string.
std::string Text(const dng_string& s) { return s.Get() ? std::string(s.Get()) : std::string(); }

std::string OrDashes(const dng_string& s) {
  const std::string t = Text(s);
  return t.empty() ? "----" : t;
}

std::string SignedQuotient(const dng_srational& r) {
  const double v = r.d > 0 ? static_cast<double>(r.n) / r.d : 0.0;
  return FixedText(v, 2) + " [-99.99 to 99.99]";
}

// An invalid date gives an empty value; a valid one is shown in ISO 8601 form.
std::string Date(const dng_date_time_info& d) {
  if (!d.IsValid()) return std::string();
  return Text(d.Encode_ISO_8601());
}

// Linear scan returning the first matching key's text. It returns nullptr when none matches, so
// each caller decides whether to skip the line or leave it empty.
const char* Lookup(uint32_t v, std::initializer_list<std::pair<uint32_t, const char*>> table) {
  for (const auto& [k, text] : table)
    if (k == v) return text;
  return nullptr;
}

}  // namespace

// Output longer than the 64-byte buffer is cut by snprintf. When localeconv gives no separator,
// '.' is kept. Example: 2.5 at 1 decimal with ',' as the separator gives "2,5".
std::string FixedText(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s(buf);
  const std::lconv* lc = std::localeconv();
  const char sep = (lc && lc->decimal_point && *lc->decimal_point) ? *lc->decimal_point : '.';
  if (sep != '.') {
    for (char& c : s)
      if (c == '.') c = sep;
  }
  return s;
}

// Writes one line per field in a fixed order. ActiveArea is shown as top, left, bottom, right.
void BuildImageIFD(TStringList& out, const std::string& title, const dng_ifd& f) {
  out.Add(" =*** " + title + " ***");
  const dng_rect& a = f.fActiveArea;
  out.Add("ActiveArea=t:" + Int(a.t) + " l:" + Int(a.l) + " b:" + Int(a.b) + " r:" + Int(a.r));
  out.Add("AntiAliasStrength=" + FixedText(f.fAntiAliasStrength.As_real64(), 3));
  out.Add("BayerGreenSplit=" + Int32(f.fBayerGreenSplit));
  out.Add("BestQualityScale=" + Pair(f.fBestQualityScale, 0));
  // Only the first black level entry and the plane 0 white level are shown, at 0 decimals with a
  // trailing space.
  out.Add("BlackLevel=" + FixedText(f.fBlackLevel[0][0][0], 0) + " ");
  out.Add("BlackLevelRepeatCols=" + Int32(f.fBlackLevelRepeatCols));
  out.Add("BlackLevelRepeatRows=" + Int32(f.fBlackLevelRepeatRows));
  out.Add("BlackLevelDeltaHCount=" + Int32(f.fBlackLevelDeltaHCount));
  out.Add("BlackLevelDeltaHOffset=" + Int32(f.fBlackLevelDeltaHOffset));
  out.Add("BlackLevelDeltaHType=" + Int32(f.fBlackLevelDeltaHType));
  out.Add("BlackLevelDeltaVCount=" + Int32(f.fBlackLevelDeltaVCount));
  out.Add("BlackLevelDeltaVOffset=" + Int32(f.fBlackLevelDeltaVOffset));
  out.Add("BlackLevelDeltaVType=" + Int32(f.fBlackLevelDeltaVType));
  // Layout 1 is Square. Layouts 2..9 become Staggered A..H, so 3 gives 'A' + 1 = 'B'. Any other
  // value writes no line.
  if (f.fCFALayout == 1) {
    out.Add("CFALayout=Square");
  } else if (f.fCFALayout >= 2 && f.fCFALayout <= 9) {
    out.Add(std::string("CFALayout=Staggered ") + static_cast<char>('A' + f.fCFALayout - 2));
  }
  out.Add("CFARepeatPatternRows=" + Int32(f.fCFARepeatPatternRows));
  out.Add("CFARepeatPatternCols=" + Int32(f.fCFARepeatPatternCols));
  out.Add("ChromaBlurRadius=" + Int(Trunc(f.fChromaBlurRadius)));
  if (const char* c = Lookup(f.fCompression, {{1, "Uncompressed"},
                                              {5, "LZW"},
                                              {6, "Old JPEG"},
                                              {7, "Lossless JPEG"},
                                              {8, "Deflate"},
                                              {32773, "Packed bits"},
                                              {32946, "Old deflate"},
                                              {34892, "Lossy JPEG"}}))
    out.Add(std::string("Compression=") + c);
  // A quality of -1 is shown as not applicable; any other value prints as a number.
  out.Add(f.fCompressionQuality == -1 ? std::string("CompressionQuality=Not applicable")
                                      : "CompressionQuality=" + Int(f.fCompressionQuality));
  out.Add("DefaultCropOriginH=" + Pair(f.fDefaultCropOriginH, 0));
  out.Add("DefaultCropOriginV=" + Pair(f.fDefaultCropOriginV, 0));
  out.Add("DefaultCropSizeH=" + Int(Trunc(f.fDefaultCropSizeH)));
  out.Add("DefaultCropSizeV=" + Int(Trunc(f.fDefaultCropSizeV)));
  // Scales print their numerator and denominator at one decimal each.
  out.Add("DefaultScaleH=" + Pair(f.fDefaultScaleH, 1));
  out.Add("DefaultScaleV=" + Pair(f.fDefaultScaleV, 1));
  out.Add("DefaultUserCropB=" + Pair(f.fDefaultUserCropB, 0));
  out.Add("DefaultUserCropL=" + Pair(f.fDefaultUserCropL, 0));
  out.Add("DefaultUserCropR=" + Pair(f.fDefaultUserCropR, 0));
  out.Add("DefaultUserCropT=" + Pair(f.fDefaultUserCropT, 0));
  out.Add("ExtraSamplesCount=" + Int32(f.fExtraSamplesCount));
  out.Add("FillOrder=" + Int32(f.fFillOrder));
  out.Add("ImageLength=" + Int32(f.fImageLength));
  out.Add("ImageWidth=" + Int32(f.fImageWidth));
  out.Add("JPEGInterchangeFormat=" + Int32(f.fJPEGInterchangeFormat));
  out.Add("JPEGInterchangeFormatLength=" + Int32(f.fJPEGInterchangeFormatLength));
  out.Add("JPEGTablesCount=" + Int32(f.fJPEGTablesCount));
  out.Add("JPEGTablesOffset=" + Int32(f.fJPEGTablesOffset));
  out.Add("LinearizationTableCount=" + Int32(f.fLinearizationTableCount));
  out.Add("LinearizationTableOffset=" + Int32(f.fLinearizationTableOffset));
  out.Add("LinearizationTableType=" + Int32(f.fLinearizationTableType));
  out.Add(std::string("LosslessJPEGBug16=") + (f.fLosslessJPEGBug16 ? "Yes" : "No"));
  out.Add("MaskedAreaCount=" + Int32(f.fMaskedAreaCount));
  out.Add("OpcodeList1Count=" + Int32(f.fOpcodeList1Count));
  out.Add("OpcodeList1Offset=" + Int32(f.fOpcodeList1Offset));
  out.Add("OpcodeList2Count=" + Int32(f.fOpcodeList2Count));
  out.Add("OpcodeList2Offset=" + Int32(f.fOpcodeList2Offset));
  out.Add("OpcodeList3Count=" + Int32(f.fOpcodeList3Count));
  out.Add("OpcodeList3Offset=" + Int32(f.fOpcodeList3Offset));
  out.Add("Orientation=" + Int32(f.fOrientation));
  out.Add("OrientationType=" + Int32(f.fOrientationType));
  if (const char* p = Lookup(f.fPhotometricInterpretation, {{0, "WhiteIsZero"},
                                                            {1, "BlackIsZero"},
                                                            {2, "RGB"},
                                                            {3, "Palette color"},
                                                            {4, "Transparency mask"},
                                                            {5, "Seperated (CMYK)"},
                                                            {6, "YCbCr"},
                                                            {8, "CIE L*a*b*"},
                                                            {9, "ICC L*a*b* (CIE L*a*b*)"},
                                                            {10, "ITU L*a*b* (CIE L*a*b*)"},
                                                            {32803, "CFA (Color Filter Array)"},
                                                            {34892, "LinearRaw"}}))
    out.Add(std::string("PhotometricInterpretation=") + p);
  // Planar configurations other than 1 and 2 write no line.
  if (f.fPlanarConfiguration == 1) out.Add("PlanarConfiguration=Interleaved");
  else if (f.fPlanarConfiguration == 2) out.Add("PlanarConfiguration=Planar");
  if (const char* p = Lookup(f.fPredictor, {{1, "Null predictor"},
                                            {2, "Horizontal difference"},
                                            {3, "Floating point"},
                                            {34892, "Horizontal difference X2"},
                                            {34893, "Horizontal difference X4"},
                                            {34894, "Floating point X2"},
                                            {34895, "Floating point X4"}}))
    out.Add(std::string("Predictor=") + p);
  out.Add("RowInterleaveFactor=" + Int32(f.fRowInterleaveFactor));
  out.Add("ResolutionUnit=" + FixedText(f.fResolutionUnit, 1));
  out.Add("SamplesPerPixel=" + Int32(f.fSamplesPerPixel));
  out.Add("SubIFDsCount=" + Int32(f.fSubIFDsCount));
  out.Add("SubIFDsOffset=" + Int32(f.fSubIFDsOffset));
  out.Add("SubTileBlockCols=" + Int32(f.fSubTileBlockCols));
  out.Add("SubTileBlockRows=" + Int32(f.fSubTileBlockRows));
  out.Add("TileByteCountsCount=" + Int32(f.fTileByteCountsCount));
  out.Add("TileByteCountsOffset=" + Int32(f.fTileByteCountsOffset));
  out.Add("TileByteCountsType=" + Int32(f.fTileByteCountsType));
  out.Add("TileOffsetsCount=" + Int32(f.fTileOffsetsCount));
  out.Add("TileOffsetsOffset=" + Int32(f.fTileOffsetsOffset));
  out.Add("TileOffsetsType=" + Int32(f.fTileOffsetsType));
  out.Add("TileLength=" + Int32(f.fTileLength));
  out.Add("TileWidth=" + Int32(f.fTileWidth));
  out.Add(std::string("UsesStrips=") + (f.fUsesStrips ? "Yes" : "No"));
  out.Add(std::string("UsesTiles=") + (f.fUsesTiles ? "Yes" : "No"));
  out.Add("WhiteLevel=" + FixedText(f.fWhiteLevel[0], 0) + " ");
  out.Add("XResolution=" + FixedText(f.fXResolution, 1));
  out.Add("YResolution=" + FixedText(f.fYResolution, 1));
  out.Add("YCbCrCoefficientR=" + FixedText(f.fYCbCrCoefficientR, 3));
  out.Add("YCbCrCoefficientG=" + FixedText(f.fYCbCrCoefficientG, 3));
  out.Add("YCbCrCoefficientB=" + FixedText(f.fYCbCrCoefficientB, 3));
  out.Add("YCbCrPositioning=" + Int32(f.fYCbCrPositioning));
  out.Add("YCbCrSubSampleH=" + Int32(f.fYCbCrSubSampleH));
  out.Add("YCbCrSubSampleV=" + Int32(f.fYCbCrSubSampleV));
}

// A rational with a zero denominator counts as absent and shows "----". Otherwise the aperture
// shows its APEX value at 4 decimals and the f-number from ApproximateValueToFStop at 1 decimal.
void BuildImageEXIF(TStringList& out, const std::string& title, const dng_exif& e) {
  out.Add(" =*** " + title + " ***");
  if (e.fApertureValue.d == 0) {
    out.Add("ApertureValue=----");
  } else {
    const float v = static_cast<float>(e.fApertureValue.As_real64());
    out.Add("ApertureValue=" + FixedText(v, 4) + " [APEX] = f/" + FixedText(ApproximateValueToFStop(v), 1));
  }
  out.Add(e.fApproximateFocusDistance.d == 0 ? std::string("ApproximateFocusDistance=----")
                                             : "ApproximateFocusDistance=" +
                                                   FixedText(e.fApproximateFocusDistance.As_real64(), 4));
  out.Add("Artist=" + Text(e.fArtist));
  // Battery level A is text, or dashes when empty. Battery level R, exposure index and similar
  // rationals are truncated toward zero.
  out.Add("BatteryLevelA=" + OrDashes(e.fBatteryLevelA));
  out.Add("BatteryLevelR=" + Int(static_cast<int64_t>(std::trunc(e.fBatteryLevelR.As_real64()))));
  out.Add("BrightnessValue=" + SignedQuotient(e.fBrightnessValue));
  out.Add("Copyright=" + OrDashes(e.fCopyright));
  out.Add("Copyright2=" + OrDashes(e.fCopyright2));
  out.Add("DateTime=" + Date(e.fDateTime));
  out.Add("DateTimeDigitized=" + Date(e.fDateTimeDigitized));
  out.Add("DateTimeOriginal=" + Date(e.fDateTimeOriginal));
  out.Add("ExposureBiasValue=" + SignedQuotient(e.fExposureBiasValue));
  out.Add("ExposureIndex=" + Int(static_cast<int64_t>(std::trunc(e.fExposureIndex.As_real64()))));
  const char* program = Lookup(e.fExposureProgram, {{0, "Unknown"},
                                                    {1, "Manual"},
                                                    {2, "Normal"},
                                                    {3, "Aperture"},
                                                    {4, "Shutter"},
                                                    {5, "Creative"},
                                                    {6, "Action"},
                                                    {7, "Portrait"},
                                                    {8, "Landscape"}});
  // An exposure program outside 0..8 leaves the value empty but still writes the line.
  out.Add(std::string("ExposureProgram=") + (program ? program : ""));
}
