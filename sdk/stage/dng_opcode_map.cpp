/*
 * Maps each sample inside an area spec to a new value. MapTable indexes a table of 16-bit entries
 * by the sample's value. MapPolynomial evaluates a polynomial; for 8- and 16-bit images, Prepare
 * first builds a table holding every code, and float samples are evaluated directly. Each stream
 * constructor checks fParamBytes against the exact size its data needs. PutParameters writes that
 * same layout back after PutAreaSpec.
 */
#include "sdk/stage/dng_opcode_map.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"

dng_opcode_MapTable::dng_opcode_MapTable(const dng_area_spec& spec, const uint16* table, uint32 count)
    : dng_area_spec_opcode(dngOpcode_MapTable, dngVersion_1_3_0_0, kFlag_None, spec), fTable(table, table + count) {
  // The table needs 1 to 65536 entries, at most one per 16-bit code.
  if (count == 0 || count > 65536) ThrowProgramError("map table size");
}

dng_opcode_MapTable::dng_opcode_MapTable(dng_stream& stream) : dng_area_spec_opcode(dngOpcode_MapTable, stream) {
  const uint32 count = stream.Get_uint32();
  if (count == 0 || count > 65536) ThrowBadFormat("map table size");
  // The area spec, a 4-byte count and 2 bytes per entry; 256 entries need kDataSize + 516. Since
  // count is at most 65536, count * 2 cannot overflow.
  if (fParamBytes != dng_area_spec::kDataSize + 4 + count * 2) ThrowBadFormat("map table byte count");
  fTable.resize(count);
  for (auto& v : fTable) v = stream.Get_uint16();
}

void dng_opcode_MapTable::ProcessArea(dng_negative&, dng_pixel_buffer& buffer, const dng_rect&) {
  // Values past the table's end use its last entry: with 256 entries, a 16-bit sample of 1000
  // reads table[255].
  const uint32 last = uint32(fTable.size()) - 1;
  const uint16* table = fTable.data();
  switch (buffer.fPixelType) {
    case ttShort:
      ForEachSample<uint16>(buffer, [&](uint16& v, int32, int32, uint32) { v = table[std::min<uint32>(v, last)]; });
      break;
    case ttByte:
      ForEachSample<uint8>(buffer, [&](uint8& v, int32, int32, uint32) {
        // Entries above 255 are pinned so they fit a byte.
        v = uint8(std::min<uint32>(table[std::min<uint32>(v, last)], 255));
      });
      break;
    default:
      // Float samples index the table by their 16-bit code.
      ForEachSample<real32>(buffer, [&](real32& v, int32, int32, uint32) {
        // The sample is scaled to the 0..65535 code range and pinned by PinnedCode before it is
        // used as an index.
        const uint32 code = PinnedCode(v * 65535.0f, 65535.0f);
        // The entry is scaled back to the 0..1 range.
        v = real32(table[std::min(code, last)]) * (1.0f / 65535.0f);
      });
      break;
  }
}

void dng_opcode_MapTable::PutParameters(dng_stream& stream) const {
  PutAreaSpec(stream, dng_area_spec::kDataSize + 4 + uint32(fTable.size()) * 2);
  stream.Put_uint32(uint32(fTable.size()));
  for (uint16 v : fTable) stream.Put_uint16(v);
}

dng_opcode_MapPolynomial::dng_opcode_MapPolynomial(const dng_area_spec& spec, uint32 degree,
                                                   const real64* coefficients)
    : dng_area_spec_opcode(dngOpcode_MapPolynomial, dngVersion_1_3_0_0, kFlag_None, spec), fDegree(degree) {
  if (degree > kMaxDegree) ThrowProgramError("polynomial degree");
  // coefficients must hold degree + 1 values.
  for (uint32 i = 0; i <= degree; ++i) fCoefficient[i] = coefficients[i];
}

dng_opcode_MapPolynomial::dng_opcode_MapPolynomial(dng_stream& stream)
    : dng_area_spec_opcode(dngOpcode_MapPolynomial, stream) {
  fDegree = stream.Get_uint32();
  if (fDegree > kMaxDegree) ThrowBadFormat("polynomial degree");
  // 8 bytes per coefficient; degree 2 needs kDataSize + 4 + 24.
  if (fParamBytes != dng_area_spec::kDataSize + 4 + (fDegree + 1) * 8) ThrowBadFormat("polynomial byte count");
  for (uint32 i = 0; i <= fDegree; ++i) {
    fCoefficient[i] = stream.Get_real64();
    if (!std::isfinite(fCoefficient[i])) ThrowBadFormat("polynomial coefficient");
  }
}

bool dng_opcode_MapPolynomial::IsNOP() const {
  // Only the identity y = x counts; degree 0 is never treated as a no-op.
  if (fDegree == 0 || fCoefficient[0] != 0.0 || fCoefficient[1] != 1.0) return false;
  for (uint32 i = 2; i <= fDegree; ++i)
    if (fCoefficient[i] != 0.0) return false;
  return true;
}

// Evaluated in single precision, as the reference does on its float buffers.
real32 dng_opcode_MapPolynomial::Evaluate(real32 x) const {
  // Horner's rule from the highest coefficient: for degree 2 this gives y = (c2 x + c1) x + c0.
  real32 y = real32(fCoefficient[fDegree]);
  for (uint32 i = fDegree; i-- > 0;) y = y * x + real32(fCoefficient[i]);
  return y;
}

void dng_opcode_MapPolynomial::Prepare(dng_negative&, const dng_image& image) {
  // Float images leave the table empty, and ProcessArea's float path never reads it.
  fTable.clear();
  const uint32 type = image.PixelType();
  if (type != ttShort && type != ttByte) return;
  const uint32 range = type == ttByte ? 255 : 65535;
  fTable.resize(range + 1);
  const real32 toUnit = real32(1.0 / range);
  for (uint32 v = 0; v <= range; ++v) {
    // Coefficients past the single range make infinities, and their sums NaN (code 0).
    fTable[v] = uint16(PinnedCode(Evaluate(real32(v) * toUnit) * real32(range), real32(range)));
  }
}

void dng_opcode_MapPolynomial::ProcessArea(dng_negative&, dng_pixel_buffer& buffer, const dng_rect&) {
  const uint16* table = fTable.data();
  switch (buffer.fPixelType) {
    case ttShort:
      // The table has 65536 entries for 16-bit images and 256 for byte images, so any sample
      // indexes it. This relies on Prepare having seen the same pixel type the buffer has.
      ForEachSample<uint16>(buffer, [&](uint16& v, int32, int32, uint32) { v = table[v]; });
      break;
    case ttByte:
      ForEachSample<uint8>(buffer, [&](uint8& v, int32, int32, uint32) { v = uint8(table[v]); });
      break;
    default:
      ForEachSample<real32>(buffer, [&](real32& v, int32, int32, uint32) { v = Evaluate(v); });
      break;
  }
}

void dng_opcode_MapPolynomial::PutParameters(dng_stream& stream) const {
  // Same layout that the stream constructor checks.
  PutAreaSpec(stream, dng_area_spec::kDataSize + 4 + (fDegree + 1) * 8);
  stream.Put_uint32(fDegree);
  for (uint32 i = 0; i <= fDegree; ++i) stream.Put_real64(fCoefficient[i]);
}
