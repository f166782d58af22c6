#pragma once
// An opcode list (OpcodeList1, 2 or 3): parsed from its big-endian bytes, applied in order.
#include <vector>

#include "sdk/base/dng_auto_ptr.h"
#include "sdk/stage/dng_opcode.h"

class dng_opcode_list {
 public:
  explicit dng_opcode_list(uint32 stage = 0) : fStage(stage) {}
  ~dng_opcode_list();
  dng_opcode_list(const dng_opcode_list&) = delete;
  dng_opcode_list& operator=(const dng_opcode_list&) = delete;

  uint32 Stage() const { return fStage; }
  uint32 Count() const { return uint32(fList.size()); }
  bool IsEmpty() const { return fList.empty(); }
  bool NotEmpty() const { return !IsEmpty(); }
  dng_opcode& Entry(uint32 index) { return *fList.at(index); }
  const dng_opcode& Entry(uint32 index) const { return *fList.at(index); }

  // The newest DNG version any opcode needs (0 when empty); only required ones count
  // when includeOptional is false.
  uint32 MinVersion(bool includeOptional) const;
  // True when every opcode is optional.
  bool AllOptional() const;

  void Clear();
  void Swap(dng_opcode_list& other);
  // Takes ownership.
  void Append(AutoPtr<dng_opcode>& opcode);

  // Reads byteCount bytes at streamOffset: count, then the opcodes. The list's bytes are
  // big-endian whatever the file's order. Throws the bad-format error on damaged lists.
  void Parse(dng_host& host, dng_stream& stream, uint32 byteCount, uint64 streamOffset);

  // Applies every opcode in order to the image (which an opcode may replace).
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image);

  // The whole list in its file layout (nothing when empty).
  void PutData(dng_stream& stream) const;

 private:
  uint32 fStage;
  std::vector<dng_opcode*> fList;
};
