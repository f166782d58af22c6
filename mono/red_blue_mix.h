#pragma once
// The red and blue mix: the monochrome image as green plus weighted red-minus-green and
// blue-minus-green differences, with an optional highlight term weighted by a brightness curve.
#include <cstddef>
#include <cstdint>

#include "sdk/image/dng_plane_view.h"

struct MixWeights {
  float red = 0.0f;   // red strength / 20
  float blue = 0.0f;  // blue strength / 20
  float hr = 0.0f;    // HR strength / 100
  int32_t black = 0;
  int32_t white = 65535;
  const float* table = nullptr;  // highlight table; read only when hr != 0
  size_t tableCount = 0;
  float tableScale = 1.0f;  // the divisor of a table entry (4095, 16383 or 65535)
};

// One sample: trunc(clamp(v + t * hr * (dR + dB))) with v = clamp(g + r dR + b dB).
uint16_t MixSample(uint16_t green, uint16_t red, uint16_t blue, const MixWeights& w);

// out(r, c) = MixSample(green, red, blue at (r, c)); out may be the green plane.
void MixRedAndBlue(dng_plane_view<const uint16_t> green, dng_plane_view<const uint16_t> red,
                   dng_plane_view<const uint16_t> blue, dng_plane_view<uint16_t> out, const MixWeights& w);
