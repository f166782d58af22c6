/*
 * Declares TrimBounds, which overrides Apply on the whole image instead of working area by area,
 * and keeps its rectangle in fBounds.
 */
#pragma once
// TrimBounds: keeps only a rectangle of the image.
#include "sdk/base/dng_rect.h"
#include "sdk/stage/dng_opcode.h"

class dng_opcode_TrimBounds : public dng_opcode {
 public:
  explicit dng_opcode_TrimBounds(const dng_rect& bounds);
  dng_opcode_TrimBounds(dng_stream& stream);

  const dng_rect& Bounds() const { return fBounds; }
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  void PutParameters(dng_stream& stream) const override;

 private:
  dng_rect fBounds;
};
