/*
 * Helpers that turn one TIFF tag's value into strings, fingerprints, real values or a packed
 * version, reading from a stream already placed at the tag's data. Each returns false when the tag
 * type or count does not fit. A failed type check reads nothing.
 */
#include "sdk/tiff/dng_tag_parse.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sdk/base/dng_stream.h"
#include "sdk/tiff/dng_tag_types.h"

namespace {
std::string ReadBytes(dng_stream& stream, uint32 count) {
  // Reads at most kMaxTagStringLength bytes, so a longer tag leaves the stream short of the tag's
  // end.
  const uint32 n = std::min(count, kMaxTagStringLength);
  std::string bytes(n, '\0');
  if (n) stream.Get(bytes.data(), n);
  return bytes;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool ParseStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s) {
  if (!IsTextType(tagType)) return false;
  std::string bytes = ReadBytes(stream, tagCount);
  const size_t zero = bytes.find('\0');
  // The text is cut at the first NUL, so "abc\0xyz" gives "abc".
  if (zero != std::string::npos) bytes.resize(zero);
  s.Set(bytes);
  return true;
}

bool ParseDualStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s1, dng_string& s2) {
  if (!IsTextType(tagType)) return false;
  std::string bytes = ReadBytes(stream, tagCount);
  const size_t zero = bytes.find('\0');
  // Without a NUL, the whole text goes to the first string and the second is cleared.
  if (zero == std::string::npos) {
    s1.Set(bytes);
    s2.Clear();
    return true;
  }
  // "abc\0def\0" gives "abc" and "def". A trailing NUL leaves the second string empty.
  std::string second = bytes.substr(zero + 1);
  const size_t zero2 = second.find('\0');
  if (zero2 != std::string::npos) second.resize(zero2);
  bytes.resize(zero);
  s1.Set(bytes);
  s2.Set(second);
  return true;
}

bool ParseEncodedStringTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_string& s) {
  if (!IsTextType(tagType)) return false;
  // The first 8 bytes name the character code. A shorter tag gives an empty string and still
  // counts as parsed.
  if (tagCount < 8) {
    s.Clear();
    return true;
  }
  char code[8];
  stream.Get(code, 8);
  std::string bytes = ReadBytes(stream, tagCount - 8);
  if (std::memcmp(code, "UNICODE\0", 8) == 0) {
    // UCS-2 in the file's byte order; keep the ASCII range, the rest becomes '?'.
    std::string text;
    const bool big = stream.BigEndian();
    // An odd trailing byte is ignored, and the text ends at the first zero character.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const uint16 c = big ? uint16((uint8(bytes[i]) << 8) | uint8(bytes[i + 1]))
                           : uint16((uint8(bytes[i + 1]) << 8) | uint8(bytes[i]));
      if (c == 0) break;
      text.push_back(c < 0x80 ? char(c) : '?');
    }
    bytes = text;
  } else {
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
  }
  while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
  s.Set(bytes);
  return true;
}

bool ParseFingerprintTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_fingerprint& f) {
  // Exactly 16 bytes.
  if (!CheckTagType(tagType, ttByte, ttUndefined) || tagCount != 16) return false;
  stream.Get(f.data, 16);
  return true;
}

bool ParseHexFingerprintTag(dng_stream& stream, uint32 tagType, uint32 tagCount, dng_fingerprint& f) {
  // Cleared first, so any false return leaves an empty fingerprint.
  f.Clear();
  if (!IsTextType(tagType) || tagCount < 32) return false;
  char hex[32];
  stream.Get(hex, 32);
  uint8 bytes[16];
  for (int i = 0; i < 16; i++) {
    const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // Each pair makes one byte, in either case: "0a" or "0A" gives 10.
    bytes[i] = uint8(hi * 16 + lo);
  }
  std::memcpy(f.data, bytes, 16);
  return true;
}

bool ParseRealValues(dng_stream& stream, uint32 tagType, uint32 tagCount, uint32 maxCount, std::vector<real64>& out) {
  out.clear();
  if (!IsNumericType(tagType)) return false;
  // Values beyond maxCount are not read.
  const uint32 n = std::min(tagCount, maxCount);
  out.reserve(n);
  for (uint32 i = 0; i < n; i++) out.push_back(stream.TagValue_real64(tagType));
  return true;
}

uint32 ParseVersionBytes(dng_stream& stream, uint32 tagCount) {
  uint32 v = 0;
  // Packs up to four bytes with the first byte highest, and missing bytes become zero: bytes 1, 4,
  // 0, 0 give 0x01040000.
  for (uint32 i = 0; i < 4; i++) v = (v << 8) | (i < tagCount ? stream.Get_uint8() : 0);
  return v;
}
