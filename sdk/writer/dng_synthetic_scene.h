#pragma once
// A synthetic photo for fixtures and benchmark files: a 24-patch colour chart, smooth hue and
// grey gradients, a zone plate and a star of fine lines, seen through a plausible camera (a
// colour matrix, white balance, black and white level, a little sensor noise) and mosaicked
// through a 2x2 colour filter pattern, or taken as luminance for a one-channel sensor.
// Plain arrays only, so it does not depend on the image classes.
#include <vector>

#include "sdk/base/dng_types.h"

struct dng_synthetic_camera {
  // XYZ (D65) -> camera RGB, the matrix a DNG stores as ColorMatrix for D65.
  real64 fColorMatrix[3][3] = {{0.7011, -0.1038, -0.0794}, {-0.4176, 1.2195, 0.2249}, {-0.0612, 0.1987, 0.6018}};
  // Colour of each CFA site in a 2x2 repeat (0 red, 1 green, 2 blue), row-major;
  // fChannels == 1 means a one-channel (LinearRaw) sensor and the pattern is unused.
  uint8 fCFA[4] = {0, 1, 1, 2};
  uint32 fChannels = 3;
  uint32 fBlack = 0;
  uint32 fWhite = 16383;
  // Fraction of the range (white - black) that a perfect white reflector reaches in the
  // strongest channel.
  real64 fExposure = 0.85;
  bool fNoise = true;

  // Camera white balance: camera RGB of D65 white, scaled so that its largest value is 1.
  void Neutral(real64 neutral[3]) const;
};

// Linear sRGB (D65) scene value at pixel (x, y) of a width x height frame.
void SyntheticSceneRGB(uint32 x, uint32 y, uint32 width, uint32 height, real64 rgb[3]);

// Raw samples of the whole frame, row-major with rowStep samples per row. Rows are
// computed in parallel bands on up to threads threads (0 = all cores).
void SyntheticMosaic(const dng_synthetic_camera& camera, uint32 width, uint32 height, uint16* out, uint32 rowStep,
                     uint32 threads = 0);

// An 8-bit sRGB rendering of the scene at the given size, three interleaved samples per pixel.
std::vector<uint8> SyntheticPreviewRGB(uint32 width, uint32 height);
