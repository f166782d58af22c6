#pragma once
// Small dense matrices and vectors of the colour maths (at most kMaxColorPlanes square).
#include "sdk/base/dng_types.h"

constexpr uint32 kMaxColorPlanes = 4;

class dng_vector;

class dng_matrix {
 public:
  dng_matrix() = default;
  dng_matrix(uint32 rows, uint32 cols);  // zero-filled; throws above kMaxColorPlanes

  uint32 Rows() const { return fRows; }
  uint32 Cols() const { return fCols; }
  bool IsEmpty() const { return fRows == 0 || fCols == 0; }
  bool NotEmpty() const { return !IsEmpty(); }

  real64* operator[](uint32 row) { return fData[row]; }
  const real64* operator[](uint32 row) const { return fData[row]; }

  void Clear() { *this = dng_matrix(); }
  void SetIdentity(uint32 count);
  bool IsIdentity() const;
  bool IsDiagonal() const;
  bool operator==(const dng_matrix& m) const;
  bool operator!=(const dng_matrix& m) const { return !(*this == m); }

  real64 MaxEntry() const;
  real64 MinEntry() const;
  void Scale(real64 factor);
  // Rounds every entry to a multiple of 1/factor (as a stored rational would).
  void Round(real64 factor);

 protected:
  uint32 fRows = 0;
  uint32 fCols = 0;
  real64 fData[kMaxColorPlanes][kMaxColorPlanes] = {};
};

class dng_matrix_3by3 : public dng_matrix {
 public:
  dng_matrix_3by3();  // identity
  dng_matrix_3by3(const dng_matrix& m);  // throws unless 3 x 3
  dng_matrix_3by3(real64 a00, real64 a01, real64 a02, real64 a10, real64 a11, real64 a12, real64 a20, real64 a21,
                  real64 a22);
  dng_matrix_3by3(real64 d0, real64 d1, real64 d2);  // diagonal
};

class dng_matrix_4by3 : public dng_matrix {
 public:
  dng_matrix_4by3();  // identity in the top 3 rows
  dng_matrix_4by3(const dng_matrix& m);  // throws unless 4 x 3
};

class dng_vector {
 public:
  dng_vector() = default;
  explicit dng_vector(uint32 count);  // zero-filled

  uint32 Count() const { return fCount; }
  bool IsEmpty() const { return fCount == 0; }
  bool NotEmpty() const { return fCount != 0; }

  real64& operator[](uint32 i) { return fData[i]; }
  const real64& operator[](uint32 i) const { return fData[i]; }

  void Clear() { *this = dng_vector(); }
  void SetIdentity(uint32 count);  // all ones
  bool operator==(const dng_vector& v) const;
  bool operator!=(const dng_vector& v) const { return !(*this == v); }

  real64 MaxEntry() const;
  real64 MinEntry() const;
  void Scale(real64 factor);
  void Round(real64 factor);

  dng_matrix AsDiagonal() const;
  dng_matrix AsColumn() const;

 protected:
  uint32 fCount = 0;
  real64 fData[kMaxColorPlanes] = {};
};

class dng_vector_3 : public dng_vector {
 public:
  dng_vector_3();
  dng_vector_3(const dng_vector& v);  // throws unless 3 entries
  dng_vector_3(real64 a0, real64 a1, real64 a2);
};

dng_matrix operator*(const dng_matrix& a, const dng_matrix& b);
dng_vector operator*(const dng_matrix& a, const dng_vector& b);
dng_matrix operator*(real64 s, const dng_matrix& a);
dng_vector operator*(real64 s, const dng_vector& a);
dng_matrix operator+(const dng_matrix& a, const dng_matrix& b);
dng_vector operator+(const dng_vector& a, const dng_vector& b);

dng_matrix Transpose(const dng_matrix& a);

// Inverse of a square matrix; for a non-square one the pseudo-inverse, or, with a hint
// (cols x rows, such as a reduction matrix), Invert(hint * a) * hint. Throws
// dng_error_matrix_math when singular.
dng_matrix Invert(const dng_matrix& a);
dng_matrix Invert(const dng_matrix& a, const dng_matrix& hint);

real64 MaxEntry(const dng_matrix& a);
real64 MaxEntry(const dng_vector& a);
