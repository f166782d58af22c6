#pragma once
// Output colour spaces: matrices to and from the D50 profile connection space and encoding curves.
#include "sdk/colour/dng_1d_function.h"
#include "sdk/colour/dng_xy_coord.h"

class dng_color_space {
 public:
  virtual ~dng_color_space() = default;

  // Space to PCS: 3 x 3, or 3 x 1 for a gray space (its one channel is the PCS white).
  const dng_matrix& MatrixToPCS() const { return fMatrixToPCS; }
  // PCS to space: 3 x 3, or 1 x 3 for a gray space (it keeps Y).
  const dng_matrix& MatrixFromPCS() const { return fMatrixFromPCS; }

  bool IsMonochrome() const { return fMatrixFromPCS.Rows() == 1; }
  virtual const dng_1d_function& GammaFunction() const = 0;

 protected:
  dng_color_space() = default;
  // An RGB space from its primaries and white; the matrix is adapted to D50 by Bradford.
  void SetPrimaries(const dng_xy_coord& red, const dng_xy_coord& green, const dng_xy_coord& blue,
                    const dng_xy_coord& white);
  void SetMonochrome();

 private:
  dng_matrix fMatrixToPCS;
  dng_matrix fMatrixFromPCS;
};

class dng_space_sRGB : public dng_color_space {
 public:
  dng_space_sRGB();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};

class dng_space_AdobeRGB : public dng_color_space {
 public:
  dng_space_AdobeRGB();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};

class dng_space_ColorMatch : public dng_color_space {
 public:
  dng_space_ColorMatch();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};

class dng_space_ProPhoto : public dng_color_space {
 public:
  dng_space_ProPhoto();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};

class dng_space_GrayGamma18 : public dng_color_space {
 public:
  dng_space_GrayGamma18();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};

class dng_space_GrayGamma22 : public dng_color_space {
 public:
  dng_space_GrayGamma22();
  const dng_1d_function& GammaFunction() const override;
  static const dng_color_space& Get();
};
