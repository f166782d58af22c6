/*
 * Tests dng_matrix and its vector types. It covers inverses of square matrices that need pivoting,
 * the dng_error_matrix_math error for singular or non-finite input, left inverses of a non-square
 * matrix with and without a hint, and products, sums, shape checks, entry queries and rounding.
 * Each inverse is checked by multiplying back to the identity within a tolerance, not by comparing
 * entries.
 */
#include "sdk/colour/dng_matrix.h"

#include <gtest/gtest.h>

#include "sdk/base/dng_errors.h"

namespace {

// Requires a square matrix, then checks that every diagonal entry is within tol of 1 and every
// other entry within tol of 0.
void ExpectIdentity(const dng_matrix& m, double tol) {
  ASSERT_EQ(m.Rows(), m.Cols());
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++) EXPECT_NEAR(m[r][c], r == c ? 1.0 : 0.0, tol) << r << "," << c;
}

// Fills the matrix row by row from the list, so the list should hold rows * cols values.
dng_matrix Make(uint32 rows, uint32 cols, std::initializer_list<double> v) {
  dng_matrix m(rows, cols);
  auto it = v.begin();
  for (uint32 r = 0; r < rows; r++)
    for (uint32 c = 0; c < cols; c++) m[r][c] = *it++;
  return m;
}

}  // namespace

TEST(DngMatrix, InverseOfSquareMatricesNeedingPivots) {
  // A zero leading entry needs a row swap; the 4 x 4 one mixes scales like a real colour matrix.
  const dng_matrix cases[] = {
      Make(3, 3, {0, 2, 1, 1, 0, 3, 4, 1, 0}),
      Make(3, 3, {0.6722, -0.0635, -0.0963, -0.4287, 1.2460, 0.2028, -0.0908, 0.2162, 0.5668}),
      Make(4, 4, {2, 0, 0, 1, 0, 0, 3, 0, 1, 1, 0, 0, 0, 5, 0, 0.001}),
  };
  for (const auto& a : cases) {
    // The inverse is checked on both sides; for a square matrix, left and right products must both
    // give the identity.
    ExpectIdentity(a * Invert(a), 1e-12);
    ExpectIdentity(Invert(a) * a, 1e-12);
  }
}

TEST(DngMatrix, SingularOrNonFiniteMatrixThrowsMatrixMath) {
  const dng_matrix cases[] = {
      Make(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1}),
      dng_matrix(3, 3),
      Make(2, 2, {1, NAN, 0, 1}),
  };
  for (const auto& a : cases) {
    try {
      Invert(a);
      ADD_FAILURE() << "no throw";
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_matrix_math);
    }
  }
}

TEST(DngMatrix, NonSquareInverseIsALeftInverseAndHonoursTheHint) {
  // A 4-channel camera: XYZ to camera is 4 x 3; its inverse must bring camera values back to XYZ.
  const dng_matrix a = Make(4, 3, {0.7, -0.1, -0.1, -0.4, 1.2, 0.2, -0.1, 0.2, 0.6, 0.3, 0.5, 0.1});
  // Inverting the 4 x 3 matrix gives a 3 x 4 matrix that undoes it from the left.
  ExpectIdentity(Invert(a) * a, 1e-12);

  // The hint's second row takes camera channels 2 and 4 with equal weight.
  const dng_matrix hint = Make(3, 4, {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0});
  const dng_matrix inv = Invert(a, hint);
  ExpectIdentity(inv * a, 1e-12);
  // With a hint the inverse is Invert(hint * a) * hint: the 2nd and 4th camera channels count the same.
  for (uint32 r = 0; r < 3; r++) EXPECT_NEAR(inv[r][1], inv[r][3], 1e-12);
}

TEST(DngMatrix, ProductsSumsAndEntries) {
  const dng_matrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
  const dng_matrix b = Make(3, 2, {7, 8, 9, 10, 11, 12});
  // For example, the top-left entry is 1 * 7 + 2 * 9 + 3 * 11 = 58.
  EXPECT_EQ(a * b, Make(2, 2, {58, 64, 139, 154}));
  EXPECT_EQ(Transpose(a), Make(3, 2, {1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(2.0 * a + a, Make(2, 3, {3, 6, 9, 12, 15, 18}));
  // A 2 x 3 times a 2 x 3 has mismatched inner sizes and throws; a sum of a 2 x 3 and a 3 x 2
  // throws likewise.
  EXPECT_THROW((void)(a * a), dng_exception);
  EXPECT_THROW((void)(a + b), dng_exception);

  const dng_vector_3 v(1, -2, 0.5);
  const dng_vector av = a * v;
  ASSERT_EQ(av.Count(), 2u);
  // The first entry is 1 * 1 + 2 * (-2) + 3 * 0.5 = -1.5.
  EXPECT_DOUBLE_EQ(av[0], -1.5);
  EXPECT_DOUBLE_EQ(av[1], -3.0);
  EXPECT_DOUBLE_EQ(v.MaxEntry(), 1.0);
  EXPECT_DOUBLE_EQ(v.MinEntry(), -2.0);
  EXPECT_DOUBLE_EQ(MaxEntry(a), 6.0);
  EXPECT_EQ(v.AsDiagonal() * dng_vector_3(2, 2, 2), dng_vector(2.0 * v));
  EXPECT_TRUE(dng_matrix_3by3().IsIdentity());
  EXPECT_TRUE(dng_matrix_3by3(1, 2, 3).IsDiagonal());
  EXPECT_THROW((void)dng_matrix(5, 1), dng_exception);
  EXPECT_THROW((void)dng_matrix_3by3(a), dng_exception);

  dng_matrix r = Make(1, 2, {0.123456, -0.987654});
  // Rounds each entry to a multiple of 1 / 10000: 0.123456 becomes 0.1235 and -0.987654 becomes
  // -0.9877.
  r.Round(10000);
  EXPECT_DOUBLE_EQ(r[0][0], 0.1235);
  EXPECT_DOUBLE_EQ(r[0][1], -0.9877);
}
