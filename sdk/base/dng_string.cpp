/*
 * Keeps text as UTF-8 bytes in one std::string and works on it with ASCII-only case folding,
 * comparison, trimming and filtering; bytes above 0x7F are never changed by case operations.
 */
#include "sdk/base/dng_string.h"

#include <algorithm>
#include <cstring>

namespace {
char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualRange(const char* a, const char* b, size_t n, bool caseSensitive) {
  for (size_t i = 0; i < n; ++i) {
    if (caseSensitive ? a[i] != b[i] : Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}
}  // namespace

// Each byte is one Latin-1 code point; bytes of 0x80 and above become two UTF-8 bytes, e.g. 0xE9
// gives 0xC3 0xA9. A null pointer leaves the text empty.
void dng_string::Set_Latin1(const char* s) {
  fText.clear();
  if (!s) return;
  for (; *s; ++s) {
    const uint8 c = uint8(*s);
    if (c < 0x80) {
      fText.push_back(char(c));
    } else {
      fText.push_back(char(0xC0 | (c >> 6)));
      fText.push_back(char(0x80 | (c & 0x3F)));
    }
  }
}

// A null pattern matches only empty text, while StartsWith, EndsWith and Contains accept a null or
// empty pattern always.
bool dng_string::Matches(const char* s, bool caseSensitive) const {
  if (!s) return fText.empty();
  const size_t n = std::strlen(s);
  return n == fText.size() && EqualRange(fText.data(), s, n, caseSensitive);
}

bool dng_string::StartsWith(const char* s, bool caseSensitive) const {
  if (!s) return true;
  const size_t n = std::strlen(s);
  return n <= fText.size() && EqualRange(fText.data(), s, n, caseSensitive);
}

bool dng_string::EndsWith(const char* s, bool caseSensitive) const {
  if (!s) return true;
  const size_t n = std::strlen(s);
  return n <= fText.size() && EqualRange(fText.data() + fText.size() - n, s, n, caseSensitive);
}

bool dng_string::Contains(const char* s, bool caseSensitive) const {
  if (!s) return true;
  const size_t n = std::strlen(s);
  if (n > fText.size()) return false;
  // Tries every start where the pattern still fits, so the cost is the text size times the pattern
  // length.
  for (size_t i = 0; i + n <= fText.size(); ++i)
    if (EqualRange(fText.data() + i, s, n, caseSensitive)) return true;
  return false;
}

void dng_string::TrimLeadingBlanks() {
  size_t i = 0;
  while (i < fText.size() && fText[i] == ' ') ++i;
  fText.erase(0, i);
}

void dng_string::TrimTrailingBlanks() {
  while (!fText.empty() && fText.back() == ' ') fText.pop_back();
}

void dng_string::TrimLeading(const char* s, bool caseSensitive) {
  if (s && *s && StartsWith(s, caseSensitive)) fText.erase(0, std::strlen(s));
}

// Example: "café" is 5 bytes; Truncate(4) finds fText[4] is a continuation byte, backs up to 3 and
// keeps "caf".
void dng_string::Truncate(uint32 maxBytes) {
  if (fText.size() <= maxBytes) return;
  size_t n = maxBytes;
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && (uint8(fText[n]) & 0xC0) == 0x80) --n;
  fText.resize(n);
}

void dng_string::SetUppercase() {
  for (char& c : fText)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

void dng_string::SetLowercase() {
  for (char& c : fText)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

void dng_string::StripLowASCII() {
  fText.erase(std::remove_if(fText.begin(), fText.end(), [](char c) { return uint8(c) < 0x20 || c == 0x7F; }),
              fText.end());
}

// Example: "1/2, 3" becomes "1,2,3": '/' gives one comma and ", " together give one more. A
// leading or trailing separator also leaves a comma.
void dng_string::NormalizeAsCommaSeparatedNumbers() {
  std::string out;
  out.reserve(fText.size());
  bool inRun = false;
  for (char c : fText) {
    const bool keep = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
    if (keep) {
      out.push_back(c);
      inRun = false;
    } else if (!inRun) {
      out.push_back(',');
      inRun = true;
    }
  }
  fText.swap(out);
}
