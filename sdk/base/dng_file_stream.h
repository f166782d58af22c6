#pragma once
// A buffered stream on a file, for reading or (output = true) writing, 64-bit positions.
#include <string>

#include "sdk/base/dng_stream.h"

class dng_file_stream : public dng_stream {
 public:
  // Opens the file; output streams create or truncate it. Throws the open-file error.
  explicit dng_file_stream(const char* filename, bool output = false, uint32 bufferSize = kDefaultBufferSize);
  // Reads or writes through a descriptor that is already open; the caller keeps it and closes it.
  dng_file_stream(int descriptor, bool output, uint32 bufferSize);
  ~dng_file_stream() override;

 protected:
  uint64 DoGetLength() override;
  void DoRead(void* data, uint64 count, uint64 offset) override;
  void DoSetLength(uint64 length) override;
  void DoWrite(const void* data, uint64 count, uint64 offset) override;

 private:
  int fFile = -1;
  bool fOutput;
  bool fOwnsFile = true;
};
