#include "platform/gui/decode_gate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui/image_decode_jpeg.h"
#include "platform/gui/image_decode_tiff.h"

namespace tav {
namespace {

constexpr size_t kUnknown = SIZE_MAX;
// Qt's readers make pictures of at most four bytes a pixel below 16 bits a sample.
constexpr size_t kQtPixelBytes = 4;

uint32_t Le16(const unsigned char* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be32(const unsigned char* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool ReadAt(int fd, uint64_t at, void* into, size_t n) {
  return at <= static_cast<uint64_t>(INT64_MAX) && ::pread(fd, into, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

uint64_t FileLength(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Saturating sums and products: a header may claim anything.
size_t Add(size_t a, size_t b) { return a > kUnknown - b ? kUnknown : a + b; }
size_t Mul(size_t a, size_t b) { return a != 0 && b > kUnknown / a ? kUnknown : a * b; }
size_t Pixels(uint64_t w, uint64_t h, size_t bytes) { return Mul(Mul(static_cast<size_t>(w), static_cast<size_t>(h)), bytes); }

QSize SizeOf(uint64_t w, uint64_t h) {
  return QSize(static_cast<int>(std::min<uint64_t>(w, INT32_MAX)), static_cast<int>(std::min<uint64_t>(h, INT32_MAX)));
}

// The larger of a cost and the same picture at Qt's reader's size.
DecodeCost AtLeastQt(DecodeCost cost, QSize qtSize, size_t pixelBytes) {
  if (!qtSize.isValid() || cost.Bytes == kUnknown) return cost;
  const size_t qt = Pixels(qtSize.width(), qtSize.height(), pixelBytes);
  const size_t own = cost.Size.isValid() ? Pixels(cost.Size.width(), cost.Size.height(), pixelBytes) : 0;
  if (qt > own) {
    cost.Bytes = Add(cost.Bytes - std::min(cost.Bytes, own), qt);
    cost.Size = qtSize;
  }
  return cost;
}

DecodeCost QtCost(QSize qtSize) {
  DecodeCost cost;
  if (!qtSize.isValid()) {
    cost.Bytes = kUnknown;
    return cost;
  }
  cost.Size = qtSize;
  cost.Bytes = Pixels(qtSize.width(), qtSize.height(), kQtPixelBytes);
  return cost;
}

// A PNG from start whose chunks claim more bytes than the file has left: libpng takes the claim
// (gigabytes for a few hundred bytes) before it finds the file short. Its IHDR gives the size.
struct PngHeader {
  bool Valid = false;
  bool Overruns = false;
  uint32_t Width = 0, Height = 0;
  int Depth = 0, Colour = 0;
};

PngHeader ReadPng(int fd, uint64_t start, uint64_t end) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngHeader png;
  unsigned char head[8];
  if (!ReadAt(fd, start, head, 8) || std::memcmp(head, kSignature, 8) != 0) return png;
  png.Valid = true;
  for (uint64_t at = start + 8; at + 8 <= end;) {
    if (!ReadAt(fd, at, head, 8)) break;
    const uint64_t length = Be32(head);
    if (at + 12 + length > end) {
      png.Overruns = true;
      break;
    }
    if (at == start + 8 && std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13) {
      unsigned char ihdr[10];
      if (!ReadAt(fd, at + 8, ihdr, sizeof ihdr)) break;
      png.Width = Be32(ihdr);
      png.Height = Be32(ihdr + 4);
      png.Depth = ihdr[8];
      png.Colour = ihdr[9];
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return png;
}

DecodeCost PngCost(const PngHeader& png) {
  DecodeCost cost;
  cost.Damaged = png.Overruns;
  cost.Size = SizeOf(png.Width, png.Height);
  // Qt's reader keeps a palette picture at a byte a pixel, grey at a byte or two, and 16-bit
  // colour at eight.
  size_t pixel = png.Depth == 16 ? 8 : kQtPixelBytes;
  if (png.Colour == 3) pixel = 1;
  if (png.Colour == 0) pixel = png.Depth == 16 ? 2 : 1;
  cost.Bytes = Pixels(png.Width, png.Height, pixel);
  return cost;
}

// A bitmap's DIB header at at: its size, rows counted without the sign of a top-down one.
bool ReadDib(int fd, uint64_t at, uint64_t& w, uint64_t& h) {
  unsigned char dib[12];
  if (!ReadAt(fd, at, dib, sizeof dib)) return false;
  if (Le32(dib) == 12) {
    w = Le16(dib + 4), h = Le16(dib + 6);
  } else {
    const int32_t sw = static_cast<int32_t>(Le32(dib + 4)), sh = static_cast<int32_t>(Le32(dib + 8));
    w = static_cast<uint64_t>(sw < 0 ? -int64_t{sw} : sw), h = static_cast<uint64_t>(sh < 0 ? -int64_t{sh} : sh);
  }
  return true;
}

DecodeCost BmpCost(int fd) {
  uint64_t w = 0, h = 0;
  if (!ReadDib(fd, 14, w, h)) return DecodeCost{kUnknown, QSize(), false};
  return DecodeCost{Pixels(w, h, kQtPixelBytes), SizeOf(w, h), false};
}

// An icon file: the reader may decode any entry, each by what its data holds (a PNG by its IHDR,
// a bitmap by its header with the mask's rows), whatever the directory claims.
DecodeCost IcoCost(int fd) {
  unsigned char head[6];
  if (!ReadAt(fd, 0, head, 6)) return DecodeCost{kUnknown, QSize(), false};
  const uint64_t length = FileLength(fd);
  DecodeCost cost;
  const uint32_t count = Le16(head + 4);
  // Entries sharing their data are walked once; past a few hundred the size is not told.
  constexpr uint32_t kMaxEntries = 512;
  if (count > kMaxEntries) return DecodeCost{kUnknown, QSize(), false};
  std::map<uint64_t, PngHeader> walked;
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char entry[16];
    if (!ReadAt(fd, 6 + uint64_t{i} * 16, entry, 16)) break;
    uint64_t w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;
    const uint64_t offset = Le32(entry + 12);
    DecodeCost one{Pixels(w, h, kQtPixelBytes), SizeOf(w, h), false};
    auto found = walked.find(offset);
    if (found == walked.end()) found = walked.emplace(offset, ReadPng(fd, offset, length)).first;
    const PngHeader& png = found->second;
    if (png.Valid) {
      one = PngCost(png);
    } else if (uint64_t dw = 0, dh = 0; ReadDib(fd, offset, dw, dh)) {
      // The bitmap's rows hold the mask's as well; the picture is half of them.
      w = std::max(w, dw), h = std::max(h, dh / 2);
      one = DecodeCost{Add(Pixels(w, h, kQtPixelBytes), Pixels(w, h, 1)), SizeOf(w, h), false};
    }
    cost.Damaged = cost.Damaged || one.Damaged;
    if (one.Bytes > cost.Bytes) cost.Bytes = one.Bytes, cost.Size = one.Size;
  }
  return cost;
}

// A file read forwards through a small buffer (a GIF's blocks are walked one by one).
class ForwardReader {
 public:
  explicit ForwardReader(int fd) : fFd(fd) {}
  bool Byte(unsigned char& b) {
    if (fAt == fEnd && !Fill()) return false;
    b = fBuffer[fAt++];
    return true;
  }
  bool Bytes(unsigned char* into, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Byte(into[i])) return false;
    return true;
  }
  bool Skip(size_t n) {
    const size_t here = std::min(n, fEnd - fAt);
    fAt += here;
    fOffset += n - here;
    return n == here || Fill() || fEnd == fAt;
  }

 private:
  bool Fill() {
    const ssize_t n = ::pread(fFd, fBuffer, sizeof fBuffer, static_cast<off_t>(fOffset));
    if (n <= 0) return false;
    fOffset += static_cast<uint64_t>(n);
    fAt = 0, fEnd = static_cast<size_t>(n);
    return true;
  }
  int fFd;
  uint64_t fOffset = 0;
  unsigned char fBuffer[1 << 16];
  size_t fAt = 0, fEnd = 0;
};

// A GIF's logical screen (Qt decodes every frame onto it) and its largest frame.
struct GifLayout {
  bool Valid = false;
  uint64_t ScreenW = 0, ScreenH = 0;
  uint64_t FrameBytes = 0;
};

bool SkipColourTable(ForwardReader& in, unsigned char flags) {
  return !(flags & 0x80) || in.Skip(size_t{3} << ((flags & 7) + 1));
}

bool SkipSubBlocks(ForwardReader& in) {
  for (unsigned char n = 0; in.Byte(n) && n != 0;)
    if (!in.Skip(n)) return false;
  return true;
}

GifLayout ReadGif(int fd) {
  GifLayout gif;
  auto in = std::make_unique<ForwardReader>(fd);
  unsigned char head[13];
  if (!in->Bytes(head, 13) || std::memcmp(head, "GIF8", 4) != 0) return gif;
  gif.Valid = true;
  gif.ScreenW = Le16(head + 6), gif.ScreenH = Le16(head + 8);
  if (!SkipColourTable(*in, head[10])) return gif;
  uint64_t reachW = 0, reachH = 0;
  for (unsigned char block = 0; in->Byte(block) && block != 0x3B;) {
    if (block == 0x21) {
      if (!in->Skip(1) || !SkipSubBlocks(*in)) break;
    } else if (block == 0x2C) {
      unsigned char d[9];
      if (!in->Bytes(d, 9)) break;
      const uint64_t left = Le16(d), top = Le16(d + 2), w = Le16(d + 4), h = Le16(d + 6);
      reachW = std::max(reachW, left + w), reachH = std::max(reachH, top + h);
      gif.FrameBytes = std::max<uint64_t>(gif.FrameBytes, w * h * kQtPixelBytes);
      if (!SkipColourTable(*in, d[8]) || !in->Skip(1) || !SkipSubBlocks(*in)) break;
    } else {
      break;
    }
  }
  // Frames are clipped to the screen; a file without one gets it from its frames.
  if (gif.ScreenW == 0 || gif.ScreenH == 0) gif.ScreenW = reachW, gif.ScreenH = reachH;
  return gif;
}

// A decode holds the screen; a player the screen, the frame it hands out (the screen's size)
// and the backing store of a frame to restore.
DecodeCost GifCost(const GifLayout& gif, bool played) {
  const size_t screen = Pixels(gif.ScreenW, gif.ScreenH, kQtPixelBytes);
  const size_t bytes = played ? Add(Mul(screen, 2), gif.FrameBytes) : screen;
  return DecodeCost{bytes, SizeOf(gif.ScreenW, gif.ScreenH), false};
}

// The tag values of a TIFF-like directory (the JPEG XR container, a DNG's IFDs).
struct TiffDirectory {
  bool Little = true;
  uint64_t Length = 0;
  int Fd = -1;
  uint32_t U16(const unsigned char* p) const { return Little ? Le16(p) : (uint32_t{p[0]} << 8 | p[1]); }
  uint32_t U32(const unsigned char* p) const { return Little ? Le32(p) : Be32(p); }
  // Calls each(tag, type, count, value-or-offset field) for the entries of the directory at at.
  template <class F>
  bool Walk(uint64_t at, F&& each, uint64_t* next = nullptr) const {
    unsigned char n[2];
    if (at == 0 || !ReadAt(Fd, at, n, 2)) return false;
    const uint32_t count = std::min<uint32_t>(U16(n), 4096);
    std::vector<unsigned char> entries(size_t{count} * 12);
    if (!ReadAt(Fd, at + 2, entries.data(), entries.size())) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* e = entries.data() + size_t{i} * 12;
      each(U16(e), U16(e + 2), U32(e + 4), e + 8);
    }
    unsigned char link[4];
    if (next) *next = ReadAt(Fd, at + 2 + entries.size(), link, 4) ? U32(link) : 0;
    return true;
  }
  // A SHORT or LONG value held in the entry itself.
  uint32_t Value(uint32_t type, const unsigned char* field) const { return type == 3 ? U16(field) : U32(field); }
  // The sum of an entry's SHORT or LONG values, in the entry or where it points; past the file's
  // length (or values that cannot be read) the file's length.
  uint64_t Sum(uint32_t type, uint32_t count, const unsigned char* field) const {
    const size_t unit = type == 3 ? 2 : 4;
    if (count * unit <= 4) return count == 2 ? uint64_t{U16(field)} + U16(field + 2) : (count ? Value(type, field) : 0);
    if (count > 65536) return Length;
    std::vector<unsigned char> values(count * unit);
    if (!ReadAt(Fd, U32(field), values.data(), values.size())) return Length;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count && sum <= Length; ++i) sum += unit == 2 ? U16(&values[i * 2]) : U32(&values[i * 4]);
    return std::min(sum, Length);
  }
};

DecodeCost JxrCost(int fd) {
  TiffDirectory dir;
  dir.Fd = fd;
  unsigned char head[8];
  if (!ReadAt(fd, 0, head, 8) || head[0] != 'I' || head[1] != 'I' || head[2] != 0xBC) return DecodeCost{kUnknown, QSize(), false};
  uint64_t w = 0, h = 0;
  dir.Walk(Le32(head + 4), [&](uint32_t tag, uint32_t type, uint32_t, const unsigned char* field) {
    if (tag == 0xBC80) w = dir.Value(type, field);
    if (tag == 0xBC81) h = dir.Value(type, field);
  });
  if (w == 0 || h == 0) return DecodeCost{kUnknown, QSize(), false};
  // The helper's picture and the copy it hands over.
  return DecodeCost{Mul(Pixels(w, h, kQtPixelBytes), 2), SizeOf(w, h), false};
}

// A TIFF costs what libtiff's reading of it holds, at the divisor its decode takes.
DecodeCost TiffCost(int fd, const DecodeReduction& reduction) {
  DecodeCost cost;
  cost.Bytes = TiffReducedDecodeBytes(fd, reduction, cost.Size);
  return cost;
}

DecodeCost JpegFileCost(int fd, uint64_t offset, const DecodeReduction& reduction, int pixelBytes) {
  JpegFacts facts;
  // A decode stops at the same header, and says why.
  if (!ReadJpegFactsAt(fd, static_cast<long long>(offset), facts, nullptr) || facts.damaged) return DecodeCost{};
  return JpegFactsCost(facts, JpegReduction(reduction, facts.size), pixelBytes);
}

}  // namespace

DecodeKind DecodeKindOf(int fd) {
  unsigned char m[8] = {};
  if (::pread(fd, m, sizeof m, 0) < 4) return DecodeKind::Unknown;
  if (m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return DecodeKind::Jpeg;
  if (m[0] == 0x89 && std::memcmp(m + 1, "PNG", 3) == 0) return DecodeKind::Png;
  if (std::memcmp(m, "GIF8", 4) == 0) return DecodeKind::Gif;
  if (m[0] == 'B' && m[1] == 'M') return DecodeKind::Bmp;
  if (m[0] == 0 && m[1] == 0 && (m[2] == 1 || m[2] == 2) && m[3] == 0) return DecodeKind::Ico;
  if (m[0] == 'I' && m[1] == 'I' && m[2] == 0xBC) return DecodeKind::Jxr;
  // Classic or BigTIFF, either byte order.
  if (IsTiffFile(fd)) return DecodeKind::Tiff;
  return DecodeKind::Unknown;
}

DecodeCost FileDecodeCost(int fd, bool jxr, const DecodeReduction& reduction, const std::function<QSize()>& qtSize) {
  if (jxr) return JxrCost(fd);
  // Qt's reader is asked only after the header's own checks: its size reads chunks already.
  const auto qt = [&] { return qtSize ? qtSize() : QSize(); };
  const auto atLeastQt = [&](const DecodeCost& cost) { return cost.Damaged ? cost : AtLeastQt(cost, qt(), kQtPixelBytes); };
  switch (DecodeKindOf(fd)) {
    case DecodeKind::Jpeg: return JpegFileCost(fd, 0, reduction, 4);
    case DecodeKind::Png: return atLeastQt(PngCost(ReadPng(fd, 0, FileLength(fd))));
    case DecodeKind::Gif: {
      const GifLayout gif = ReadGif(fd);
      return gif.Valid ? atLeastQt(GifCost(gif, false)) : QtCost(qt());
    }
    case DecodeKind::Bmp: return atLeastQt(BmpCost(fd));
    case DecodeKind::Ico: return atLeastQt(IcoCost(fd));
    case DecodeKind::Tiff: return TiffCost(fd, reduction);
    case DecodeKind::Jxr: return JxrCost(fd);
    case DecodeKind::Unknown: break;
  }
  return QtCost(qt());
}

DecodeCost AnimationCost(int fd, QSize qtSize) {
  if (DecodeKindOf(fd) != DecodeKind::Gif) return QtCost(qtSize);
  return AtLeastQt(GifCost(ReadGif(fd), true), qtSize, kQtPixelBytes);
}

DecodeCost JpegFactsCost(const JpegFacts& facts, int reduction, int bytesPerPixel) {
  const int d = reduction == 2 || reduction == 4 || reduction == 8 ? reduction : 1;
  const uint64_t w = (static_cast<uint64_t>(std::max(0, facts.size.width())) + d - 1) / d;
  const uint64_t h = (static_cast<uint64_t>(std::max(0, facts.size.height())) + d - 1) / d;
  DecodeCost cost;
  cost.Size = facts.size;
  cost.Damaged = facts.damaged;
  cost.Bytes = Add(Pixels(w, h, static_cast<size_t>(bytesPerPixel)), facts.coefficientBytes);
  return cost;
}

DecodeCost DngPreviewCost(int fd, const DecodeReduction& reduction) {
  TiffDirectory dir;
  dir.Fd = fd;
  dir.Length = FileLength(fd);
  unsigned char head[8];
  if (!ReadAt(fd, 0, head, 8) || !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
    return DecodeCost{kUnknown, QSize(), false};
  dir.Little = head[0] == 'I';
  // The reader's candidates: reduced-size pictures up to 2,000 pixels wide (as the directory
  // says), plain or JPEG, in IFD0's chain and its sub-IFDs.
  std::vector<uint64_t> todo{dir.U32(head + 4)};
  DecodeCost cost;
  for (size_t visited = 0; !todo.empty() && visited < 64; ++visited) {
    const uint64_t at = todo.back();
    todo.pop_back();
    uint32_t subType = 0, w = 0, h = 0, compression = 0, spp = 1;
    uint64_t offset = 0, bytes = 0, next = 0;
    std::vector<uint64_t> subs;
    const bool read = dir.Walk(
        at,
        [&](uint32_t tag, uint32_t type, uint32_t count, const unsigned char* field) {
          const uint32_t v = dir.Value(type, field);
          switch (tag) {
            case 254: subType = v; break;
            case 256: w = v; break;
            case 257: h = v; break;
            case 259: compression = v; break;
            case 277: spp = v; break;
            case 273:  // the first strip's offset, in the entry or where it points
            case 324: {
              unsigned char first[4];
              const size_t unit = type == 3 ? 2 : 4;
              if (count * unit <= 4) offset = v;
              else if (ReadAt(fd, dir.U32(field), first, unit)) offset = unit == 2 ? dir.U16(first) : dir.U32(first);
              break;
            }
            case 279:
            case 325: bytes = dir.Sum(type, count, field); break;
            case 330:
              if (count == 1) subs.push_back(v);
              else
                for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i) {
                  unsigned char o[4];
                  if (ReadAt(fd, uint64_t{dir.U32(field)} + i * 4, o, 4)) subs.push_back(dir.U32(o));
                }
              break;
          }
        },
        &next);
    if (!read) continue;
    if (next) todo.push_back(next);
    todo.insert(todo.end(), subs.begin(), subs.end());
    if (subType != 1 || w < 1 || w > 2000) continue;
    DecodeCost one;
    if (compression == 7) {
      one = JpegFileCost(fd, offset, reduction, 3);
    } else if (compression == 1) {
      // The strip's bytes, the bitmap made of them and the picture taken from it.
      one = DecodeCost{Pixels(w, h, size_t{3} * 3), SizeOf(w, h), false};
    } else {
      continue;
    }
    // The preview's bytes are read and held beside its decode.
    one.Bytes = Add(one.Bytes, Mul(bytes, 2));
    if (one.Bytes >= cost.Bytes) cost = one;
  }
  return cost;
}

QString TooLargeText(QSize size) {
  return QStringLiteral("The picture is too large to show: %1 x %2").arg(size.width()).arg(size.height());
}

bool GrantDecode(const DecodeCost& cost, QString* error) {
  if (cost.Damaged) {
    if (error) *error = QStringLiteral("The PNG data is damaged");
    return false;
  }
  if (cost.Bytes != kUnknown && cost.Bytes > cost.Cap) {
    if (error) *error = TooLargeText(cost.Size);
    return false;
  }
  return true;
}

}  // namespace tav
