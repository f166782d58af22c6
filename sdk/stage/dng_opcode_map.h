/*
 * Declares the table and polynomial value-map opcodes. Both ask for buffers in the image's own
 * pixel type, so ProcessArea gets raw integer codes rather than normalised floats.
 */
#pragma once
// MapTable and MapPolynomial: per-sample value maps over an area spec.
#include <vector>

#include "sdk/stage/dng_inplace_opcode.h"

class dng_opcode_MapTable : public dng_area_spec_opcode {
 public:
  dng_opcode_MapTable(const dng_area_spec& spec, const uint16* table, uint32 count);
  dng_opcode_MapTable(dng_stream& stream);

  uint32 Count() const { return uint32(fTable.size()); }

 protected:
  // Keeping the image's type lets integer samples index the table directly.
  uint32 BufferPixelType(uint32 imagePixelType) const override { return imagePixelType; }
  void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) override;
  void PutParameters(dng_stream& stream) const override;

 private:
  // Between 1 and 65536 entries, enforced by both constructors.
  std::vector<uint16> fTable;
};

class dng_opcode_MapPolynomial : public dng_area_spec_opcode {
 public:
  // Bounds fCoefficient, which holds up to degree 8 plus the constant term.
  static constexpr uint32 kMaxDegree = 8;

  dng_opcode_MapPolynomial(const dng_area_spec& spec, uint32 degree, const real64* coefficients);
  dng_opcode_MapPolynomial(dng_stream& stream);

  bool IsNOP() const override;
  real32 Evaluate(real32 x) const;

 protected:
  // Integer images go through a table of every code; float images are mapped directly.
  uint32 BufferPixelType(uint32 imagePixelType) const override { return imagePixelType; }
  void Prepare(dng_negative& negative, const dng_image& image) override;
  void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) override;
  void PutParameters(dng_stream& stream) const override;

 private:
  uint32 fDegree = 0;
  // Only entries 0 through fDegree are meaningful; the rest stay zero.
  real64 fCoefficient[kMaxDegree + 1] = {};
  // Filled by Prepare: 256 or 65536 entries for integer images, empty for float images.
  std::vector<uint16> fTable;
};
