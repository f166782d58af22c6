/*
 * Corrects radial vignetting by multiplying each sample by a gain from a polynomial in the
 * normalised squared distance to a centre. The centre is held as fractions of the image bounds.
 * The stream form is 56 bytes: five coefficients, then the horizontal centre, then the vertical
 * one. ProcessArea works out the centre and the normalising radius from imageBounds, so every area
 * of one image uses the same geometry.
 */
#include "sdk/stage/dng_opcode_vignette.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_pixel_buffer.h"

dng_opcode_FixVignetteRadial::dng_opcode_FixVignetteRadial(const real64 k[5], real64 centerV, real64 centerH)
    : dng_inplace_opcode(dngOpcode_FixVignetteRadial, dngVersion_1_3_0_0, kFlag_None),
      fCenterV(centerV),
      fCenterH(centerH) {
  std::copy(k, k + 5, fK);
}

dng_opcode_FixVignetteRadial::dng_opcode_FixVignetteRadial(dng_stream& stream)
    : dng_inplace_opcode(dngOpcode_FixVignetteRadial, stream) {
  // Seven 8-byte reals.
  if (stream.Get_uint32() != 7 * 8) ThrowBadFormat("vignette byte count");
  for (real64& k : fK) k = stream.Get_real64();
  // The stream holds the horizontal centre before the vertical one; PutParameters keeps the same
  // order.
  fCenterH = stream.Get_real64();
  fCenterV = stream.Get_real64();
  for (real64 k : fK)
    if (!std::isfinite(k)) ThrowBadFormat("vignette coefficient");
  if (!std::isfinite(fCenterV) || !std::isfinite(fCenterH)) ThrowBadFormat("vignette centre");
}

bool dng_opcode_FixVignetteRadial::IsNOP() const {
  // With all coefficients zero the gain is 1 everywhere.
  return std::all_of(fK, fK + 5, [](real64 k) { return k == 0.0; });
}

real64 dng_opcode_FixVignetteRadial::Gain(real64 r2) const {
  // Horner's rule in r2: 1 + k0 r2 + k1 r2^2 + ... + k4 r2^5.
  return 1.0 + r2 * (fK[0] + r2 * (fK[1] + r2 * (fK[2] + r2 * (fK[3] + r2 * fK[4]))));
}

void dng_opcode_FixVignetteRadial::ProcessArea(dng_negative&, dng_pixel_buffer& buffer, const dng_rect& imageBounds) {
  // A fraction of 0.5 on rows 0..100 puts the centre at row 50.
  const real64 cv = imageBounds.t + fCenterV * imageBounds.H();
  const real64 ch = imageBounds.l + fCenterH * imageBounds.W();
  const real64 dv = std::max(std::fabs(imageBounds.t - cv), std::fabs(imageBounds.b - cv));
  const real64 dh = std::max(std::fabs(imageBounds.l - ch), std::fabs(imageBounds.r - ch));
  // The squared distance to the farthest corner: a centred 100 x 200 image gives 50^2 + 100^2 =
  // 12500, so corners have r2 = 1.
  const real64 maxR2 = dv * dv + dh * dh;
  // Zero-size bounds give a zero scale, so every gain is 1 instead of a division by zero.
  const real64 inv = maxR2 > 0.0 ? 1.0 / maxR2 : 0.0;
  const dng_rect& a = buffer.fArea;
  for (int32 row = a.t; row < a.b; ++row) {
    // Distances are measured to pixel centres, hence the 0.5 offsets.
    const real64 y = row + 0.5 - cv;
    for (uint32 p = 0; p < buffer.fPlanes; ++p) {
      // The buffer is walked one row of one plane at a time.
      real32* d = buffer.DirtyPixel_real32(row, a.l, buffer.fPlane + p);
      for (uint32 c = 0; c < a.W(); ++c) {
        const real64 x = a.l + c + 0.5 - ch;
        d[c] = real32(d[c] * Gain((x * x + y * y) * inv));
      }
    }
  }
}

void dng_opcode_FixVignetteRadial::PutParameters(dng_stream& stream) const {
  stream.Put_uint32(7 * 8);
  for (real64 k : fK) stream.Put_real64(k);
  stream.Put_real64(fCenterH);
  stream.Put_real64(fCenterV);
}
