/*
 * Turns an opcode ID, and the stream standing after it, into an opcode object. The minimum version
 * is peeked and the position restored, so every constructor reads the full header itself. Opcodes
 * that need a newer reader, and IDs that are not listed, become dng_opcode_Unknown, which keeps
 * their bytes. The four row and column opcodes share one class, set by axis and operation.
 */
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/stage/dng_opcode.h"
#include "sdk/stage/dng_opcode_bad_pixels.h"
#include "sdk/stage/dng_opcode_gain_map.h"
#include "sdk/stage/dng_opcode_map.h"
#include "sdk/stage/dng_opcode_row_column.h"
#include "sdk/stage/dng_opcode_trim_bounds.h"
#include "sdk/stage/dng_opcode_vignette.h"
#include "sdk/stage/dng_opcode_warp.h"

dng_opcode* Make_dng_standard_opcode(uint32 opcodeID, dng_stream& stream) {
  // An opcode that needs a newer reader is kept, not interpreted.
  const uint64 start = stream.Position();
  const uint32 version = stream.Get_uint32();
  // Each constructor starts by reading the version field, so the stream must be back at the start.
  stream.SetReadPosition(start);
  // This check runs before the ID switch, so even a known ID with a newer version is kept as raw
  // bytes.
  if (version > dngVersion_Current) return new dng_opcode_Unknown(opcodeID, stream);

  using RC = dng_opcode_RowColumn;
  switch (opcodeID) {
    case dngOpcode_WarpRectilinear: return new dng_opcode_WarpRectilinear(stream);
    case dngOpcode_WarpFisheye: return new dng_opcode_WarpFisheye(stream);
    case dngOpcode_FixVignetteRadial: return new dng_opcode_FixVignetteRadial(stream);
    case dngOpcode_FixBadPixelsConstant: return new dng_opcode_FixBadPixelsConstant(stream);
    case dngOpcode_FixBadPixelsList: return new dng_opcode_FixBadPixelsList(stream);
    case dngOpcode_TrimBounds: return new dng_opcode_TrimBounds(stream);
    case dngOpcode_MapTable: return new dng_opcode_MapTable(stream);
    case dngOpcode_MapPolynomial: return new dng_opcode_MapPolynomial(stream);
    case dngOpcode_GainMap: return new dng_opcode_GainMap(stream);
    case dngOpcode_DeltaPerRow: return new RC(RC::Axis::kRow, RC::Op::kDelta, stream);
    case dngOpcode_DeltaPerColumn: return new RC(RC::Axis::kColumn, RC::Op::kDelta, stream);
    case dngOpcode_ScalePerRow: return new RC(RC::Axis::kRow, RC::Op::kScale, stream);
    case dngOpcode_ScalePerColumn: return new RC(RC::Axis::kColumn, RC::Op::kScale, stream);
    default: return new dng_opcode_Unknown(opcodeID, stream);
  }
}
