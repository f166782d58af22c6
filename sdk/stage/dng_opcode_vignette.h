#pragma once
// FixVignetteRadial: multiplies every sample by 1 + k0 r^2 + k1 r^4 + ... + k4 r^10, with r
// the distance from the optical centre normalised to the farthest corner.
#include "sdk/stage/dng_inplace_opcode.h"

class dng_opcode_FixVignetteRadial : public dng_inplace_opcode {
 public:
  dng_opcode_FixVignetteRadial(const real64 k[5], real64 centerV, real64 centerH);
  dng_opcode_FixVignetteRadial(dng_stream& stream);

  bool IsNOP() const override;
  // Gain at the normalised squared radius.
  real64 Gain(real64 r2) const;

 protected:
  void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) override;
  void PutParameters(dng_stream& stream) const override;

 private:
  real64 fK[5] = {};
  real64 fCenterV = 0.5;
  real64 fCenterH = 0.5;
};
