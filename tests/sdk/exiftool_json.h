#pragma once
// Runs exiftool on a file (-j -n -G1) and reads its flat JSON object into texts by key.
// Arrays become their items joined by single spaces.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tavtest {

using ExifToolTags = std::map<std::string, std::string>;

// Parses exiftool's one-object JSON array; nothing on malformed text.
inline std::optional<ExifToolTags> ParseExifToolJson(const std::string& text) {
  ExifToolTags tags;
  size_t i = text.find('{');
  if (i == std::string::npos) return std::nullopt;
  auto skip = [&]() {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t' || text[i] == ','))
      i++;
  };
  auto str = [&]() -> std::optional<std::string> {
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    std::string s;
    for (i++; i < text.size() && text[i] != '"'; i++) {
      if (text[i] == '\\' && i + 1 < text.size()) {
        i++;
        const char c = text[i];
        if (c == 'n') s += '\n';
        else if (c == 't') s += '\t';
        else if (c == 'u' && i + 4 < text.size()) {
          s += char(std::stoi(text.substr(i + 1, 4), nullptr, 16) & 0x7F);
          i += 4;
        } else s += c;
      } else {
        s += text[i];
      }
    }
    i++;
    return s;
  };
  auto scalar = [&]() -> std::optional<std::string> {
    if (i < text.size() && text[i] == '"') return str();
    const size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '\n') i++;
    return text.substr(start, i - start);
  };
  i++;
  for (;;) {
    skip();
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '}') break;
    auto key = str();
    if (!key) return std::nullopt;
    skip();
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    i++;
    skip();
    std::string value;
    if (i < text.size() && text[i] == '[') {
      i++;
      for (;;) {
        skip();
        if (i >= text.size()) return std::nullopt;
        if (text[i] == ']') {
          i++;
          break;
        }
        auto item = scalar();
        if (!item) return std::nullopt;
        value += (value.empty() ? "" : " ") + *item;
      }
    } else {
      auto v = scalar();
      if (!v) return std::nullopt;
      value = *v;
    }
    tags[*key] = value;
  }
  return tags;
}

// Runs exiftool on path; nothing when it cannot be run. The path is quoted for the shell
// (test sample paths only).
inline std::optional<ExifToolTags> RunExifTool(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string cmd = "exiftool -j -n -G1 " + quoted + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  if (pclose(p) != 0 && out.empty()) return std::nullopt;
  return ParseExifToolJson(out);
}

inline bool HaveExifTool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

}  // namespace tavtest
