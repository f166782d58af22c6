/*
 * Dense colour matrices and vectors kept in fixed kMaxColorPlanes arrays, where fRows, fCols or
 * fCount mark the part in use. Constructors zero-fill and throw when a size exceeds the limit. The
 * 3by3, 4by3 and vector_3 subclasses only add a shape check or a shortcut initialiser. The free
 * operators check shapes, throw on a mismatch and build new results. Invert sends square matrices
 * to a Gauss-Jordan routine and turns non-square ones into a square product before inverting it.
 */
#include "sdk/colour/dng_matrix.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"

dng_matrix::dng_matrix(uint32 rows, uint32 cols) {
  // A zero in either dimension leaves the matrix 0 x 0, so dng_matrix(0, 3) is empty rather than 0
  // x 3.
  if (rows == 0 || cols == 0) return;
  if (rows > kMaxColorPlanes || cols > kMaxColorPlanes) ThrowProgramError("matrix size");
  fRows = rows;
  fCols = cols;
}

// Assigning a fresh matrix first zeroes every entry, so no old off-diagonal value survives. A
// count of 0 gives an empty matrix, and a count above kMaxColorPlanes throws.
void dng_matrix::SetIdentity(uint32 count) {
  *this = dng_matrix(count, count);
  for (uint32 i = 0; i < count; i++) fData[i][i] = 1.0;
}

bool dng_matrix::IsIdentity() const {
  // Empty and non-square matrices never count as identity, and the same holds in IsDiagonal below.
  if (fRows != fCols || IsEmpty()) return false;
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++)
      if (fData[r][c] != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

bool dng_matrix::IsDiagonal() const {
  if (fRows != fCols || IsEmpty()) return false;
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++)
      if (r != c && fData[r][c] != 0.0) return false;
  return true;
}

// Compares exactly, entry by entry, with no tolerance.
bool dng_matrix::operator==(const dng_matrix& m) const {
  if (fRows != m.fRows || fCols != m.fCols) return false;
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++)
      if (fData[r][c] != m.fData[r][c]) return false;
  return true;
}

// The result is seeded from the first entry, so an all-negative matrix returns its largest
// negative value. An empty one returns 0.0.
real64 dng_matrix::MaxEntry() const {
  if (IsEmpty()) return 0.0;
  real64 m = fData[0][0];
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++) m = std::max(m, fData[r][c]);
  return m;
}

real64 dng_matrix::MinEntry() const {
  if (IsEmpty()) return 0.0;
  real64 m = fData[0][0];
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++) m = std::min(m, fData[r][c]);
  return m;
}

void dng_matrix::Scale(real64 factor) {
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++) fData[r][c] *= factor;
}

// With factor 10000, the entry 0.123456 becomes round(1234.56) / 10000 = 0.1235.
void dng_matrix::Round(real64 factor) {
  for (uint32 r = 0; r < fRows; r++)
    for (uint32 c = 0; c < fCols; c++) fData[r][c] = std::round(fData[r][c] * factor) / factor;
}

dng_matrix_3by3::dng_matrix_3by3() { SetIdentity(3); }

// Copies first, then checks the shape, so any dng_matrix can be passed but only a 3 x 3 one is
// accepted.
dng_matrix_3by3::dng_matrix_3by3(const dng_matrix& m) : dng_matrix(m) {
  if (Rows() != 3 || Cols() != 3) ThrowMatrixMath("not 3 x 3");
}

dng_matrix_3by3::dng_matrix_3by3(real64 a00, real64 a01, real64 a02, real64 a10, real64 a11, real64 a12, real64 a20,
                                 real64 a21, real64 a22)
    : dng_matrix(3, 3) {
  // Arguments are taken in row-major order; for example, i = 5 writes fData[1][2] = a12.
  const real64 v[9] = {a00, a01, a02, a10, a11, a12, a20, a21, a22};
  for (uint32 i = 0; i < 9; i++) fData[i / 3][i % 3] = v[i];
}

dng_matrix_3by3::dng_matrix_3by3(real64 d0, real64 d1, real64 d2) : dng_matrix(3, 3) {
  fData[0][0] = d0;
  fData[1][1] = d1;
  fData[2][2] = d2;
}

// The fourth row stays all zeros.
dng_matrix_4by3::dng_matrix_4by3() : dng_matrix(4, 3) {
  for (uint32 i = 0; i < 3; i++) fData[i][i] = 1.0;
}

