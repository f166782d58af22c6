#pragma once
// Small files whose headers claim far more than their bytes (a GIF's logical screen, an icon's
// PNG chunk, a PNG's IHDR), written byte by byte, and the peak resident memory of a piece of
// work run in a child process, so that what a decode really holds can be set against its cost.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/testdata.h"

namespace tavtest {

inline void PutLe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
inline void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A GIF with a logical screen of screenW x screenH and frames frames of frameW x frameH at the
// top left, each of one colour (two-colour table; LZW of 2-bit codes).
inline std::vector<uint8_t> MakeGif(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH, int frames = 1) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(b, screenW);
  PutLe16(b, screenH);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two colours
  if (frames > 1) {
    const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    b.insert(b.end(), loop, loop + 19);
  }
  const uint64_t pixels = uint64_t{frameW} * frameH;
  for (int f = 0; f < frames; ++f) {
    b.insert(b.end(), {0x21, 0xF9, 0x04, 0x04, 10, 0, 0, 0});  // keep the frame, 1/10 s
    b.push_back(0x2C);
    PutLe16(b, 0);
    PutLe16(b, 0);
    PutLe16(b, frameW);
    PutLe16(b, frameH);
    b.push_back(0);
    b.push_back(2);  // minimum code size
    // Codes of 3 bits: a clear code (4) before every two pixels keeps the width, then the end (5).
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    const auto code = [&](uint32_t c) {
      acc |= c << bits;
      bits += 3;
      while (bits >= 8) data.push_back(static_cast<uint8_t>(acc)), acc >>= 8, bits -= 8;
    };
    for (uint64_t p = 0; p < pixels; ++p) {
      if (p % 2 == 0) code(4);
      code(static_cast<uint32_t>(f & 1));
    }
    code(5);
    if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    b.push_back(0);
  }
  b.push_back(0x3B);
  return b;
}

inline void PutPngChunk(std::vector<uint8_t>& b, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(b, static_cast<uint32_t>(data.size()));
  const size_t at = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  PutBe32(b, static_cast<uint32_t>(crc32(0, b.data() + at, static_cast<uInt>(b.size() - at))));
}

// A PNG signature and IHDR of w x h (8-bit, colour type 2 RGB or 3 palette).
inline std::vector<uint8_t> PngHead(uint32_t w, uint32_t h, uint8_t colourType = 2) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  PutPngChunk(b, "IHDR", ihdr);
  return b;
}

// A whole PNG of w x h: RGB, or palette with two colours; every pixel black (rows compressed).
inline std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, bool palette = false) {
  std::vector<uint8_t> b = PngHead(w, h, palette ? 3 : 2);
  if (palette) PutPngChunk(b, "PLTE", {0, 0, 0, 255, 255, 255});
  const size_t row = 1 + size_t{w} * (palette ? 1 : 3);
  std::vector<uint8_t> zero(row, 0);
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> out(1 << 16), idat;
  for (uint32_t y = 0; y <= h; ++y) {
    z.next_in = zero.data();
    z.avail_in = y < h ? static_cast<uInt>(row) : 0;
    const int flush = y < h ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PutPngChunk(b, "IDAT", idat);
  PutPngChunk(b, "IEND", {});
  return b;
}

// An icon of one entry of w x h whose data is png.
inline std::vector<uint8_t> MakeIco(uint8_t w, uint8_t h, const std::vector<uint8_t>& png) {
  std::vector<uint8_t> b = {0, 0, 1, 0, 1, 0, w, h, 0, 0, 1, 0, 32, 0};
  PutLe32(b, static_cast<uint32_t>(png.size()));
  PutLe32(b, 22);
  b.insert(b.end(), png.begin(), png.end());
  return b;
}

// The 112-byte icon whose 64x64 PNG has a chunk claiming 0x7ffffff0 bytes.
inline std::vector<uint8_t> MakeClaimingIco() {
  std::vector<uint8_t> png = PngHead(64, 64);
  PutBe32(png, 0x7ffffff0);
  png.insert(png.end(), {'i', 'T', 'X', 't'});
  png.resize(112 - 22, 'x');
  return MakeIco(64, 64, png);
}

// An uncompressed 24-bit bitmap of w x h.
inline std::vector<uint8_t> MakeBmp(uint32_t w, uint32_t h) {
  const uint32_t row = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe32(b, 54 + row * h);
  PutLe32(b, 0);
  PutLe32(b, 54);
  PutLe32(b, 40);
  PutLe32(b, w);
  PutLe32(b, h);
  PutLe16(b, 1);
  PutLe16(b, 24);
  for (int i = 0; i < 6; ++i) PutLe32(b, i == 1 ? row * h : 0);
  b.resize(b.size() + size_t{row} * h, 0x40);
  return b;
}

// Under a sanitizer the shadow memory hides a decode's own peak.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// The peak resident memory work adds, in bytes, measured in a child process (its address space
// bounded, so a runaway claim fails there); -1 when the child failed or took over limitSeconds.
inline long long PeakBytesOf(const std::function<void()>& work, int limitSeconds = 120) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    const rlim_t room = static_cast<rlim_t>(StatusKb("VmSize:")) * 1024 + (rlim_t{3} << 30);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = StatusKb("VmRSS:");
    work();
    const long long peak = (static_cast<long long>(StatusKb("VmHWM:")) - base) * 1024;
    (void)!::write(pipefd[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  long long peak = -1;
  pollfd p{pipefd[0], POLLIN, 0};
  if (pid > 0 && ::poll(&p, 1, limitSeconds * 1000) == 1 && ::read(pipefd[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  ::close(pipefd[0]);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return peak;
}

}  // namespace tavtest
