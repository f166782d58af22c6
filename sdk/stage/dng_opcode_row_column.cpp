/*
 * One class serves the four per-row and per-column delta and scale opcodes, with IDFor choosing
 * the ID from the axis and operation. The number of values must equal the area spec's row steps or
 * column steps. ProcessArea works on real32 samples, adding each sample's value or multiplying by
 * it. The value is picked by the row or column step that the sample falls in.
 */
#include "sdk/stage/dng_opcode_row_column.h"

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"

uint32 dng_opcode_RowColumn::IDFor(Axis axis, Op op) {
  if (op == Op::kDelta) return axis == Axis::kRow ? dngOpcode_DeltaPerRow : dngOpcode_DeltaPerColumn;
  return axis == Axis::kRow ? dngOpcode_ScalePerRow : dngOpcode_ScalePerColumn;
}

dng_opcode_RowColumn::dng_opcode_RowColumn(Axis axis, Op op, const dng_area_spec& spec, const real32* values,
                                           uint32 count)
    : dng_area_spec_opcode(IDFor(axis, op), dngVersion_1_3_0_0, kFlag_None, spec),
      fAxis(axis),
      fOp(op),
      fValues(values, values + count) {
  // A table of the wrong length would index past its end in ProcessArea.
  if (count != ExpectedCount()) ThrowProgramError("row/column table size");
}

dng_opcode_RowColumn::dng_opcode_RowColumn(Axis axis, Op op, dng_stream& stream)
    : dng_area_spec_opcode(IDFor(axis, op), stream), fAxis(axis), fOp(op) {
  const uint32 count = stream.Get_uint32();
  if (count != ExpectedCount()) ThrowBadFormat("row/column table size");
  // 64-bit arithmetic keeps a huge count from wrapping; 10 values need kDataSize + 44 bytes.
  if (uint64(fParamBytes) != dng_area_spec::kDataSize + 4 + uint64(count) * 4) ThrowBadFormat("row/column byte count");
  // Checks that the bytes exist before allocating for them.
  if (!stream.CanRead(uint64(count) * 4)) ThrowBadFormat("row/column table past the end");
  fValues.resize(count);
  for (auto& v : fValues) {
    v = stream.Get_real32();
    // Infinities and NaN are rejected, so they cannot spread through the image.
    if (!std::isfinite(v)) ThrowBadFormat("row/column value");
  }
}

bool dng_opcode_RowColumn::IsNOP() const {
  // All zeros for delta, all ones for scale; an empty table also counts as a no-op.
  const real32 identity = fOp == Op::kDelta ? 0.0f : 1.0f;
  for (real32 v : fValues)
    if (v != identity) return false;
  return true;
}

void dng_opcode_RowColumn::ProcessArea(dng_negative&, dng_pixel_buffer& buffer, const dng_rect&) {
  const dng_rect& a = fAreaSpec.fArea;
  const real32* values = fValues.data();
  const uint32 rowPitch = fAreaSpec.fRowPitch;
  const uint32 colPitch = fAreaSpec.fColPitch;
  // Row 7 with area top 3 and row pitch 2 uses value (7 - 3) / 2 = 2. Samples are expected to lie
  // at or past the area's top-left.
  auto index = [&](int32 row, int32 col) {
    return fAxis == Axis::kRow ? uint32(row - a.t) / rowPitch : uint32(col - a.l) / colPitch;
  };
  // Float images keep their range; the integer path pins when converting back.
  if (fOp == Op::kDelta) {
    ForEachSample<real32>(buffer, [&](real32& v, int32 row, int32 col, uint32) { v += values[index(row, col)]; });
  } else {
    ForEachSample<real32>(buffer, [&](real32& v, int32 row, int32 col, uint32) { v *= values[index(row, col)]; });
  }
}

void dng_opcode_RowColumn::PutParameters(dng_stream& stream) const {
  // Same layout that the stream constructor checks.
  PutAreaSpec(stream, dng_area_spec::kDataSize + 4 + uint32(fValues.size()) * 4);
  stream.Put_uint32(uint32(fValues.size()));
  for (real32 v : fValues) stream.Put_real32(v);
}
