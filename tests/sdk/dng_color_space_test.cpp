/*
 * Checks the built-in colour spaces against published primaries and white points, using
 * independent 3x3 helpers. Each RGB space's matrix to the PCS must send equal channels to D50.
 * Undoing the Bradford adaptation must then give the space's own white, and each unit channel must
 * land on its primary's chromaticity. The from-PCS matrix must invert the to-PCS one. The gray
 * spaces map luminance only, and each gamma curve must hit reference points and invert them.
 */
#include "sdk/colour/dng_color_space.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

// Row-by-column product of a 3x3 matrix and a column vector.
Vec Mul(const Mat& m, const Vec& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat Mul(const Mat& a, const Mat& b) {
  Mat m{};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < 3; k++) m[r][c] += a[r][k] * b[k][c];
  return m;
}

// Cramer's rule, kept apart from the layer's Gauss-Jordan inverse.
Mat Inverse(const Mat& m) {
  // Determinant by cofactor expansion along the first row.
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      // Cyclic row and column indices give each 2x2 minor with its sign already built in. Writing
      // the cofactor of m[j][i] into r[i][j] gives the adjugate, which is then divided by the
      // determinant.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      r[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  return r;
}

// XYZ of chromaticity (x, y) scaled to Y = 1. D50 (0.3457, 0.3585) gives about (0.9643, 1,
// 0.8251).
Vec XYZ(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

// Bradford adaptation from white a to white b, from the published cone matrix.
Mat Bradford(const Vec& a, const Vec& b) {
  const Mat cone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const Vec ca = Mul(cone, a), cb = Mul(cone, b);
  Mat d{};
  // Diagonal of the ratios of the two whites' cone responses.
  for (int i = 0; i < 3; i++) d[i][i] = cb[i] / ca[i];
  // Into cone space, scale each cone response, and back again: cone^-1 * D * cone.
  return Mul(Inverse(cone), Mul(d, cone));
}

Mat ToMat(const dng_matrix& m) {
  Mat r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r[i][j] = m[i][j];
  return r;
}

struct SpaceCase {
  const char* name;
  // Bound to the space's Get() object, not a copy.
  const dng_color_space& space;
  double primaries[3][2];
  double white[2];
};

}  // namespace

TEST(DngColorSpace, RgbMatricesMatchPublishedPrimariesAndWhite) {
  const SpaceCase cases[] = {
      {"sRGB", dng_space_sRGB::Get(), {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}, {0.3127, 0.3290}},
      {"AdobeRGB", dng_space_AdobeRGB::Get(), {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}, {0.3127, 0.3290}},
      {"ColorMatch", dng_space_ColorMatch::Get(), {{0.630, 0.340}, {0.295, 0.605}, {0.150, 0.075}}, {0.3457, 0.3585}},
      {"ProPhoto", dng_space_ProPhoto::Get(), {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}}, {0.3457, 0.3585}},
  };
  const Vec d50 = XYZ(0.3457, 0.3585);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.space.MatrixToPCS().Rows(), 3u);
    ASSERT_EQ(c.space.MatrixToPCS().Cols(), 3u);
    EXPECT_FALSE(c.space.IsMonochrome());
    const Mat toPCS = ToMat(c.space.MatrixToPCS());

    // Equal channels give the D50 connection white.
    const Vec w = Mul(toPCS, Vec{1, 1, 1});
    for (int i = 0; i < 3; i++) EXPECT_NEAR(w[i], d50[i], 1e-9);

    // Undo the adaptation: the space's own white, and each channel lands on its primary.
    const Vec native = XYZ(c.white[0], c.white[1]);
    // Adapts the D50 PCS result back to the space's native white. For sRGB that is D65, so the
    // primaries are checked in their own white.
    const Mat toNative = Mul(Bradford(d50, native), toPCS);
    const Vec nw = Mul(toNative, Vec{1, 1, 1});
    for (int i = 0; i < 3; i++) EXPECT_NEAR(nw[i], native[i], 1e-9);
    for (int p = 0; p < 3; p++) {
      Vec unit{};
      unit[p] = 1;
      const Vec xyz = Mul(toNative, unit);
      // Chromaticity is each component over X + Y + Z, so the primaries are compared in xy.
      const double sum = xyz[0] + xyz[1] + xyz[2];
      EXPECT_NEAR(xyz[0] / sum, c.primaries[p][0], 1e-9) << p;
      EXPECT_NEAR(xyz[1] / sum, c.primaries[p][1], 1e-9) << p;
    }

    // MatrixFromPCS times MatrixToPCS must be the identity to 1e-12.
    const Mat round = Mul(ToMat(c.space.MatrixFromPCS()), toPCS);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_NEAR(round[i][j], i == j ? 1.0 : 0.0, 1e-12);
  }
}

