#pragma once
// The name of the library's output: "_M" and the counter, then "_" and the interpolation's
// abbreviation unless the camera has a monochrome sensor, inserted before the last four
// characters of the source path (the dot of a three-letter extension). Header-only so that
// tools can tell the name without linking the library.
#include <cstdint>
#include <string>

namespace sblm {

// Abbreviation of an interpolation code as the output name carries it; null for no interpolation.
inline const char* InterpolationAbbreviation(int code) {
  static const char* const kNames[] = {"VNG", "ACP", "ACP-D", "LMMSE", "BC"};
  return code >= 0 && code < 5 ? kNames[code] : nullptr;
}

// The place before the last four characters: a surrogate pair is one character, never split.
inline size_t BeforeLastFourCharacters(const std::u16string& s) {
  size_t at = s.size();
  for (int n = 0; n < 4 && at > 0; ++n) {
    --at;
    if (at > 0 && s[at] >= 0xDC00 && s[at] <= 0xDFFF && s[at - 1] >= 0xD800 && s[at - 1] <= 0xDBFF) --at;
  }
  return at;
}

inline std::u16string MonochromeOutputName(const std::u16string& source, const std::string& abbreviation,
                                           int32_t counter, bool monochromeSensor) {
  const size_t at = BeforeLastFourCharacters(source);
  std::u16string insert = u"_M";
  for (char c : std::to_string(counter)) insert += static_cast<char16_t>(c);
  if (!monochromeSensor) {
    insert += u'_';
    for (char c : abbreviation) insert += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  std::u16string name = source;
  name.insert(at, insert);
  return name;
}

}  // namespace sblm
