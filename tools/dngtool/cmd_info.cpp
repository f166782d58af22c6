// dngtool info FILE: the main facts of a DNG as "key: value" lines.
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/image/dng_image.h"
#include "tools/dngtool/dngtool.h"
#include "tools/dngtool/raw_reader.h"

namespace dngtool {
namespace {

// Builds a comma-separated list with %g formatting, so {0.5, 64} prints as "0.5,64" and an empty
// vector gives an empty string.
std::string Join(const std::vector<double>& v) {
  std::string s;
  char buf[32];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof(buf), "%s%g", i ? "," : "", v[i]);
    s += buf;
  }
  return s;
}

// Letters are read row by row across the repeat pattern, each capped at kMaxCFAPattern. A 2x2
// pattern of colours 0,1,1,2, with plane colours 0,1,2, gives "RGGB".
std::string CFALetters(const dng_ifd& raw) {
  // "none" is returned unless the photometric value is 32803 and the pattern has at least one row.
  if (raw.fPhotometricInterpretation != 32803 || raw.fCFARepeatPatternRows == 0) return "none";
  static const char kLetters[] = "RGBCMYW";
  std::string s;
  for (uint32 r = 0; r < raw.fCFARepeatPatternRows && r < kMaxCFAPattern; ++r)
    for (uint32 c = 0; c < raw.fCFARepeatPatternCols && c < kMaxCFAPattern; ++c) {
      const uint8 colour = raw.fCFAPattern[r][c];
      // A colour index at or past kMaxColorPlanes, or a plane value of 7 or more, prints as '?'
      // instead of indexing past either table.
      const uint8 plane = colour < kMaxColorPlanes ? raw.fCFAPlaneColor[colour] : 255;
      s += plane < 7 ? kLetters[plane] : '?';
    }
  return s;
}

int Info(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: dngtool info FILE\n");
    return 1;
  }
  RawFile f;
  f.Open(args[0], true);
  const dng_info& info = f.info;
  // The main index can be negative or past the IFD count, so it is checked before fIFD is indexed.
  const bool haveMain = info.fMainIndex >= 0 && uint32(info.fMainIndex) < info.IFDCount();
  const dng_negative* neg = f.negative.Get();
  // Prints 1 only when the file is valid, a negative exists and that negative is not damaged.
  std::printf("valid: %d\n", f.valid && neg && !neg->IsDamaged() ? 1 : 0);
  std::printf("model: %s\n", info.fShared ? info.fShared->fUniqueCameraModel.Get() : "");
  // Without a main IFD, only the preview count follows the valid and model lines, and the exit
  // code is still 0.
  if (!haveMain) {
    std::printf("previews: %zu\n", info.fPreviewIndices.size());
    return 0;
  }
  const dng_ifd& raw = *info.fIFD[size_t(info.fMainIndex)];
  const dng_image* stage1 = neg ? neg->Stage1Image() : nullptr;
  std::printf("colors: %u\n", neg ? neg->ColorChannels() : 0u);
  // Stage-1 image dimensions take precedence, and the raw IFD's width and length are used only
  // when no stage-1 image exists.
  std::printf("width: %u\n", stage1 ? stage1->Width() : raw.fImageWidth);
  std::printf("height: %u\n", stage1 ? stage1->Height() : raw.fImageLength);
  std::printf("bits: %u\n", raw.fBitsPerSample[0]);
  std::printf("compression: %u\n", raw.fCompression);
  std::printf("photometric: %u\n", raw.fPhotometricInterpretation);
  std::printf("cfa: %s\n", CFALetters(raw).c_str());
  std::vector<double> black;
  // Values are emitted row, then column, then sample, so a 2x2 repeat with one sample per pixel
  // yields four numbers.
  for (uint32 r = 0; r < raw.fBlackLevelRepeatRows && r < kMaxBlackPattern; ++r)
    for (uint32 c = 0; c < raw.fBlackLevelRepeatCols && c < kMaxBlackPattern; ++c)
      for (uint32 s = 0; s < raw.fSamplesPerPixel && s < kMaxSamplesPerPixel; ++s) black.push_back(raw.fBlackLevel[r][c][s]);
  std::printf("black: %s\n", Join(black).c_str());
  std::vector<double> white;
  for (uint32 s = 0; s < raw.fSamplesPerPixel && s < kMaxSamplesPerPixel; ++s) white.push_back(raw.fWhiteLevel[s]);
  std::printf("white: %s\n", Join(white).c_str());
  // An empty active area falls back to the IFD bounds, printed as top, left, bottom, right.
  const dng_rect a = raw.fActiveArea.IsEmpty() ? raw.Bounds() : raw.fActiveArea;
  std::printf("active: %d,%d,%d,%d\n", a.t, a.l, a.b, a.r);
  if (neg) {
    std::printf("crop: %g,%g,%g,%g\n", neg->DefaultCropOriginH().As_real64(), neg->DefaultCropOriginV().As_real64(),
                neg->DefaultCropSizeH().As_real64(), neg->DefaultCropSizeV().As_real64());
  } else {
    std::printf("crop: %g,%g,%g,%g\n", raw.fDefaultCropOriginH.As_real64(), raw.fDefaultCropOriginV.As_real64(),
                raw.fDefaultCropSizeH.As_real64(), raw.fDefaultCropSizeV.As_real64());
  }
  // Orientation comes from IFD 0, and a zero or missing value is reported as 1.
  const uint32 orientation = info.IFDCount() && info.fIFD[0]->fOrientation ? info.fIFD[0]->fOrientation : 1;
  std::printf("orientation: %u\n", orientation);
  std::printf("previews: %zu\n", info.fPreviewIndices.size());
  const dng_fingerprint id = info.fShared ? info.fShared->fRawDataUniqueID : dng_fingerprint();
  std::printf("rawdataid: %s\n", id.IsValid() ? id.ToHexString().c_str() : "none");
  return 0;
}

int InfoCommand(const std::vector<std::string>& args) { return RunReporting(Info, args); }

}  // namespace

DNGTOOL_COMMAND("info", "FILE: main facts of a DNG as key: value lines", InfoCommand);

}  // namespace dngtool
