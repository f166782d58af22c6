#pragma once
// What the JPEG XR decoding helper (tavrolin-jxrdecode) and the program agree on. The helper
// reads the file on its standard input and writes one picture to its standard output: a
// 16-byte header, then the rows top to bottom, tightly packed. It writes nothing at all when it
// fails and says why by its exit code. No libjxr here: the codec stays inside the helper.
#include <cstdint>
#include <cstring>

namespace tav::jxr {

// The helper's file name; the program starts it from its own executable's folder only.
inline constexpr const char* kHelperName = "tavrolin-jxrdecode";

// Largest buffer the decoder may ask for: a 16-bit-per-channel picture of well over 100
// megapixels fits, a header asking for gigabytes of 128-bit pixels does not.
inline constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 30;

inline constexpr char kMagic[4] = {'T', 'J', 'X', 'R'};
enum PixelFormat : uint32_t { kRGB888 = 1, kRGBA8888 = 2 };

// Native byte order: both ends run on the same machine.
struct Header {
  char magic[4];
  uint32_t width;
  uint32_t height;
  uint32_t format;
};
static_assert(sizeof(Header) == 16);

inline uint32_t BytesPerPixel(uint32_t format) { return format == kRGB888 ? 3 : format == kRGBA8888 ? 4 : 0; }

inline bool HeaderIsValid(const Header& h) {
  return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.width > 0 && h.height > 0 &&
         h.width <= INT32_MAX && h.height <= INT32_MAX && BytesPerPixel(h.format) != 0;
}

// Exit codes of a refusal (0 is a picture written whole).
enum Exit : int {
  kExitUsage = 2,
  kExitNotRegular = 3,
  kExitCodec = 4,
  kExitNotJxr = 5,
  kExitBadHeader = 6,
  kExitBadSize = 7,
  kExitUnknownFormat = 8,
  kExitNoConversion = 9,
  kExitTooLarge = 10,
  kExitNoMemory = 11,
  kExitBadData = 12,
  kExitWrite = 13,
};

// The reason for an exit code, or nullptr for a code the helper never gives.
inline const char* ExitText(int code) {
  switch (code) {
    case kExitUsage: return "the JPEG XR decoder was started wrongly";
    case kExitNotRegular: return "Not a regular file";
    case kExitCodec: return "JPEG XR codec unavailable";
    case kExitNotJxr: return "not a JPEG XR file";
    case kExitBadHeader: return "damaged JPEG XR header";
    case kExitBadSize: return "JPEG XR picture size out of range";
    case kExitUnknownFormat: return "unknown JPEG XR pixel format";
    case kExitNoConversion: return "JPEG XR pixel format cannot be converted";
    case kExitTooLarge: return "JPEG XR picture too large (over 1 GiB to decode)";
    case kExitNoMemory: return "out of memory for the JPEG XR picture";
    case kExitBadData: return "damaged JPEG XR picture data";
    case kExitWrite: return "the JPEG XR decoder could not hand the picture over";
    default: return nullptr;
  }
}

}  // namespace tav::jxr
