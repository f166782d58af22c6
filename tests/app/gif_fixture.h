#pragma once
// An endlessly looping GIF whose frames are each one plain colour, so a test can tell from any
// pixel which frame it sees. Written byte by byte: Qt has no GIF writer.
#include <QColor>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace giftest {

// The colour of frame k (k below 8).
inline QRgb FrameColour(int k) {
  static const QRgb kColours[8] = {qRgb(230, 20, 20),  qRgb(20, 200, 20),   qRgb(30, 40, 230),  qRgb(240, 230, 30),
                                   qRgb(20, 220, 230), qRgb(220, 30, 220), qRgb(250, 250, 250), qRgb(90, 60, 20)};
  return kColours[k & 7];
}

// The frame whose colour is nearest to c, or -1 when none is close.
inline int FrameOf(QRgb c) {
  for (int k = 0; k < 8; ++k) {
    const QRgb f = FrameColour(k);
    if (std::abs(qRed(c) - qRed(f)) < 24 && std::abs(qGreen(c) - qGreen(f)) < 24 && std::abs(qBlue(c) - qBlue(f)) < 24)
      return k;
  }
  return -1;
}

// frames (at most 8) of w x h, frame k in FrameColour(k), each shown delayCs hundredths of a
// second. The picture data is LZW codes of single pixels with a clear code after every four, so
// the code width stays at 4 bits: large files (about 6 bytes per 10 pixels) that read in many
// chunks, as real animations do.
inline void WriteSolidFramesGif(const std::string& path, int w, int h, int frames, int delayCs) {
  std::string f = "GIF89a";
  auto le16 = [&](int v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>((v >> 8) & 0xFF);
  };
  le16(w);
  le16(h);
  f += '\xF2';  // global colour table of 8 entries
  f += '\0';
  f += '\0';
  for (int k = 0; k < 8; ++k) {
    const QRgb c = FrameColour(k);
    f += static_cast<char>(qRed(c));
    f += static_cast<char>(qGreen(c));
    f += static_cast<char>(qBlue(c));
  }
  f += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever
  for (int k = 0; k < frames; ++k) {
    f += std::string("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame
    le16(delayCs);
    f += std::string("\x00\x00", 2);
    f += '\x2C';
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    f += '\0';
    f += '\x03';  // minimum code size: codes 0-7 colours, 8 clear, 9 end
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](uint32_t c) {
      acc |= c << bits;
      bits += 4;
      while (bits >= 8) {
        data += static_cast<char>(acc & 0xFF);
        acc >>= 8;
        bits -= 8;
      }
    };
    const long pixels = static_cast<long>(w) * h;
    for (long i = 0; i < pixels; ++i) {
      if (i % 4 == 0) code(8);
      code(static_cast<uint32_t>(k));
    }
    code(9);
    if (bits) data += static_cast<char>(acc & 0xFF);
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      f += static_cast<char>(block.size());
      f += block;
    }
    f += '\0';
  }
  f += '\x3B';
  std::ofstream(path, std::ios::binary) << f;
}

}  // namespace giftest
