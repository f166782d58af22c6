/*
 * MixRedAndBlue checks that all four planes match in size and that the levels lie within 0 to
 * 65535, then writes MixSample for each pixel, row by row.
 */
#include "mono/red_blue_mix.h"

#include <algorithm>

#include "sdk/base/dng_errors.h"

uint16_t MixSample(uint16_t green, uint16_t red, uint16_t blue, const MixWeights& w) {
  const float g = green;
  const float dR = static_cast<float>(red) - g;
  const float dB = static_cast<float>(blue) - g;
  const float lo = static_cast<float>(w.black);
  const float hi = static_cast<float>(w.white);
  // With g 1000, red 1400, blue 800 and weights 0.5 and 0.25, v is 1000 + 200 - 50 = 1150 before
  // clamping.
  float v = std::clamp(g + w.red * dR + w.blue * dB, lo, hi);
  if (w.hr != 0.0f && w.table && w.tableCount) {
    // A white level above the table's scale must not read past its end.
    const size_t i = std::min(static_cast<size_t>(v), w.tableCount - 1);
    const float t = w.table[i] / w.tableScale;
    v = std::clamp(v + t * w.hr * (dR + dB), lo, hi);
  }
  return static_cast<uint16_t>(v);
}

void MixRedAndBlue(dng_plane_view<const uint16_t> green, dng_plane_view<const uint16_t> red,
                   dng_plane_view<const uint16_t> blue, dng_plane_view<uint16_t> out, const MixWeights& w) {
  const int32 width = out.Width(), height = out.Height();
  if (green.Width() != width || red.Width() != width || blue.Width() != width || green.Height() != height ||
      red.Height() != height || blue.Height() != height)
    ThrowProgramError("mix planes differ in size");
  if (w.black < 0 || w.white > 65535 || w.black > w.white) ThrowProgramError("mix levels out of range");
  for (int32 r = 0; r < height; ++r) {
    const auto g = green.Row(r);
    const auto R = red.Row(r);
    const auto B = blue.Row(r);
    auto o = out.Row(r);
    // Each output sample reads only column c of the same row, so writing into the green plane in
    // place changes no later input.
    for (int32 c = 0; c < width; ++c) o[c] = MixSample(g[c], R[c], B[c], w);
  }
}
