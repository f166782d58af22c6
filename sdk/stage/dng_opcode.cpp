/*
 * Holds the header that every opcode shares and the rules for skipping it. A stream-built opcode
 * reads its minimum version and flags after the caller has read the ID. PutData writes the same
 * three fields before the subclass's parameters. AboutToApply returns false for preview-skipped
 * and no-op opcodes before the fit check, and dng_opcode_Unknown keeps its parameter bytes so they
 * can be written back unchanged.
 */
#include "sdk/stage/dng_opcode.h"

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/negative/dng_negative.h"

dng_opcode::dng_opcode(uint32 opcodeID, uint32 minVersion, uint32 flags)
    : fOpcodeID(opcodeID), fMinVersion(minVersion), fFlags(flags), fWasReadFromStream(false) {}

dng_opcode::dng_opcode(uint32 opcodeID, dng_stream& stream)
    : fOpcodeID(opcodeID), fMinVersion(stream.Get_uint32()), fFlags(stream.Get_uint32()), fWasReadFromStream(true) {}

bool dng_opcode::AboutToApply(dng_host&, dng_negative& negative) {
  if (SkipIfPreview() && negative.IsPreview()) return false;
  if (IsNOP()) return false;
  if (!IsValidForNegative(negative)) ThrowBadFormat("opcode does not fit the image");
  return true;
}

void dng_opcode::PutData(dng_stream& stream) const {
  stream.Put_uint32(fOpcodeID);
  stream.Put_uint32(fMinVersion);
  stream.Put_uint32(fFlags);
  PutParameters(stream);
}

dng_opcode_Unknown::dng_opcode_Unknown(uint32 opcodeID, dng_stream& stream) : dng_opcode(opcodeID, stream) {
  fDataSize = stream.Get_uint32();
  // The byte count is checked against the stream before the buffer is allocated.
  if (!stream.CanRead(fDataSize)) ThrowBadFormat("opcode parameters past the end");
  if (fDataSize) {
    fData.Reset(fDataSize);
    stream.Get(fData.Get(), fDataSize);
  }
}

bool dng_opcode_Unknown::AboutToApply(dng_host&, dng_negative&) {
  if (Optional()) return false;
  ThrowBadFormat("unknown required opcode");
}

void dng_opcode_Unknown::Apply(dng_host&, dng_negative&, AutoPtr<dng_image>&) {
  if (!Optional()) ThrowBadFormat("unknown required opcode");
}

void dng_opcode_Unknown::PutParameters(dng_stream& stream) const {
  stream.Put_uint32(fDataSize);
  if (fDataSize) stream.Put(fData.Get(), fDataSize);
}
