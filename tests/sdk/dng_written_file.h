/*
 * Helpers that let tests check written DNG files against outside readers. SaveBytes puts bytes in
 * a temporary file, and RunCommand feeds that path to exiftool, whose output ExifToolFindings
 * splits into lines and ExifToolValues turns into a map. ReadWithLibRaw copies LibRaw's unpacked
 * samples out before closing it. TestMD5 takes any number of Add calls and then one Finish, and
 * Hex formats the digest for comparison.
 */
#pragma once
// Oracles for written DNG files in tests: LibRaw's raw values, exiftool's validation and tag
// values, and an MD5 written independently of the DNG layer's.
#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/common/testdata.h"

namespace tavtest {

inline std::string SaveBytes(const std::vector<unsigned char>& bytes, const std::string& name) {
  const std::string path = MakeTempDir("written") + "/" + name;
  // The temporary ofstream is flushed and closed at the end of this statement, so the file is
  // complete when the path is returned.
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  return path;
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  // If popen fails the result is an empty string, and pclose's exit status is dropped, so callers
  // only see the output text.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    // Appending exactly n bytes per read keeps zero bytes in the output.
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// `command -v` prints nothing when the tool is not found, so empty output means it is missing.
inline bool HaveExifTool() { return RunCommand("command -v exiftool").size() > 0; }

// Skips the test without exiftool; fails instead under CI=true.
#define TAV_REQUIRE_EXIFTOOL()                                              \
  do {                                                                      \
    if (!::tavtest::HaveExifTool()) {                                       \
      if (::tavtest::RunningInCI()) FAIL() << "exiftool missing under CI";  \
      GTEST_SKIP() << "exiftool missing";                                   \
    }                                                                       \
  } while (0)

// The lines of `exiftool -validate -warning -a` after the tag names (one per finding).
inline std::vector<std::string> ExifToolFindings(const std::string& path) {
  // Stderr is merged in so that warnings printed there also become findings.
  const std::string out = RunCommand("exiftool -validate -warning -a -s -s '" + path + "' 2>&1");
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty line, because start then equals the size: "a\nb\n" gives
  // {"a","b"}. Blank lines in the middle become empty strings.
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Tag values as exiftool prints them with -n (numbers unconverted), by tag name; with -G1
// the names carry their group ("SubIFD:WhiteLevel").
inline std::map<std::string, std::string> ExifToolValues(const std::string& path, bool groups = false) {
  const std::string out = RunCommand(std::string("exiftool -n -s -a ") + (groups ? "-G1 " : "") + "'" + path + "' 2>/dev/null");
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    // Only the first ": " splits the line, so a value that itself contains ": " stays whole.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // "[SubIFD]   WhiteLevel" becomes "SubIFD:WhiteLevel".
    if (groups && key.size() > 2 && key[0] == '[') {
      const size_t close = key.find(']');
      size_t name = key.find_first_not_of(' ', close + 1);
      key = key.substr(1, close - 1) + ":" + key.substr(name);
    }
    // With -a a tag can be printed more than once; the first value printed is the one kept.
    if (!values.count(key)) values[key] = line.substr(colon + 2);
  }
  return values;
}

// On failure ok stays false and error holds the reason; on success values holds height × width ×
// components samples.
struct LibRawImage {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, components = 1;
  std::vector<unsigned short> values;  // rows of width x components
};

inline LibRawImage ReadWithLibRaw(const std::string& path) {
  LibRawImage img;
  libraw_data_t* lr = libraw_init(0);
  int rc = libraw_open_file(lr, path.c_str());
  // Unpack runs only after a successful open, and either failure code goes to error.
  if (rc == LIBRAW_SUCCESS) rc = libraw_unpack(lr);
  if (rc != LIBRAW_SUCCESS) {
    img.error = libraw_strerror(rc);
    libraw_close(lr);
    return img;
  }
  const libraw_rawdata_t& raw = lr->rawdata;
  img.width = raw.sizes.raw_width;
  img.height = raw.sizes.raw_height;
  // raw_pitch counts bytes, so halving it gives 16-bit samples per row. Rows can be longer than
  // width, so each row is copied on its own and the padding is dropped.
  const size_t pitch = raw.sizes.raw_pitch / 2;
  if (raw.raw_image) {
    for (int r = 0; r < img.height; r++)
      img.values.insert(img.values.end(), raw.raw_image + r * pitch, raw.raw_image + r * pitch + img.width);
    img.ok = true;
  } else if (raw.color3_image || raw.color4_image) {
    // Color buffers interleave 3 or 4 samples per pixel, so each row copies width × components
    // values.
    img.components = raw.color3_image ? 3 : 4;
    const unsigned short* base = raw.color3_image ? &raw.color3_image[0][0] : &raw.color4_image[0][0];
    for (int r = 0; r < img.height; r++)
      img.values.insert(img.values.end(), base + r * pitch, base + r * pitch + (size_t)img.width * img.components);
    img.ok = true;
  } else {
    img.error = "no raw buffer";
  }
  // Closing frees LibRaw's buffers, which is why the samples were copied into img first.
  libraw_close(lr);
  return img;
}

// RFC 1321 MD5, kept apart from the DNG layer's so that each checks the other.
class TestMD5 {
 public:
  // Bytes collect in block_ and each full 64 are hashed. Example: 100 bytes from empty hash one
  // block and leave fill_ = 36.
  void Add(const void* data, size_t n) {
    const unsigned char* p = (const unsigned char*)data;
    total_ += n;
    while (n) {
      const size_t k = std::min(n, 64 - fill_);
      std::copy(p, p + k, block_ + fill_);
      fill_ += k;
      p += k;
      n -= k;
      if (fill_ == 64) {
        Block(block_);
        fill_ = 0;
      }
    }
  }
  std::array<unsigned char, 16> Finish() {
    // The length is taken before padding because Add also counts the padding bytes in total_.
    const unsigned long long bits = total_ * 8;
    const unsigned char one = 0x80, zero = 0;
    Add(&one, 1);
    while (fill_ != 56) Add(&zero, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; i++) len[i] = (unsigned char)(bits >> (8 * i));
    Add(len, 8);
    std::array<unsigned char, 16> out;
    // The digest is the four state words, each written low byte first. Finish changes the state,
    // so it is called once.
    for (int i = 0; i < 16; i++) out[i] = (unsigned char)(h_[i / 4] >> (8 * (i % 4)));
    return out;
  }

 private:
  // The shift counts in s lie between 4 and 23, so neither shift is 0 or 32.
  static unsigned Rot(unsigned x, int c) { return (x << c) | (x >> (32 - c)); }
  void Block(const unsigned char* b) {
    static const int s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4,  11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    unsigned m[16];
    // Each 32-bit message word is read little-endian.
    for (int i = 0; i < 16; i++) m[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | (unsigned)b[4 * i + 3] << 24;
    unsigned a = h_[0], bb = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; i++) {
      unsigned f;
      int g;
      if (i < 16) f = (bb & c) | (~bb & d), g = i;
      else if (i < 32) f = (d & bb) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = bb ^ c ^ d, g = (3 * i + 5) % 16;
      else f = c ^ (bb | ~d), g = (7 * i) % 16;
      // Each round's constant is the integer part of |sin(i+1)| × 2^32.
      const unsigned k = (unsigned)(unsigned long long)(std::fabs(std::sin(i + 1.0)) * 4294967296.0);
      const unsigned t = d;
      d = c;
      c = bb;
      bb = bb + Rot(a + f + k + m[g], s[i]);
      a = t;
    }
    // This block's result is added into the running state that the next block starts from.
    h_[0] += a, h_[1] += bb, h_[2] += c, h_[3] += d;
  }
  unsigned h_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  unsigned char block_[64];
  // Bytes waiting in block_; between calls it is always below 64.
  size_t fill_ = 0;
  unsigned long long total_ = 0;
};

inline std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  // Each byte gives two lowercase digits, high nibble first: 0x3a gives "3a".
  for (size_t i = 0; i < n; i++) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

}  // namespace tavtest
