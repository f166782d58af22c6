/*
 * Converts between UTF-16 and UTF-8, and maps byte paths to UTF-16 and back without loss. Convert
 * turns UTF-16 into bytes, and accepts escaped bytes only when asked to, as it is for paths.
 * NextUtf8 decodes one UTF-8 character, and PathUnits uses it to hand out a path's UTF-16 units
 * one at a time, turning each byte it cannot decode into U+DC00 + byte. PathToUtf16 and
 * CompareUtf16Order both read through PathUnits, so they see the same units.
 */
#include "platform/core/utf16.h"

namespace tav {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Ordinary UTF-8 encoding by range; Convert never passes a surrogate here, since it combines or
// handles every one before this call.
void PutUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to bytes; with escapes, U+DC80..U+DCFF standing alone become the byte they stand for.
bool Convert(const char16_t* p, size_t n, std::string& out, bool escapes) {
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    char32_t u = p[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate must be followed by a low one; otherwise the whole conversion fails,
      // leaving out partly filled.
      if (i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) return false;
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (p[++i] - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      // Only U+DC80..U+DCFF are accepted, the escapes of bytes 0x80..0xFF; lower values would
      // stand for ASCII bytes, which always decode and are never escaped. Example: U+DCE9 becomes
      // byte 0xE9.
      if (!escapes || u < kEscapeBase + 0x80 || u > kEscapeBase + 0xFF) return false;
      out += static_cast<char>(u - kEscapeBase);
      continue;
    }
    PutUtf8(u, out);
  }
  return true;
}

size_t Length(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// The UTF-8 character at s[i] as one or two UTF-16 units; i moves past it. False, with i
// unchanged, when the bytes there start no well-formed character.
bool NextUtf8(const std::string& s, size_t& i, char16_t units[2], int& count) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Precondition: i < s.size(); both callers check this before calling.
  const unsigned char b0 = b[i];
  int extra;
  char32_t cp;
  if (b0 < 0x80) {
    extra = 0, cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07;
  } else {
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    // Each continuation byte must exist and have the form 10xxxxxx; a sequence cut off at the end
    // of s fails here.
    if (i + k >= n || (b[i + k] & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b[i + k] & 0x3F);
  }
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // kMin rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
  // U+10FFFF are not characters at all.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<char16_t>(cp);
    count = 1;
  }
  return true;
}

// The units of PathToUtf16 one at a time, without building the text.
class PathUnits {
 public:
  explicit PathUnits(const std::string& s) : fS(s) {}
  // The first call sees fAt == fCount == 0 and decodes; after a pair, the next call returns the
  // second unit before decoding further.
  bool Next(char16_t& unit) {
    if (fAt == fCount) {
      if (fI >= fS.size()) return false;
      fAt = 0;
      if (!NextUtf8(fS, fI, fUnits, fCount)) {
        // A byte that starts no valid character is consumed alone and the next byte is tried
        // afresh. The byte is always 0x80 or more, since ASCII decodes, so it becomes
        // U+DC80..U+DCFF, which Utf16ToPath turns back into the byte. Example: "\xFFa" gives
        // U+DCFF then 'a'.
        fUnits[0] = static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(fS[fI++]));
        fCount = 1;
      }
    }
    unit = fUnits[fAt++];
    return true;
  }

 private:
  // A reference only: the string must outlive this object.
  const std::string& fS;
  size_t fI = 0;
  char16_t fUnits[2] = {};
  int fCount = 0, fAt = 0;
};

}  // namespace

bool Utf16ToUtf8(const char16_t* text, std::string& out) { return Convert(text, Length(text), out, false); }

bool Utf16ToUtf8(const std::u16string& text, std::string& out) {
  return Convert(text.data(), text.size(), out, false);
}

bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
  out.clear();
  char16_t units[2];
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    if (!NextUtf8(text, i, units, count)) return false;
    out.append(units, count);
  }
  return true;
}

std::u16string PathToUtf16(const std::string& path) {
  std::u16string out;
  out.reserve(path.size());
  PathUnits units(path);
  for (char16_t u; units.Next(u);) out += u;
  return out;
}

bool Utf16ToPath(const char16_t* text, std::string& out) { return Convert(text, Length(text), out, true); }

bool Utf16ToPath(const std::u16string& text, std::string& out) {
  return Convert(text.data(), text.size(), out, true);
}

int CompareUtf16Order(const std::string& a, const std::string& b) {
  PathUnits x(a), y(b);
  for (;;) {
    char16_t u = 0, v = 0;
    const bool more = x.Next(u), moreB = y.Next(v);
    // When either text runs out, equal lengths give 0 and a prefix comes first: "ab" against "abc"
    // gives 0 - 1 = -1.
    if (!more || !moreB) return int(more) - int(moreB);
    // Code units, not code points, are compared, so a character above U+FFFF (lead unit
    // D800..DBFF) sorts before U+E000..U+FFFF.
    if (u != v) return u < v ? -1 : 1;
  }
}

}  // namespace tav
