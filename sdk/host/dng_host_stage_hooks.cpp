// Placeholders until the opcodes and the resampler exist; the stage layer replaces this file.
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"

dng_opcode* dng_host::Make_dng_opcode(uint32, dng_stream&) { ThrowNotYetImplemented("Make_dng_opcode"); }

void dng_host::ApplyOpcodeList(dng_opcode_list&, dng_negative&, AutoPtr<dng_image>&) {
  ThrowNotYetImplemented("ApplyOpcodeList");
}

void dng_host::ResampleImage(const dng_image&, dng_image&, const dng_rect&, const dng_rect&,
                             const dng_resample_function&) {
  ThrowNotYetImplemented("ResampleImage");
}
