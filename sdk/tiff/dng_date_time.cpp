/*
 * Checks and parses fixed-position EXIF date text and "+HH:MM" zone offsets, and formats a date
 * and time with optional subseconds and zone as ISO 8601 text. Both Parse methods clear the object
 * first, so a failed parse leaves it invalid.
 */
#include "sdk/tiff/dng_date_time.h"

#include <cstdio>
#include <cstring>

bool dng_date_time::IsValid() const {
  // Range checks only: any month may have a day up to 31, and the second may be 60.
  return fYear >= 1 && fYear <= 9999 && fMonth >= 1 && fMonth <= 12 && fDay >= 1 && fDay <= 31 && fHour <= 23 &&
         fMinute <= 59 && fSecond <= 60;
}

namespace {
// Reads exactly n digits at s; false when any is not a digit.
bool Digits(const char* s, int n, uint32& out) {
  uint32 v = 0;
  for (int i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + uint32(s[i] - '0');
  }
  out = v;
  return true;
}
}  // namespace

bool dng_date_time::Parse(const char* s) {
  Clear();
  // 19 characters is the length of "YYYY:MM:DD HH:MM:SS", so every digit read below stays inside
  // the string.
  if (!s || std::strlen(s) < 19) return false;
  // The separators vary in the wild (':' or '-' in the date, ' ' or 'T' before the time).
  dng_date_time d;
  // Only the digit positions are checked. The characters at offsets 4, 7, 10, 13 and 16 are never
  // looked at, so any separator is accepted.
  if (!Digits(s, 4, d.fYear) || !Digits(s + 5, 2, d.fMonth) || !Digits(s + 8, 2, d.fDay) ||
      !Digits(s + 11, 2, d.fHour) || !Digits(s + 14, 2, d.fMinute) || !Digits(s + 17, 2, d.fSecond))
    return false;
  // Parsing into the local d keeps *this cleared when the fields are out of range.
  if (!d.IsValid()) return false;
  *this = d;
  return true;
}

void dng_time_zone::SetOffsetMinutes(int32 minutes) {
  fOffsetMinutes = minutes;
  // The offset is stored even when it is out of range, but it counts as valid only within ±900
  // minutes (±15 hours).
  fValid = minutes >= -15 * 60 && minutes <= 15 * 60;
}

bool dng_time_zone::Parse(const char* s) {
  Clear();
  // Six characters are the minimum for "+HH:MM". Anything after them is ignored.
  if (!s || std::strlen(s) < 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
  uint32 h = 0, m = 0;
  if (!Digits(s + 1, 2, h) || !Digits(s + 4, 2, m) || m > 59) return false;
  // For example, "-05:30" gives h = 5, m = 30 and minutes = 330, and the stored offset is -330.
  const int32 minutes = int32(h * 60 + m);
  SetOffsetMinutes(s[0] == '-' ? -minutes : minutes);
  return fValid;
}

dng_string dng_date_time_info::Encode_ISO_8601() const {
  dng_string result;
  if (!IsValid()) return result;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u", fDateTime.fYear, fDateTime.fMonth, fDateTime.fDay);
  std::string text = buf;
  if (!fDateOnly) {
    std::snprintf(buf, sizeof(buf), "T%02u:%02u:%02u", fDateTime.fHour, fDateTime.fMinute, fDateTime.fSecond);
    text += buf;
    const std::string& sub = fSubseconds.Text();
    // Subseconds are appended only when the text is non-empty and all digits. Otherwise they are
    // dropped.
    bool digits = !sub.empty();
    for (char c : sub) digits = digits && c >= '0' && c <= '9';
    if (digits) text += "." + sub;
    if (fTimeZone.IsValid()) {
      const int32 off = fTimeZone.OffsetMinutes();
      if (off == 0) {
        text += "Z";
      } else {
        const int32 a = off < 0 ? -off : off;
        // For example, -330 gives a = 330 and the text "-05:30".
        std::snprintf(buf, sizeof(buf), "%c%02d:%02d", off < 0 ? '-' : '+', a / 60, a % 60);
        text += buf;
      }
    }
  }
  result.Set(text);
  return result;
}
