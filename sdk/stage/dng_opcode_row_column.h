#pragma once
// DeltaPerRow, DeltaPerColumn, ScalePerRow, ScalePerColumn: one value per row (column) step
// of the area spec, added to or multiplied with the normalised samples.
#include <vector>

#include "sdk/stage/dng_inplace_opcode.h"

class dng_opcode_RowColumn : public dng_area_spec_opcode {
 public:
  enum class Axis { kRow, kColumn };
  enum class Op { kDelta, kScale };

  // Opcode ID for an axis and operation.
  static uint32 IDFor(Axis axis, Op op);

  dng_opcode_RowColumn(Axis axis, Op op, const dng_area_spec& spec, const real32* values, uint32 count);
  dng_opcode_RowColumn(Axis axis, Op op, dng_stream& stream);

  bool IsNOP() const override;

 protected:
  void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) override;
  void PutParameters(dng_stream& stream) const override;

 private:
  uint32 ExpectedCount() const { return fAxis == Axis::kRow ? fAreaSpec.RowSteps() : fAreaSpec.ColSteps(); }

  Axis fAxis;
  Op fOp;
  std::vector<real32> fValues;
};
