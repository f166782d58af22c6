// dngtool synth: writes a synthetic DNG (colour chart, gradients and fine detail seen through a
// plausible camera) for tests and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/writer/dng_fixture.h"
#include "tools/dngtool/dngtool.h"

namespace {

// Only digits are accepted, at most nine of them, so strtoul cannot overflow: 999999999 fits in 32
// bits. The bounds are inclusive, and v is left alone on failure, so "65001" for --width is
// refused.
bool ParseUint(const std::string& s, uint32 lo, uint32 hi, uint32& v) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long n = std::strtoul(s.c_str(), nullptr, 10);
  if (n < lo || n > hi) return false;
  v = (uint32)n;
  return true;
}

// Maps R, G and B to 0, 1 and 2, so "RGGB" gives {0, 1, 1, 2}; "none" turns the CFA off instead.
bool ParseCFA(const std::string& s, dng_fixture_spec& spec) {
  if (s == "none") {
    spec.fCFA = false;
    return true;
  }
  if (s.size() != 4) return false;
  for (int i = 0; i < 4; i++) {
    const char c = s[i];
    if (c != 'R' && c != 'G' && c != 'B') return false;
    spec.fCFAPattern[i] = c == 'R' ? 0 : c == 'G' ? 1 : 2;
  }
  // Only the four Bayer arrangements: two greens on a diagonal, one red, one blue.
  return s == "RGGB" || s == "BGGR" || s == "GRBG" || s == "GBRG";
}

// The defaults describe a 1024 x 768, 14-bit file with 256-pixel tiles and one preview. Options
// change them, then levels and crop are derived from the final values and the file is written.
int Synth(const std::vector<std::string>& args) {
  dng_fixture_spec spec;
  spec.fWidth = 1024;
  spec.fHeight = 768;
  spec.fModel = "LEICA M10";
  spec.fMake = "Leica Camera AG";
  spec.fExifModel = "LEICA M10";
  spec.fSoftware = "dngtool synth";
  spec.fSerial = "5012345";
  spec.fBitsPerSample = 14;
  spec.fCompression = 7;
  spec.fTileSize = 256;
  spec.fPreviews = {dng_fixture_preview()};
  std::string out;

  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "dngtool synth: %s\n", what.c_str());
    return 1;
  };
  // A word that does not start with "--" is the output file, allowed only once. Each option takes
  // the next word as its value.
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      if (!out.empty()) return fail("more than one output file");
      out = a;
      continue;
    }
    if (i + 1 >= args.size()) return fail("missing value for " + a);
    const std::string& v = args[++i];
    uint32 n = 0;
    bool ok = true;
    if (a == "--width") {
      ok = ParseUint(v, 16, 65000, spec.fWidth);
    } else if (a == "--height") {
      ok = ParseUint(v, 16, 65000, spec.fHeight);
    } else if (a == "--model") {
      ok = !v.empty();
      spec.fModel = spec.fExifModel = v;
    } else if (a == "--cfa") {
      ok = ParseCFA(v, spec);
    } else if (a == "--bits") {
      // Only the listed depths pass. n is stored even on failure, but the bad-value check below
      // then ends the command.
      ok = ParseUint(v, 8, 16, n) && (n == 8 || n == 10 || n == 12 || n == 14 || n == 16);
      spec.fBitsPerSample = n;
    } else if (a == "--compression") {
      ok = ParseUint(v, 1, 7, n) && (n == 1 || n == 7);
      spec.fCompression = n;
    } else if (a == "--tile") {
      ok = ParseUint(v, 0, 65536, spec.fTileSize);
    } else if (a == "--orientation") {
      ok = ParseUint(v, 1, 8, spec.fOrientation);
    } else if (a == "--preview") {
      if (v == "none")
        spec.fPreviews.clear();
      else if (v == "rgb" || v == "jpeg")
        spec.fPreviews[0].fKind = v == "rgb" ? dng_fixture_preview::rgb : dng_fixture_preview::jpeg;
      else
        ok = false;
    } else {
      return fail("unknown option " + a);
    }
    if (!ok) return fail("bad value for " + a + ": " + v);
  }
  if (out.empty()) return fail("no output file");
  // Skipped when --preview none emptied the list.
  if (!spec.fPreviews.empty()) spec.fPreviews[0].fApplicationName = "dngtool synth";

  // Black and white as a camera of that depth would have them.
  const uint32 range = (1u << spec.fBitsPerSample) - 1;
  spec.fWhiteLevel = range;
  const real64 black = spec.fBitsPerSample > 8 ? (real64)(range + 1) / 32.0 : 0.0;
  // There is one black level per CFA cell, or a single one for a file without a CFA.
  spec.fBlackLevel = spec.fCFA ? std::vector<real64>{black, black, black, black} : std::vector<real64>{black};
  // A few pixels of crop on each side, as cameras leave for demosaicing.
  spec.fCropOriginH = spec.fCropOriginV = 8;
  // Eight pixels come off each side: a width of 1024 gives a crop of 1008, and the smallest width
  // of 16 gives a crop of 0.
  spec.fCropSizeH = spec.fWidth - 16;
  spec.fCropSizeV = spec.fHeight - 16;

  try {
    WriteFixtureDNG(spec, out);
  } catch (const dng_exception& e) {
    std::printf("error: %d\n", e.ErrorCode());
    return 2;
  }
  return 0;
}

}  // namespace

DNGTOOL_COMMAND("synth",
                "OUT.dng [--width W] [--height H] [--model TEXT] [--cfa RGGB|BGGR|GRBG|GBRG|none] "
                "[--bits 8|10|12|14|16] [--compression 1|7] [--tile N] [--orientation 1..8] "
                "[--preview none|rgb|jpeg]",
                Synth);
