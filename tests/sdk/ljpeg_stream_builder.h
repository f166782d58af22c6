#pragma once
// Test helper: writes lossless JPEG streams by hand, with a fixed Huffman table in which every
// difference category 0..16 has the 5-bit code equal to its number. Independent of the encoder.
#include <cstdint>
#include <vector>

namespace ljpegtest {

struct hand_stream {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int count = 0;
  int fillBytes = 0;  // 0xFF fill bytes written before each marker inside the data

  void Byte(uint8_t b) { bytes.push_back(b); }
  void Word(uint32_t w) {
    Byte((uint8_t)(w >> 8));
    Byte((uint8_t)w);
  }
  void Marker(uint8_t m) {
    for (int i = 0; i < fillBytes; ++i) Byte(0xFF);
    Byte(0xFF);
    Byte(m);
  }

  void Header(uint32_t precision, uint32_t width, uint32_t height, uint32_t comps, uint32_t restart = 0) {
    Byte(0xFF);
    Byte(0xD8);
    Byte(0xFF);
    Byte(0xC3);
    Word(8 + 3 * comps);
    Byte((uint8_t)precision);
    Word(height);
    Word(width);
    Byte((uint8_t)comps);
    for (uint32_t c = 0; c < comps; ++c) {
      Byte((uint8_t)(c + 1));
      Byte(0x11);
      Byte(0);
    }
    Byte(0xFF);
    Byte(0xC4);
    Word(2 + 17 + 17);
    Byte(0x00);
    for (int l = 1; l <= 16; ++l) Byte(l == 5 ? 17 : 0);
    for (int s = 0; s <= 16; ++s) Byte((uint8_t)s);
    if (restart) {
      Byte(0xFF);
      Byte(0xDD);
      Word(4);
      Word(restart);
    }
  }

  // A scan over the given frame components (1-based ids).
  void Scan(const std::vector<uint32_t>& ids, uint32_t predictor, uint32_t pointTransform) {
    Byte(0xFF);
    Byte(0xDA);
    Word(6 + 2 * (uint32_t)ids.size());
    Byte((uint8_t)ids.size());
    for (uint32_t id : ids) {
      Byte((uint8_t)id);
      Byte(0x00);
    }
    Byte((uint8_t)predictor);
    Byte(0);
    Byte((uint8_t)pointTransform);
  }

  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++count == 8) {
        Byte((uint8_t)acc);
        if ((uint8_t)acc == 0xFF) Byte(0x00);
        acc = 0;
        count = 0;
      }
    }
  }

  // One difference: its category's 5-bit code, then the extra bits (none for category 16).
  void Diff(int32_t d) {
    uint32_t s = 0;
    if (d == 32768 || d == -32768) {
      s = 16;
    } else {
      uint32_t a = (uint32_t)(d < 0 ? -d : d);
      while (a >> s) ++s;
    }
    Bits(s, 5);
    if (s && s < 16) Bits((uint32_t)(d < 0 ? d + (1 << s) - 1 : d), (int)s);
  }

  void PadToByte() {
    while (count) Bits(1, 1);
  }
  void Restart(uint32_t n) {
    PadToByte();
    Marker((uint8_t)(0xD0 + (n & 7)));
  }
  void End() {
    PadToByte();
    Marker(0xD9);
  }
};

// The reference reconstruction: predictor rules written out plainly, modulo 2^16.
// diffs[row][col * comps + c]; restartRows = rows per restart interval (0 = none).
inline std::vector<uint16_t> Reconstruct(const std::vector<std::vector<int32_t>>& diffs, uint32_t width,
                                         uint32_t comps, uint32_t precision, uint32_t predictor,
                                         uint32_t pointTransform, uint32_t restartRows) {
  const uint32_t height = (uint32_t)diffs.size();
  std::vector<uint16_t> v((size_t)width * height * comps);
  auto at = [&](uint32_t r, uint32_t x, uint32_t c) -> uint16_t& { return v[((size_t)r * width + x) * comps + c]; };
  for (uint32_t r = 0; r < height; ++r) {
    const bool first = r == 0 || (restartRows && r % restartRows == 0);
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < comps; ++c) {
        int32_t p;
        if (first && x == 0) {
          p = 1 << (precision - pointTransform - 1);
        } else if (first) {
          p = at(r, x - 1, c);
        } else if (x == 0) {
          p = at(r - 1, x, c);
        } else {
          const int32_t a = at(r, x - 1, c), b = at(r - 1, x, c), cc = at(r - 1, x - 1, c);
          switch (predictor) {
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = cc; break;
            case 4: p = a + b - cc; break;
            case 5: p = a + ((b - cc) >> 1); break;
            case 6: p = b + ((a - cc) >> 1); break;
            default: p = (a + b) >> 1; break;
          }
        }
        at(r, x, c) = (uint16_t)(p + diffs[r][x * comps + c]);
      }
    }
  }
  return v;
}

}  // namespace ljpegtest
