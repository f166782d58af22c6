/*
 * Turns a QueryValue into one line of text, and reads the first unsigned integer of a TIFF field.
 * Both decode the value's bytes in the field's own byte order through Unsigned and Signed.
 * QueryValueText chooses a layout by the TIFF type code, and Text values pass through unchanged.
 */
#include "metadata/query/query_value.h"

#include <cstdio>
#include <cstring>

namespace tav::meta {

namespace {

// Long arrays (strip offsets, tables) are cut: the line is for reading, not for the data.
constexpr uint32_t kMaxShown = 32;

// For little-endian the bytes are read in reverse order, so {0x34, 0x12} with n = 2 gives 0x1234.
uint64_t Unsigned(const uint8_t* p, int n, bool be) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(p[be ? i : n - 1 - i]) << (8 * (n - 1 - i));
  return v;
}

// Sign-extends with an xor and a subtraction on the top bit: for n = 1 and byte 0xFF, u = 255 and
// sign = 128, so (255 ^ 128) - 128 = -1.
int64_t Signed(const uint8_t* p, int n, bool be) {
  const uint64_t u = Unsigned(p, n, be);
  const uint64_t sign = uint64_t(1) << (8 * n - 1);
  return static_cast<int64_t>((u ^ sign) - sign);
}

// Trailing zeros and blanks are dropped first. Any byte outside 32..126 before them sets ok to
// false and gives an empty result.
std::string Printable(const std::vector<uint8_t>& b, bool& ok) {
  size_t end = b.size();
  while (end > 0 && (b[end - 1] == 0 || b[end - 1] == ' ')) --end;
  std::string s;
  ok = true;
  for (size_t i = 0; i < end; ++i) {
    if (b[i] < 32 || b[i] > 126) {
      ok = false;
      return {};
    }
    s.push_back(static_cast<char>(b[i]));
  }
  return s;
}

std::string ByteCount(size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%zu bytes)", n);
  return buf;
}

}  // namespace

std::optional<uint32_t> FirstUnsigned(const QueryValue& v) {
  if (v.kind != QueryValue::Kind::Tiff) return std::nullopt;
  // Only BYTE (1), SHORT (3) and LONG (4) are read. Signed types, other types and a value shorter
  // than one element give nothing.
  const int size = v.type == 1 ? 1 : v.type == 3 ? 2 : v.type == 4 ? 4 : 0;
  if (size == 0 || v.bytes.size() < static_cast<size_t>(size)) return std::nullopt;
  return static_cast<uint32_t>(Unsigned(v.bytes.data(), size, v.bigEndian));
}

std::string QueryValueText(const QueryValue& v) {
  if (v.kind == QueryValue::Kind::Empty) return {};
  if (v.kind == QueryValue::Kind::Text) return v.text;
  const auto& b = v.bytes;
  if (v.type == 2) {  // ASCII: up to the first zero byte
    // memchr finds the first zero byte; without one, the whole buffer is the text. An empty buffer
    // skips memchr.
    const auto* z = b.empty() ? nullptr : static_cast<const uint8_t*>(std::memchr(b.data(), 0, b.size()));
    std::string s(b.begin(), z ? b.begin() + (z - b.data()) : b.end());
    // Cameras pad fixed-width texts with blanks.
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // An UNDEFINED (7) value shows as text only when it is printable, non-empty and at most 64
  // bytes, and otherwise as its byte count. A BYTE (1) value discards the text and falls through
  // to be printed as numbers.
  if (v.type == 7 || v.type == 1) {
    bool ok = false;
    std::string s = Printable(b, ok);
    if (v.type == 7 && ok && !s.empty() && b.size() <= 64) return s;
    if (v.type == 7) return ByteCount(b.size());
  }
  int size = 0;
  switch (v.type) {
    case 1: case 6: size = 1; break;
    case 3: case 8: size = 2; break;
    case 4: case 9: case 11: case 13: size = 4; break;
    case 5: case 10: case 12: size = 8; break;
    default: return ByteCount(b.size());
  }
  // Trailing bytes that do not fill a whole element are ignored: 10 bytes of SHORT give 5 numbers,
  // and 9 bytes give 4.
  const uint64_t n = b.size() / size;
  std::string out;
  char buf[64];
  for (uint64_t i = 0; i < n && i < kMaxShown; ++i) {
    const uint8_t* p = b.data() + i * size;
    switch (v.type) {
      case 1: case 3: case 4: case 13:
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(Unsigned(p, size, v.bigEndian)));
        break;
      case 6: case 8: case 9:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(Signed(p, size, v.bigEndian)));
        break;
      case 5:
        std::snprintf(buf, sizeof buf, "%llu/%llu", static_cast<unsigned long long>(Unsigned(p, 4, v.bigEndian)),
                      static_cast<unsigned long long>(Unsigned(p + 4, 4, v.bigEndian)));
        break;
      case 10:
        std::snprintf(buf, sizeof buf, "%lld/%lld", static_cast<long long>(Signed(p, 4, v.bigEndian)),
                      static_cast<long long>(Signed(p + 4, 4, v.bigEndian)));
        break;
      // FLOAT and DOUBLE bits are assembled in the value's byte order, then reinterpreted through
      // memcpy.
      case 11: {
        const auto u = static_cast<uint32_t>(Unsigned(p, 4, v.bigEndian));
        float f;
        std::memcpy(&f, &u, 4);
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
        break;
      }
      // Only type 12 (DOUBLE) reaches here, because types 5 and 10 are the other 8-byte types and
      // are handled above.
      default: {
        const uint64_t u = Unsigned(p, 8, v.bigEndian);
        double d;
        std::memcpy(&d, &u, 8);
        std::snprintf(buf, sizeof buf, "%g", d);
        break;
      }
    }
    if (i) out.push_back(' ');
    out += buf;
  }
  // 40 LONGs print 32 numbers followed by " ...".
  if (n > kMaxShown) out += " ...";
  return out;
}

}  // namespace tav::meta
