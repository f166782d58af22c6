#pragma once
// UTF-8 text with the SDK's operations.
#include <string>

#include "sdk/base/dng_types.h"

class dng_string {
 public:
  dng_string() = default;
  explicit dng_string(const char* s) { Set(s); }

  void Clear() { fText.clear(); }
  void Set(const char* s) { fText = s ? s : ""; }
  void Set(const std::string& s) { fText = s; }
  // Latin-1 and ASCII text becomes UTF-8; bytes above 0x7F are taken as Latin-1.
  void Set_ASCII(const char* s) { Set(s); }
  void Set_Latin1(const char* s);
  void Set_UTF8(const char* s) { Set(s); }
  const char* Get() const { return fText.c_str(); }
  const std::string& Text() const { return fText; }
  uint32 Length() const { return uint32(fText.size()); }
  bool IsEmpty() const { return fText.empty(); }
  bool NotEmpty() const { return !IsEmpty(); }

  bool operator==(const dng_string& s) const { return fText == s.fText; }
  bool operator!=(const dng_string& s) const { return fText != s.fText; }

  // Whole-text comparison, ASCII case folded unless caseSensitive.
  bool Matches(const char* s, bool caseSensitive = false) const;
  bool StartsWith(const char* s, bool caseSensitive = false) const;
  bool EndsWith(const char* s, bool caseSensitive = false) const;
  bool Contains(const char* s, bool caseSensitive = false) const;

  void TrimLeadingBlanks();
  void TrimTrailingBlanks();
  void TrimLeading(const char* s, bool caseSensitive = false);
  void Truncate(uint32 maxBytes);
  void SetUppercase();
  void SetLowercase();
  // Removes control characters below 0x20 and 0x7F.
  void StripLowASCII();

  // Keeps 0-9 . + - e E and turns every other run of characters into one comma.
  void NormalizeAsCommaSeparatedNumbers();

 private:
  std::string fText;
};
