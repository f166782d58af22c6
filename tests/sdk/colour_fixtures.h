#pragma once
// Small colour fixtures shared by the colour and render tests.
#include <initializer_list>

#include "sdk/colour/dng_camera_profile.h"
#include "sdk/colour/dng_light_source.h"

namespace colourtest {

inline dng_matrix M3(std::initializer_list<double> v) {
  dng_matrix m(3, 3);
  auto it = v.begin();
  for (uint32 r = 0; r < 3; r++)
    for (uint32 c = 0; c < 3; c++) m[r][c] = *it++;
  return m;
}

// Two-illuminant (A and D65) colour and forward matrices of a real camera, written by Adobe software.
inline void SetTwoIlluminantMatrices(dng_camera_profile& p, bool forward) {
  p.SetCalibrationIlluminant1(lsStandardLightA);
  p.SetCalibrationIlluminant2(lsD65);
  p.SetColorMatrix1(M3({0.7546, -0.1435, -0.0929, -0.3846, 1.1488, 0.2692, -0.0332, 0.1209, 0.637}));
  p.SetColorMatrix2(M3({0.7034, -0.0804, -0.1014, -0.442, 1.2564, 0.2058, -0.0851, 0.1994, 0.5758}));
  if (forward) {
    p.SetForwardMatrix1(M3({0.7763, 0.0065, 0.1815, 0.2364, 0.8351, -0.0715, -0.0059, -0.4228, 1.2538}));
    p.SetForwardMatrix2(M3({0.7464, 0.1044, 0.1135, 0.2648, 0.9173, -0.182, 0.0113, -0.2154, 1.0292}));
  }
}

}  // namespace colourtest
