// The host's opcode factory and list application.
#include "sdk/host/dng_host.h"
#include "sdk/stage/dng_opcode.h"
#include "sdk/stage/dng_opcode_list.h"

// Every opcode ID goes to the standard factory, which receives the same stream.
dng_opcode* dng_host::Make_dng_opcode(uint32 opcodeID, dng_stream& stream) {
  return Make_dng_standard_opcode(opcodeID, stream);
}

// The list applies itself with this host, and it receives the image holder by reference.
void dng_host::ApplyOpcodeList(dng_opcode_list& list, dng_negative& negative, AutoPtr<dng_image>& image) {
  list.Apply(*this, negative, image);
}
