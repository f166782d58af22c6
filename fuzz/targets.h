#pragma once
// The bodies of the libFuzzer targets, one function per reader of outside input. The fuzzer
// executables (fuzz_NAME, from targets/NAME.cpp) call them; the normal tests replay the kept
// seeds and crashing inputs through the same functions. Each returns 0 on any input; anything
// else (a crash, a sanitizer report, an exception that is not the reader's own error) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavfuzz {

int Run_dng_read(const uint8_t* data, size_t size);
int Run_ljpeg_decoder(const uint8_t* data, size_t size);
int Run_render(const uint8_t* data, size_t size);
int Run_opcode_list(const uint8_t* data, size_t size);
int Run_jpeg_exif(const uint8_t* data, size_t size);
int Run_metadata_query(const uint8_t* data, size_t size);
int Run_icc_profile(const uint8_t* data, size_t size);
int Run_mono(const uint8_t* data, size_t size);
int Run_deflate_tile(const uint8_t* data, size_t size);
int Run_bit_unpack(const uint8_t* data, size_t size);
int Run_float_expand(const uint8_t* data, size_t size);
int Run_tiff_predictor(const uint8_t* data, size_t size);
int Run_lossy_jpeg(const uint8_t* data, size_t size);
int Run_strip_read(const uint8_t* data, size_t size);
int Run_tiff_decode(const uint8_t* data, size_t size);
int Run_decode_gate(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};
const std::vector<Target>& Targets();

// Writes the input to a file of this process in memory-backed temporary space and returns its
// path (the readers that take a path get one; the same file is rewritten for every input).
std::string InputFile(const uint8_t* data, size_t size, const char* extension);

// The codec targets take their shape (size, depth, mode) from the input's first bytes and decode
// the rest. Reads past the end give zeros, so every input has a shape.
class InputHeader {
 public:
  InputHeader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
  uint8_t Byte() { return fUsed < fSize ? fData[fUsed++] : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return uint16_t(lo | Byte() << 8);
  }
  const uint8_t* Rest() const { return fData + fUsed; }
  size_t RestSize() const { return fSize - fUsed; }

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fUsed = 0;
};

// A target's own check of a codec's result (a round trip, a plain reference): throws
// std::logic_error, which libFuzzer reports as a crash and the replay tests as a failure.
void Expect(bool ok, const char* what);

// Installs a message-box recorder for the life of the process, so that no reader can block.
void SilenceMessageBoxes();

}  // namespace tavfuzz
