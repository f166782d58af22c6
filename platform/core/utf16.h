#pragma once
// UTF-16 texts (the conversion library's path arguments) to and from UTF-8 texts and paths.
#include <string>

namespace tav {

// False for an unpaired surrogate; a null pointer is the empty text.
bool Utf16ToUtf8(const char16_t* text, std::string& out);
bool Utf16ToUtf8(const std::u16string& text, std::string& out);
// False for bytes that are not well-formed UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

// A file-system path (bytes, not always UTF-8) as UTF-16 without loss: valid UTF-8 becomes
// its UTF-16, and each byte that starts no valid UTF-8 character becomes the lone surrogate
// U+DC00 + byte (U+DC80..U+DCFF, the surrogate escape).
std::u16string PathToUtf16(const std::string& path);
// The bytes back: PathToUtf16's escapes become their bytes again. False for any other
// unpaired surrogate; a null pointer is the empty path.
bool Utf16ToPath(const char16_t* text, std::string& out);
bool Utf16ToPath(const std::u16string& text, std::string& out);

// Order of two paths (or names) by the UTF-16 code units of PathToUtf16: negative, 0 or
// positive. Case-sensitive; upper-case ASCII goes before lower case.
int CompareUtf16Order(const std::string& a, const std::string& b);

}  // namespace tav
