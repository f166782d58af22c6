#include "sdk/tiff/dng_orientation.h"

namespace {
// TIFF codes 1..8 in the SDK's codes, and back.
const uint32 kTIFFToAdobe[8] = {0, 4, 2, 6, 7, 1, 5, 3};
const uint32 kAdobeToTIFF[8] = {1, 6, 3, 8, 2, 7, 4, 5};

// Linear part of the turn on (x, y) with y down: mirror first (x -> -x), then r quarter turns
// clockwise ((x, y) -> (-y, x)).
struct M2 {
  int a, b, c, d;
  M2 operator*(const M2& o) const { return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d}; }
  bool operator==(const M2& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
};

M2 MatrixOf(uint32 adobe) {
  const M2 mirror{-1, 0, 0, 1}, quarter{0, -1, 1, 0};
  M2 m = (adobe & 4) ? mirror : M2{1, 0, 0, 1};
  for (uint32 i = 0; i < (adobe & 3); i++) m = quarter * m;
  return m;
}

// The flips whose composition (transpose, then horizontal, then vertical) equals the turn.
void Flips(uint32 adobe, bool& d, bool& h, bool& v) {
  const M2 target = MatrixOf(adobe);
  for (int k = 0; k < 8; k++) {
    const bool fd = k & 1, fh = k & 2, fv = k & 4;
    M2 m{1, 0, 0, 1};
    if (fd) m = M2{0, 1, 1, 0} * m;
    if (fh) m = M2{-1, 0, 0, 1} * m;
    if (fv) m = M2{1, 0, 0, -1} * m;
    if (m == target) {
      d = fd;
      h = fh;
      v = fv;
      return;
    }
  }
  d = h = v = false;
}

uint32 CodeOf(const M2& m) {
  for (uint32 c = 0; c < 8; c++)
    if (MatrixOf(c) == m) return c;
  return 0;
}
}  // namespace

uint32 dng_orientation::GetTIFF() const { return IsValid() ? kAdobeToTIFF[fAdobe] : 1; }

void dng_orientation::SetTIFF(uint32 tiff) { fAdobe = (tiff >= 1 && tiff <= 8) ? kTIFFToAdobe[tiff - 1] : kUnknown; }

bool dng_orientation::FlipD() const {
  bool d = false, h = false, v = false;
  if (IsValid()) Flips(fAdobe, d, h, v);
  return d;
}

bool dng_orientation::FlipH() const {
  bool d = false, h = false, v = false;
  if (IsValid()) Flips(fAdobe, d, h, v);
  return h;
}

bool dng_orientation::FlipV() const {
  bool d = false, h = false, v = false;
  if (IsValid()) Flips(fAdobe, d, h, v);
  return v;
}

dng_orientation dng_orientation::operator+(const dng_orientation& b) const {
  if (NotValid()) return b;
  if (b.NotValid()) return *this;
  return dng_orientation(CodeOf(MatrixOf(b.fAdobe) * MatrixOf(fAdobe)));
}

dng_orientation dng_orientation::operator-() const {
  if (NotValid()) return *this;
  for (uint32 c = 0; c < 8; c++)
    if ((*this + dng_orientation(c)).fAdobe == kNormal) return dng_orientation(c);
  return Normal();
}
