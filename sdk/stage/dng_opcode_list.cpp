/*
 * Keeps an ordered list of opcodes that the list owns, all stamped with one stage number. Parse
 * copies the list's bytes into memory and checks the opcode count. It then gives each opcode to
 * the host's factory as a stream bounded to that opcode's header and parameters. Apply runs the
 * opcodes in list order, and PutData writes them back in the same big-endian layout. Parse clears
 * the list first and clears it again on any failure, so a damaged list is left empty rather than
 * partly filled.
 */
#include "sdk/stage/dng_opcode_list.h"

#include <algorithm>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"

namespace {
// Header of each opcode after its ID: version, flags, parameter byte count.
constexpr uint32 kOpcodeHeader = 12;
}  // namespace

dng_opcode_list::~dng_opcode_list() { Clear(); }

// Takes the largest MinVersion over the opcodes that count; with no opcodes counted the result
// stays 0.
uint32 dng_opcode_list::MinVersion(bool includeOptional) const {
  uint32 v = 0;
  for (const dng_opcode* op : fList)
    if (includeOptional || !op->Optional()) v = std::max(v, op->MinVersion());
  return v;
}

// An empty list counts as all optional, because all_of over an empty range is true.
bool dng_opcode_list::AllOptional() const {
  return std::all_of(fList.begin(), fList.end(), [](const dng_opcode* op) { return op->Optional(); });
}

void dng_opcode_list::Clear() {
  for (dng_opcode* op : fList) delete op;
  fList.clear();
}

// Only the list's own stage moves; each opcode keeps the stage it was given in Append.
void dng_opcode_list::Swap(dng_opcode_list& other) {
  fList.swap(other.fList);
  std::swap(fStage, other.fStage);
}

// A null pointer is ignored.
void dng_opcode_list::Append(AutoPtr<dng_opcode>& opcode) {
  if (!opcode) return;
  opcode->SetStage(fStage);
  // Reserving first means push_back cannot throw after Release, so the opcode is never left
  // without an owner.
  fList.reserve(fList.size() + 1);
  fList.push_back(opcode.Release());
}

void dng_opcode_list::Parse(dng_host& host, dng_stream& stream, uint32 byteCount, uint64 streamOffset) {
  Clear();
  // Fewer than 4 bytes cannot even hold the count.
  if (byteCount < 4) ThrowBadFormat("opcode list too short");
  stream.SetReadPosition(streamOffset);
  if (!stream.CanRead(byteCount)) ThrowBadFormat("opcode list past the end");
  std::vector<uint8> bytes(byteCount);
  stream.Get(bytes.data(), byteCount);

  dng_stream list(bytes.data(), byteCount);
  list.SetBigEndian(true);
  const uint32 count = list.Get_uint32();
  // Each opcode takes at least 16 bytes (4-byte ID plus the 12-byte header), so a 36-byte list
  // allows at most (36 - 4) / 16 = 2 opcodes; absurd counts fail before the loop.
  if (count > (byteCount - 4) / (4 + kOpcodeHeader)) ThrowBadFormat("opcode count");

  try {
    for (uint32 i = 0; i < count; ++i) {
      const uint32 id = list.Get_uint32();
      // start points just past the ID, at the header that the opcode's own stream begins with.
      const uint64 start = list.Position();
      if (!list.CanRead(kOpcodeHeader)) ThrowBadFormat("opcode header past the end");
      // Skips version and flags to reach the parameter byte count.
      list.Skip(8);
      const uint32 size = list.Get_uint32();
      if (!list.CanRead(size)) ThrowBadFormat("opcode parameters past the end");

      // Each opcode reads from a view of exactly its own bytes.
      dng_stream one(bytes.data() + start, kOpcodeHeader + uint64(size));
      one.SetBigEndian(true);
      AutoPtr<dng_opcode> op(host.Make_dng_opcode(id, one));
      // The constructor must read exactly its header and parameters; with size 20 it must stop at
      // position 32.
      if (one.Position() != kOpcodeHeader + uint64(size)) ThrowBadFormat("opcode parameter size");
      Append(op);
      // Moves to the next ID by the declared size, whatever the constructor read.
      list.SetReadPosition(start + kOpcodeHeader + size);
    }
  } catch (const dng_exception& e) {
    Clear();
    // Running off the end of an opcode's own bounded stream becomes a bad-format error; other
    // errors are rethrown unchanged.
    if (e.ErrorCode() == dng_error_end_of_file) ThrowBadFormat("opcode parameters truncated");
    throw;
  }
}

// The image is passed by reference, so an opcode that replaces it hands the replacement to every
// later opcode; an opcode whose AboutToApply returns false is skipped.
void dng_opcode_list::Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) {
  for (dng_opcode* op : fList) {
    if (op->AboutToApply(host, negative)) op->Apply(host, negative, image);
  }
}

// An empty list writes no bytes at all, not even a zero count.
void dng_opcode_list::PutData(dng_stream& stream) const {
  if (fList.empty()) return;
  // The caller's byte order is saved and restored, so only the list itself is written big-endian.
  const bool big = stream.BigEndian();
  stream.SetBigEndian(true);
  stream.Put_uint32(uint32(fList.size()));
  for (const dng_opcode* op : fList) op->PutData(stream);
  stream.SetBigEndian(big);
}
