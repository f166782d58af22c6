/*
 * Reads four lens-distortion coefficients from a negative's XMP metadata in two forms: a
 * normalised list of comma-separated integer numerator and denominator pairs, and quoted key
 * values found in the raw packet bytes. Each reader clears the output, fetches the XMP property or
 * raw buffer, and hands it to its parser. The parsers convert text through ParseInteger and
 * ParseNumber, which throw the bad-format error on any text that is not wholly one number. Every
 * parser and reader returns true only when the fourth coefficient is non-zero.
 */
#include "dng/shared/lens_distortion.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/tiff/dng_metadata.h"
#include "sdk/tiff/dng_xmp.h"

const char* const kXmpNamespaceAux = "http://ns.adobe.com/exif/1.0/aux/";

namespace {

int64_t ParseInteger(std::string_view text) {
  int64_t v = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // Empty text, a lone '+' and trailing characters such as "12a" all throw; the '+' is skipped
  // above because std::from_chars does not accept it.
  if (text.empty() || ec != std::errc() || ptr != last) ThrowBadFormat("lens distortion value is not an integer");
  return v;
}

double ParseNumber(std::string_view text) {
  double v = 0.0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (!text.empty() && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (text.empty() || ec != std::errc() || ptr != last) ThrowBadFormat("lens distortion value is not a number");
  return v;
}

// Position of needle in [from, end) of the haystack, or npos.
size_t Find(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  return hay.find(needle, from);
}

}  // namespace

bool ParseSonyLensDistort(const std::string& normalized, float coefficients[4]) {
  for (int i = 0; i < 4; ++i) coefficients[i] = 0.0f;
  std::vector<std::string_view> texts;
  std::string_view all(normalized);
  size_t start = 0;
  // Using <= lets the piece after the last comma be taken; empty input yields no pieces, all zeros
  // and false.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string_view::npos) comma = all.size();
    std::string_view t = all.substr(start, comma - start);
    if (!t.empty()) texts.push_back(t);  // the normaliser may leave a leading or trailing comma
    start = comma + 1;
  }
  // Coefficient m is piece 2m over piece 2m+1, divided in double; "3,2,5" gives 1.5 and 5, leaving
  // the last two at 0.
  for (size_t m = 0; m < 4 && 2 * m < texts.size(); ++m) {
    const int64_t num = ParseInteger(texts[2 * m]);
    const int64_t den = 2 * m + 1 < texts.size() ? ParseInteger(texts[2 * m + 1]) : 1;
    if (den == 0) ThrowBadFormat("lens distortion denominator is zero");
    coefficients[m] = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
  }
  return coefficients[3] != 0.0f;
}

bool ParseFujiLensDistort(const char* packet, size_t size, float coefficients[4]) {
  for (int i = 0; i < 4; ++i) coefficients[i] = 0.0f;
  if (!packet || size == 0) return false;
  const std::string_view hay(packet, size);
  static const char* const kKeys[4] = {"ScaleFactor", "RadialDistortParam1", "RadialDistortParam2", "RadialDistortParam3"};
  for (int i = 0; i < 4; ++i) {
    const size_t key = Find(hay, kKeys[i], 0);
    if (key == std::string_view::npos) continue;
    // The `="` is searched anywhere after the key, not only directly after it, so it may belong to
    // later text.
    const size_t eq = Find(hay, "=\"", key + std::strlen(kKeys[i]));
    if (eq == std::string_view::npos) continue;
    const size_t valueStart = eq + 2;
    const size_t close = Find(hay, "\"", valueStart);
    if (close == std::string_view::npos) continue;  // damaged packet: no closing quote
    coefficients[i] = static_cast<float>(ParseNumber(hay.substr(valueStart, close - valueStart)));
  }
  return coefficients[3] != 0.0f;
}

bool ReadSonyLensDistort(const dng_metadata& metadata, float coefficients[4]) {
  for (int i = 0; i < 4; ++i) coefficients[i] = 0.0f;
  const dng_xmp* xmp = metadata.GetXMP();
  dng_string text;
  if (!xmp || !xmp->GetString(kXmpNamespaceAux, "LensDistortInfo", text) || text.IsEmpty()) return false;
  text.NormalizeAsCommaSeparatedNumbers();
  // A null text is passed as empty, which yields no pieces and false.
  return ParseSonyLensDistort(text.Get() ? text.Get() : "", coefficients);
}

bool ReadFujiRFLensDistort(const dng_metadata& metadata, float coefficients[4]) {
  for (int i = 0; i < 4; ++i) coefficients[i] = 0.0f;
  const dng_xmp* xmp = metadata.GetXMP();
  const std::vector<char>* raw = xmp ? xmp->GetRawBuffer() : nullptr;
  if (!raw || raw->empty()) return false;
  return ParseFujiLensDistort(raw->data(), raw->size(), coefficients);
}
