#pragma once
// UTF-16 texts (the conversion library's path arguments) to and from UTF-8 paths.
#include <string>

namespace tav {

// False for an unpaired surrogate; a null pointer is the empty text.
bool Utf16ToUtf8(const char16_t* text, std::string& out);
bool Utf16ToUtf8(const std::u16string& text, std::string& out);
// False for bytes that are not well-formed UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

}  // namespace tav