TEST(DngColorSpace, SrgbMatchesTheIccD50Matrix) {
  // The widely published Bradford-adapted sRGB matrix (ICC D50 white 0.9642, 1, 0.8249).
  const double icc[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                            {0.2225045, 0.7168786, 0.0606169},
                            {0.0139322, 0.0971045, 0.7141733}};
  // The looser 6e-4 tolerance leaves room for rounding differences between this matrix and the
  // published table.
  const dng_matrix& m = dng_space_sRGB::Get().MatrixToPCS();
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(m[i][j], icc[i][j], 6e-4) << i << "," << j;
}

TEST(DngColorSpace, GraySpacesKeepLuminance) {
  for (const dng_color_space* s : {&dng_space_GrayGamma18::Get(), &dng_space_GrayGamma22::Get()}) {
    EXPECT_TRUE(s->IsMonochrome());
    const dng_matrix& from = s->MatrixFromPCS();
    ASSERT_EQ(from.Rows(), 1u);
    ASSERT_EQ(from.Cols(), 3u);
    // From the PCS, a gray space keeps only the Y component.
    EXPECT_EQ(from[0][0], 0.0);
    EXPECT_EQ(from[0][1], 1.0);
    EXPECT_EQ(from[0][2], 0.0);
    const dng_matrix& to = s->MatrixToPCS();
    ASSERT_EQ(to.Rows(), 3u);
    ASSERT_EQ(to.Cols(), 1u);
    const Vec d50 = XYZ(0.3457, 0.3585);
    // Into the PCS, a gray value of 1 becomes the D50 white, so luminance is kept.
    for (int i = 0; i < 3; i++) EXPECT_NEAR(to[i][0], d50[i], 1e-12);
  }
}

TEST(DngColorSpace, GammaFunctions) {
  struct Case {
    const char* name;
    const dng_1d_function& f;
    double x, y;
  } cases[] = {
      {"sRGB linear part", dng_space_sRGB::Get().GammaFunction(), 0.002, 0.02584},
      {"sRGB at the break", dng_space_sRGB::Get().GammaFunction(), 0.0031308, 0.0404492},
      {"sRGB mid", dng_space_sRGB::Get().GammaFunction(), 0.5, 0.7353570},
      {"ProPhoto 1.8", dng_space_ProPhoto::Get().GammaFunction(), 0.5, std::pow(0.5, 1 / 1.8)},
      {"ColorMatch 1.8", dng_space_ColorMatch::Get().GammaFunction(), 0.2, std::pow(0.2, 1 / 1.8)},
      {"AdobeRGB 563/256", dng_space_AdobeRGB::Get().GammaFunction(), 0.5, std::pow(0.5, 256.0 / 563.0)},
      {"Gray 2.2", dng_space_GrayGamma22::Get().GammaFunction(), 0.18, std::pow(0.18, 1 / 2.2)},
      {"Gray 1.8", dng_space_GrayGamma18::Get().GammaFunction(), 0.18, std::pow(0.18, 1 / 1.8)},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.f.Evaluate(c.x), c.y, 1e-6) << c.name;
    // Each curve's inverse must bring the expected output back to the input.
    EXPECT_NEAR(c.f.EvaluateInverse(c.y), c.x, 1e-6) << c.name;
    // Both ends are fixed: 0 maps to 0 and 1 maps to 1.
    EXPECT_NEAR(c.f.Evaluate(0.0), 0.0, 1e-12) << c.name;
    EXPECT_NEAR(c.f.Evaluate(1.0), 1.0, 1e-12) << c.name;
  }
}
