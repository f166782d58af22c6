#include "sdk/colour/dng_chromatic_adaptation.h"

const dng_matrix_3by3& BradfordMatrix() {
  static const dng_matrix_3by3 m(0.8951, 0.2664, -0.1614,   //
                                 -0.7502, 1.7135, 0.0367,   //
                                 0.0389, -0.0685, 1.0296);
  return m;
}

dng_matrix_3by3 MapWhiteMatrix(const dng_xy_coord& white1, const dng_xy_coord& white2) {
  const dng_matrix_3by3& b = BradfordMatrix();
  const dng_vector w1 = b * XYtoXYZ(white1);
  const dng_vector w2 = b * XYtoXYZ(white2);
  // Cone ratios far outside any real illuminant pair only come from damaged whites;
  // limit them so the result stays invertible.
  dng_vector_3 ratio;
  for (uint32 i = 0; i < 3; i++) {
    real64 r = w1[i] > 0.0 ? w2[i] / w1[i] : 10.0;
    ratio[i] = Pin(0.1, r, 10.0);
  }
  return dng_matrix_3by3(Invert(b) * ratio.AsDiagonal() * b);
}