dng_matrix_4by3::dng_matrix_4by3(const dng_matrix& m) : dng_matrix(m) {
  if (Rows() != 4 || Cols() != 3) ThrowMatrixMath("not 4 x 3");
}

// A count of 0 is allowed and gives an empty vector.
dng_vector::dng_vector(uint32 count) {
  if (count > kMaxColorPlanes) ThrowProgramError("vector size");
  fCount = count;
}

void dng_vector::SetIdentity(uint32 count) {
  *this = dng_vector(count);
  for (uint32 i = 0; i < count; i++) fData[i] = 1.0;
}

bool dng_vector::operator==(const dng_vector& v) const {
  if (fCount != v.fCount) return false;
  for (uint32 i = 0; i < fCount; i++)
    if (fData[i] != v.fData[i]) return false;
  return true;
}

real64 dng_vector::MaxEntry() const {
  if (IsEmpty()) return 0.0;
  return *std::max_element(fData, fData + fCount);
}

real64 dng_vector::MinEntry() const {
  if (IsEmpty()) return 0.0;
  return *std::min_element(fData, fData + fCount);
}

void dng_vector::Scale(real64 factor) {
  for (uint32 i = 0; i < fCount; i++) fData[i] *= factor;
}

void dng_vector::Round(real64 factor) {
  for (uint32 i = 0; i < fCount; i++) fData[i] = std::round(fData[i] * factor) / factor;
}

// For example, (2, 3, 4) becomes a 3 x 3 matrix with that diagonal and zeros elsewhere. An empty
// vector gives an empty matrix.
dng_matrix dng_vector::AsDiagonal() const {
  dng_matrix m(fCount, fCount);
  for (uint32 i = 0; i < fCount; i++) m[i][i] = fData[i];
  return m;
}

dng_matrix dng_vector::AsColumn() const {
  dng_matrix m(fCount, 1);
  for (uint32 i = 0; i < fCount; i++) m[i][0] = fData[i];
  return m;
}

dng_vector_3::dng_vector_3() : dng_vector(3) {}

dng_vector_3::dng_vector_3(const dng_vector& v) : dng_vector(v) {
  if (Count() != 3) ThrowMatrixMath("not 3 entries");
}

dng_vector_3::dng_vector_3(real64 a0, real64 a1, real64 a2) : dng_vector(3) {
  fData[0] = a0;
  fData[1] = a1;
  fData[2] = a2;
}

// The inner dimensions must match; for example, 3 x 4 times 4 x 3 gives 3 x 3.
dng_matrix operator*(const dng_matrix& a, const dng_matrix& b) {
  if (a.Cols() != b.Rows()) ThrowMatrixMath("product size");
  dng_matrix m(a.Rows(), b.Cols());
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++) {
      real64 s = 0.0;
      for (uint32 k = 0; k < a.Cols(); k++) s += a[r][k] * b[k][c];
      m[r][c] = s;
    }
  return m;
}

dng_vector operator*(const dng_matrix& a, const dng_vector& b) {
  if (a.Cols() != b.Count()) ThrowMatrixMath("product size");
  dng_vector v(a.Rows());
  for (uint32 r = 0; r < a.Rows(); r++) {
    real64 s = 0.0;
    for (uint32 k = 0; k < a.Cols(); k++) s += a[r][k] * b[k];
    v[r] = s;
  }
  return v;
}

// Works on a copy, so the operand is unchanged.
dng_matrix operator*(real64 s, const dng_matrix& a) {
  dng_matrix m(a);
  m.Scale(s);
  return m;
}

dng_vector operator*(real64 s, const dng_vector& a) {
  dng_vector v(a);
  v.Scale(s);
  return v;
}

dng_matrix operator+(const dng_matrix& a, const dng_matrix& b) {
  if (a.Rows() != b.Rows() || a.Cols() != b.Cols()) ThrowMatrixMath("sum size");
  dng_matrix m(a);
  for (uint32 r = 0; r < m.Rows(); r++)
    for (uint32 c = 0; c < m.Cols(); c++) m[r][c] += b[r][c];
  return m;
}

dng_vector operator+(const dng_vector& a, const dng_vector& b) {
  if (a.Count() != b.Count()) ThrowMatrixMath("sum size");
  dng_vector v(a);
  for (uint32 i = 0; i < v.Count(); i++) v[i] += b[i];
  return v;
}

