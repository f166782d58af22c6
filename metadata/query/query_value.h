#pragma once
// One value found by a metadata query: a TIFF field (type, count, bytes in the block's byte
// order) or an XMP text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tav::meta {

struct QueryValue {
  enum class Kind { Empty, Tiff, Text };
  Kind kind = Kind::Empty;
  uint16_t type = 0;
  uint32_t count = 0;
  bool bigEndian = false;
  std::vector<uint8_t> bytes;
  std::string text;

  bool Empty() const { return kind == Kind::Empty; }
  void Clear() { *this = QueryValue{}; }
};

// The value as one line of text: texts without trailing blanks, numbers in decimal separated by
// blanks, rationals as n/d, undefined bytes as text when printable and else as their count.
std::string QueryValueText(const QueryValue& value);

// The first value of an unsigned integer field (BYTE, SHORT, LONG), else nothing.
std::optional<uint32_t> FirstUnsigned(const QueryValue& value);

}  // namespace tav::meta