dng_matrix Transpose(const dng_matrix& a) {
  dng_matrix m(a.Cols(), a.Rows());
  for (uint32 r = 0; r < a.Rows(); r++)
    for (uint32 c = 0; c < a.Cols(); c++) m[c][r] = a[r][c];
  return m;
}

namespace {

// Gauss-Jordan elimination with partial pivoting. The singularity test is relative
// to the matrix's own scale so that small but well-conditioned colour matrices pass.
dng_matrix InvertSquare(const dng_matrix& a) {
  // Builds the augmented [A | I] in an n x 2n work array. Once elimination turns the left half
  // into I, the right half holds the inverse.
  const uint32 n = a.Rows();
  if (n == 0 || n != a.Cols()) ThrowMatrixMath("not square");
  real64 work[kMaxColorPlanes][2 * kMaxColorPlanes] = {};
  real64 scale = 0.0;
  for (uint32 r = 0; r < n; r++) {
    for (uint32 c = 0; c < n; c++) {
      // Infinite or NaN entries are rejected before any arithmetic.
      if (!std::isfinite(a[r][c])) ThrowMatrixMath("not finite");
      work[r][c] = a[r][c];
      // The largest magnitude sets the singularity threshold. For a matrix whose largest entry is
      // 0.002, a pivot below 2e-15 is rejected.
      scale = std::max(scale, std::fabs(a[r][c]));
    }
    work[r][n + r] = 1.0;
  }
  if (scale == 0.0) ThrowMatrixMath("singular");
  for (uint32 col = 0; col < n; col++) {
    // Partial pivoting takes the row with the largest magnitude in this column, at or below the
    // diagonal.
    uint32 pivot = col;
    for (uint32 r = col + 1; r < n; r++)
      if (std::fabs(work[r][col]) > std::fabs(work[pivot][col])) pivot = r;
    if (std::fabs(work[pivot][col]) < scale * 1.0e-12) ThrowMatrixMath("singular");
    if (pivot != col)
      for (uint32 c = 0; c < 2 * n; c++) std::swap(work[pivot][c], work[col][c]);
    const real64 p = work[col][col];
    // Divides the pivot row by the pivot, making the pivot 1 before it is used to clear the
    // column.
    for (uint32 c = 0; c < 2 * n; c++) work[col][c] /= p;
    // Clears this column in every other row, above as well as below the pivot. That is what leaves
    // the left half as the identity rather than triangular.
    for (uint32 r = 0; r < n; r++) {
      if (r == col || work[r][col] == 0.0) continue;
      const real64 f = work[r][col];
      for (uint32 c = 0; c < 2 * n; c++) work[r][c] -= f * work[col][c];
    }
  }
  // Copies out the right half of the work array, which is now the inverse.
  dng_matrix m(n, n);
  for (uint32 r = 0; r < n; r++)
    for (uint32 c = 0; c < n; c++) m[r][c] = work[r][n + c];
  return m;
}

}  // namespace

// For a 4 x 3 matrix this inverts the 3 x 3 product aᵀa and returns a 3 x 4 left inverse. For a 3
// x 4 matrix it inverts the 3 x 3 product aaᵀ and returns a 4 x 3 right inverse.
dng_matrix Invert(const dng_matrix& a) {
  if (a.Rows() == a.Cols()) return InvertSquare(a);
  const dng_matrix t = Transpose(a);
  // Least-squares inverse on the side that makes the product full rank.
  if (a.Rows() > a.Cols()) return InvertSquare(t * a) * t;
  return t * InvertSquare(a * t);
}

// The hint is used only for a non-square matrix and a hint of shape cols x rows. For example, a 4
// x 3 matrix with a 3 x 4 hint inverts the 3 x 3 product hint * a. Any other case falls back to
// the plain Invert.
dng_matrix Invert(const dng_matrix& a, const dng_matrix& hint) {
  if (a.Rows() == a.Cols() || hint.IsEmpty() || hint.Rows() != a.Cols() || hint.Cols() != a.Rows())
    return Invert(a);
  return InvertSquare(hint * a) * hint;
}

real64 MaxEntry(const dng_matrix& a) { return a.MaxEntry(); }
real64 MaxEntry(const dng_vector& a) { return a.MaxEntry(); }
