#include "platform/gui/image_decode_tiff.h"

#include <QFile>
#include <QImageReader>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tav {
namespace {

// The largest single allocation libtiff may make for a decode: a header asking more is refused
// there (a strip of a 1 GiB picture is the most a decode the program lets through can need).
constexpr tmsize_t kLibtiffAllocLimit = tmsize_t{1} << 30;
// The picture a decode makes, as the other decoders and Qt's readers limit theirs.
constexpr uint64_t kPictureLimit = uint64_t{1} << 30;
// What a decode may hold besides the picture (strip, tile and band buffers).
constexpr uint64_t kWorkLimit = uint64_t{1} << 30;
// A handle's own state: its directory, a codec's tables and window.
constexpr uint64_t kHandleBytes = uint64_t{512} << 10;
// Qt's readers refuse pictures whose decoded size exceeds this many megabytes.
constexpr int kQtAllocationLimitMb = 1024;

uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t Mul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }
uint64_t Ceil(uint64_t a, uint64_t d) { return a / d + (a % d != 0); }

// The file as libtiff reads it: through pread, so that several handles on one descriptor share
// no offset, and with libtiff's messages kept (the first error is the reason) instead of printed.
struct Source {
  int fd = -1;
  uint64_t size = 0;
  uint64_t at = 0;
  std::string error;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  tmsize_t done = 0;
  while (done < n && s->at < s->size) {
    const ssize_t got = ::pread(s->fd, static_cast<char*>(buf) + done, static_cast<size_t>(n - done), static_cast<off_t>(s->at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
    s->at += static_cast<uint64_t>(got);
  }
  return done;
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  // A backward move relative to a position comes as the unsigned image of a negative offset.
  const uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
  s->at = base + off;
  return s->at;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Source*>(h)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s && s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;  // handled: nothing reaches the process-wide handlers
}
int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff prints what a handle of no handlers of its own reports (Qt's reader opens such handles)
// to the standard error: nothing is printed, set before any thread can read a file.
[[maybe_unused]] const bool kProcessHandlersQuiet = [] {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return true;
}();

// One libtiff handle on the file's first page.
class TiffFile {
 public:
  TiffFile(int fd, uint64_t size) {
    fSource.fd = fd;
    fSource.size = size;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibtiffAllocLimit);
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &fSource);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, &fSource);
    fTif = TIFFClientOpenExt("file", "rm", &fSource, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc, options);
    TIFFOpenOptionsFree(options);
  }
  ~TiffFile() {
    if (fTif) TIFFClose(fTif);
  }
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* Tif() const { return fTif; }
  // libtiff's reason for the last failure, or fallback.
  QString Reason(const char* fallback) const {
    return QString::fromUtf8(fSource.error.empty() ? fallback : fSource.error.c_str());
  }

 private:
  Source fSource;
  TIFF* fTif = nullptr;
};

uint64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// How a page is read: its samples by this code (strips or tiles as stored), libtiff's RGBA
// interface for the colour spaces it converts (YCbCr, CIE L*a*b*, LogLuv, old-style JPEG), or
// Qt's reader for what neither takes (floating-point samples among them).
enum class Road { Samples, Rgba, Qt };
enum class Model { Grey, Palette, Rgb, Cmyk };

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  uint32_t tileWidth = 0;   // strips: the width
  uint32_t tileHeight = 0;  // strips: the rows of a strip
  Road road = Road::Qt;
  Model model = Model::Grey;
  int colours = 1;  // samples of colour, before the extra ones
  int alpha = -1;   // the sample holding alpha, -1 none
  bool associated = false;
  bool inverted = false;     // MinIsWhite
  bool ycbcrAsRgb = false;   // JPEG-coded YCbCr, which libjpeg gives as RGB

  bool Separate() const { return planar == PLANARCONFIG_SEPARATE && samples > 1; }
  bool GreyOut() const { return road == Road::Samples && model == Model::Grey && alpha < 0; }
  // The samples the decode reads: the colours and the alpha.
  std::vector<int> Used() const {
    std::vector<int> used;
    for (int s = 0; s < colours; ++s) used.push_back(s);
    if (alpha >= 0) used.push_back(alpha);
    return used;
  }
};

// Settings a handle needs before its sizes are asked or anything is read.
void Prepare(TIFF* tif, const Layout& l) {
  if (l.ycbcrAsRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

// The page's layout and the road it is read by; false when its header gives no size.
bool ReadLayout(TIFF* tif, Layout& l) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height)) return false;
  if (l.width == 0 || l.height == 0) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  uint16_t photometric = 0;
  // Without the tag, as libtiff's RGBA interface takes it.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  l.tiled = TIFFIsTiled(tif) != 0;
  if (l.tiled) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileHeight) ||
        l.tileWidth == 0 || l.tileHeight == 0)
      return false;
  } else {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    l.tileWidth = l.width;
    l.tileHeight = rows == 0 ? l.height : std::min(rows, l.height);
  }

  l.colours = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      l.model = Model::Grey;
      l.colours = 1;
      l.inverted = photometric == PHOTOMETRIC_MINISWHITE;
      break;
    case PHOTOMETRIC_PALETTE: {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        l.model = Model::Palette;
        l.colours = 1;
      }
      break;
    }
    case PHOTOMETRIC_RGB:
      l.model = Model::Rgb;
      l.colours = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
      if (inkset == INKSET_CMYK) {
        l.model = Model::Cmyk;
        l.colours = 4;
      }
      break;
    }
    case PHOTOMETRIC_YCBCR:
      if (l.compression == COMPRESSION_JPEG && !l.Separate() && l.bits == 8) {
        l.model = Model::Rgb;
        l.colours = 3;
        l.ycbcrAsRgb = true;
      }
      break;
    default: break;
  }
  const bool unsignedSamples = l.format == SAMPLEFORMAT_UINT;
  const uint64_t planeBits = uint64_t{l.bits} * (l.Separate() ? 1 : l.samples);
  const bool own = l.colours > 0 && unsignedSamples && l.bits >= 1 && l.bits <= 16 && l.samples >= l.colours &&
                   l.compression != COMPRESSION_OJPEG && (!l.tiled || uint64_t{l.tileWidth} * planeBits % 8 == 0);
  if (own) {
    l.road = Road::Samples;
    uint16_t count = 0;
    uint16_t* types = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &types);
    const int extras = l.samples - l.colours;
    for (int i = 0; types && i < std::min<int>(count, extras); ++i) {
      if (types[i] == EXTRASAMPLE_ASSOCALPHA || types[i] == EXTRASAMPLE_UNASSALPHA) {
        l.alpha = l.colours + i;
        l.associated = types[i] == EXTRASAMPLE_ASSOCALPHA;
        break;
      }
    }
    // A fourth sample of RGB that says nothing of itself is alpha, as Qt's reader took it.
    if (l.alpha < 0 && l.model == Model::Rgb && l.samples == 4 && (count == 0 || (types && types[0] == EXTRASAMPLE_UNSPECIFIED)))
      l.alpha = 3;
    return true;
  }
  char message[1024] = {};
  l.road = unsignedSamples && TIFFRGBAImageOK(tif, message) ? Road::Rgba : Road::Qt;
  return true;
}

// The buffer libtiff reads a strip or tile's coded bytes into: the bytes it claims, cut to ten
// times the decoded size (libtiff's own bound); where the file ends sooner, libtiff's buffer
// grows by tenfold steps from 1 MiB only while the bytes last.
uint64_t CodedBufferBytes(TIFF* tif, uint32_t strile, uint64_t fileSize, uint64_t decoded) {
  uint64_t claim = TIFFGetStrileByteCount(tif, strile);
  const uint64_t offset = TIFFGetStrileOffset(tif, strile);
  if (claim > (uint64_t{1} << 20) && decoded != 0 && (claim - 4096) / 10 > decoded) claim = Add(Mul(decoded, 10), 4096);
  const uint64_t left = offset < fileSize ? fileSize - offset : 0;
  const uint64_t bytes = claim <= left ? claim : std::min(claim, Add(Mul(left, 10), uint64_t{1} << 20));
  return Mul(Ceil(bytes, 1024), 1024);
}

// What a decode holds besides its picture, and the picture.
struct Cost {
  uint64_t work = 0;
  uint64_t picture = 0;
  uint64_t Total() const { return Add(work, picture); }
};

uint64_t PictureBytes(uint64_t width, uint64_t height, int d, uint64_t pixelBytes) {
  const uint64_t w = Ceil(width, d), h = Ceil(height, d);
  return Mul(Mul(Ceil(Mul(w, pixelBytes), 4), 4), h);  // QImage rows are padded to 4 bytes
}

// The cost of a decode of l at d on the handle tif (prepared); false when the file cannot hold
// the strips or tiles its header claims.
bool CostOf(TIFF* tif, const Layout& l, int d, uint64_t fileSize, Cost& cost) {
  const uint32_t striles = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // Each one takes at least a short offset and a short count in the file.
  if (striles == 0 || striles > fileSize / 4 + 1) return false;
  const uint64_t decoded = l.tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  const uint64_t scanline = TIFFScanlineSize64(tif);
  const uint64_t w = l.width, h = l.height;
  const uint64_t outWidth = Ceil(w, d);
  // Per handle: its state, its offset and count arrays, its coded-bytes buffer.
  auto handle = [&](uint32_t first, uint32_t count) {
    uint64_t coded = 0;
    for (uint64_t i = first; i < uint64_t{first} + count && i < striles; ++i)
      coded = std::max(coded, CodedBufferBytes(tif, static_cast<uint32_t>(i), fileSize, decoded));
    return Add(Add(kHandleBytes, Mul(striles, 16)), coded);
  };
  const bool separate = l.Separate();
  const uint32_t perPlane = separate ? striles / l.samples : striles;
  uint64_t work = 0;
  switch (l.road) {
    case Road::Samples: {
      const std::vector<int> used = l.Used();
      const uint64_t planes = separate ? used.size() : 1;
      if (l.tiled) {
        // One handle; a tile and a band of rows a tile high for each plane read.
        uint64_t coded = 0;
        for (size_t p = 0; p < planes; ++p) {
          const uint32_t first = separate ? used[p] * perPlane : 0;
          coded = std::max(coded, handle(first, perPlane));
        }
        work = Add(Add(coded, decoded), Mul(Mul(l.tileHeight, scanline), planes));
      } else {
        // A handle and a scanline for each plane read.
        for (size_t p = 0; p < planes; ++p) {
          const uint32_t first = separate ? used[p] * perPlane : 0;
          work = Add(work, Add(handle(first, perPlane), scanline));
        }
      }
      // The sample levels and a palette of up to 65536 entries.
      work = Add(work, Mul(uint64_t{1} << l.bits, l.model == Model::Palette ? 5 : 1));
      const uint64_t pixel = l.GreyOut() ? 1 : 4;
      if (d > 1) work = Add(work, Add(Mul(w, pixel), Mul(outWidth, 8 * pixel)));
      cost.picture = PictureBytes(w, h, d, pixel);
      break;
    }
    case Road::Rgba: {
      // libtiff decodes a whole strip or tile (a buffer for each of up to four planes) into a
      // raster band of its height.
      const uint64_t planes = separate ? std::min<uint64_t>(l.samples, 4) : 1;
      work = Add(Add(handle(0, striles), Mul(decoded, planes)), Mul(Mul(w, l.tileHeight), 4));
      if (d > 1) work = Add(work, Mul(outWidth, 32));
      cost.picture = PictureBytes(w, h, d, 4);
      break;
    }
    case Road::Qt: {
      // Qt's reader holds the whole picture, up to four samples at their depth, and a decoded
      // strip or tile; a reduction adds the small picture and a row of the whole in 32 bits.
      const uint64_t pixel = std::max<uint64_t>(4, Mul(l.bits, 4) / 8);
      work = Add(Add(handle(0, striles), decoded), Mul(Mul(w, h), pixel));
      if (d > 1) work = Add(work, Add(Mul(w, 4), Mul(outWidth, 32)));
      cost.picture = d > 1 ? PictureBytes(w, h, d, 4) : 0;
      break;
    }
  }
  cost.work = work;
  return true;
}

// The first page opened and costed, the handle kept for the decode.
struct Page {
  std::unique_ptr<TiffFile> file;
  Layout layout;
  uint64_t fileSize = 0;
  QString problem;  // why it cannot be read, when it cannot
};

Page OpenPage(int fd) {
  Page page;
  page.fileSize = FileSize(fd);
  page.file = std::make_unique<TiffFile>(fd, page.fileSize);
  if (!page.file->Tif()) {
    page.problem = page.file->Reason("Not a readable TIFF file");
    return page;
  }
  if (!ReadLayout(page.file->Tif(), page.layout)) {
    page.problem = page.file->Reason("The TIFF's header gives no picture size");
    return page;
  }
  Prepare(page.file->Tif(), page.layout);
  return page;
}

int Divisor(const Layout& l, int divisor) {
  // Past the larger side every divisor gives one pixel.
  return static_cast<int>(std::clamp<int64_t>(divisor, 1, std::max<int64_t>(l.width, l.height)));
}

// Gathers the page's rows into the picture at 1/d: each output pixel the rounded mean of its box.
// Rows come as grey levels or premultiplied QRgb; at d = 1 they are unpacked into the picture.
class Reducer {
 public:
  Reducer(QImage& picture, uint32_t width, uint32_t height, int d, bool grey)
      : fPicture(picture), fWidth(width), fHeight(height), fD(static_cast<uint32_t>(d)), fGrey(grey) {
    if (fD == 1) return;
    fRow.resize(size_t{width} * (grey ? 1 : 4));
    fSums.assign(size_t{Ceil(width, fD)} * (grey ? 1 : 4), 0);
  }

  // Where row y is to be unpacked.
  uint8_t* Row(uint32_t y) { return fD == 1 ? fPicture.scanLine(static_cast<int>(y)) : fRow.data(); }

  // Row y is unpacked.
  void Take(uint32_t y) {
    if (fD == 1) return;
    const uint32_t outWidth = static_cast<uint32_t>(fSums.size() / (fGrey ? 1 : 4));
    for (uint32_t ox = 0, x0 = 0; ox < outWidth; ++ox, x0 += fD) {
      const uint32_t x1 = std::min(fWidth, x0 + fD);
      if (fGrey) {
        uint64_t s = 0;
        for (uint32_t x = x0; x < x1; ++x) s += fRow[x];
        fSums[ox] += s;
        continue;
      }
      const QRgb* px = reinterpret_cast<const QRgb*>(fRow.data());
      uint64_t a = 0, r = 0, g = 0, b = 0;
      for (uint32_t x = x0; x < x1; ++x) {
        a += qAlpha(px[x]);
        r += qRed(px[x]);
        g += qGreen(px[x]);
        b += qBlue(px[x]);
      }
      uint64_t* s = &fSums[size_t{ox} * 4];
      s[0] += a, s[1] += r, s[2] += g, s[3] += b;
    }
    if ((y + 1) % fD != 0 && y + 1 != fHeight) return;
    const uint64_t rows = y % fD + 1;
    uchar* out = fPicture.scanLine(static_cast<int>(y / fD));
    for (uint32_t ox = 0, x0 = 0; ox < outWidth; ++ox, x0 += fD) {
      const uint64_t n = rows * (std::min(fWidth, x0 + fD) - x0);
      auto mean = [n](uint64_t s) { return static_cast<int>((s + n / 2) / n); };
      if (fGrey) {
        out[ox] = static_cast<uchar>(mean(fSums[ox]));
      } else {
        const uint64_t* s = &fSums[size_t{ox} * 4];
        reinterpret_cast<QRgb*>(out)[ox] = qRgba(mean(s[1]), mean(s[2]), mean(s[3]), mean(s[0]));
      }
    }
    std::fill(fSums.begin(), fSums.end(), 0);
  }

 private:
  QImage& fPicture;
  uint32_t fWidth, fHeight, fD;
  bool fGrey;
  std::vector<uint8_t> fRow;
  std::vector<uint64_t> fSums;
};

// Sample i of a row of one plane, bits deep, first bit highest (as libtiff gives them; 16-bit
// samples in the machine's order).
template <int kBits>
inline uint32_t SampleAt(const uint8_t* row, size_t i, int bits) {
  if constexpr (kBits == 8) {
    return row[i];
  } else if constexpr (kBits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  } else {
    const uint64_t bit = uint64_t{i} * static_cast<unsigned>(bits);
    const size_t byte = static_cast<size_t>(bit >> 3);
    const int shift = static_cast<int>(bit & 7);
    uint32_t word = uint32_t{row[byte]} << 16;
    if (shift + bits > 8) word |= uint32_t{row[byte + 1]} << 8;
    if (shift + bits > 16) word |= row[byte + 2];
    return (word >> (24 - shift - bits)) & ((1u << bits) - 1);
  }
}

// Turns rows of samples (one row for each plane read) into grey levels or premultiplied QRgb.
class Unpacker {
 public:
  Unpacker(TIFF* tif, const Layout& l) : fL(l) {
    const uint32_t levels = 1u << l.bits;
    const uint32_t top = levels - 1;
    fLevel.resize(levels);
    for (uint32_t v = 0; v < levels; ++v) fLevel[v] = static_cast<uint8_t>((uint64_t{v} * 255 + top / 2) / top);
    fGrey = fLevel;
    if (l.inverted)
      for (uint8_t& v : fGrey) v = static_cast<uint8_t>(255 - v);
    if (l.model == Model::Palette) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
      // Some writers store the map in 8 bits: then no entry reaches 256 (libtiff's own test).
      bool eight = true;
      for (uint32_t i = 0; i < levels && eight; ++i) eight = r[i] < 256 && g[i] < 256 && b[i] < 256;
      auto level = [eight](uint16_t v) { return eight ? int{v} : (v * 255 + 32767) / 65535; };
      fPalette.resize(levels);
      for (uint32_t i = 0; i < levels; ++i) fPalette[i] = qRgb(level(r[i]), level(g[i]), level(b[i]));
    }
  }

  // planes[s]: the row that holds sample s (a contiguous page: planes[0] holds them all).
  void Row(const uint8_t* const* planes, uint8_t* target) const {
    switch (fL.bits) {
      case 8: Unpack<8>(planes, target); break;
      case 16: Unpack<16>(planes, target); break;
      default: Unpack<0>(planes, target); break;
    }
  }

 private:
  template <int kBits>
  void Unpack(const uint8_t* const* planes, uint8_t* target) const {
    const Layout& l = fL;
    const bool contig = !l.Separate();
    const size_t step = contig ? l.samples : 1;
    const int bits = l.bits;
    auto sample = [&](uint32_t x, int s) {
      return contig ? SampleAt<kBits>(planes[0], size_t{x} * step + s, bits) : SampleAt<kBits>(planes[s], x, bits);
    };
    const uint8_t* level = fLevel.data();
    const uint8_t* grey = fGrey.data();
    if (l.GreyOut()) {
      for (uint32_t x = 0; x < l.width; ++x) target[x] = grey[sample(x, 0)];
      return;
    }
    QRgb* px = reinterpret_cast<QRgb*>(target);
    for (uint32_t x = 0; x < l.width; ++x) {
      int r, g, b;
      switch (l.model) {
        case Model::Grey: r = g = b = grey[sample(x, 0)]; break;
        case Model::Palette: {
          const QRgb c = fPalette[sample(x, 0)];
          r = qRed(c), g = qGreen(c), b = qBlue(c);
          break;
        }
        case Model::Rgb:
          r = level[sample(x, 0)], g = level[sample(x, 1)], b = level[sample(x, 2)];
          break;
        case Model::Cmyk: {
          const int k = 255 - level[sample(x, 3)];
          r = ((255 - level[sample(x, 0)]) * k + 127) / 255;
          g = ((255 - level[sample(x, 1)]) * k + 127) / 255;
          b = ((255 - level[sample(x, 2)]) * k + 127) / 255;
          break;
        }
        default: r = g = b = 0;
      }
      int a = 255;
      if (l.alpha >= 0) {
        a = level[sample(x, l.alpha)];
        if (l.associated) {
          r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
        } else {
          r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
        }
      }
      px[x] = qRgba(r, g, b, a);
    }
  }

  const Layout& fL;
  std::vector<uint8_t> fLevel;  // a sample's 8-bit level
  std::vector<uint8_t> fGrey;   // the same for the grey sample, MinIsWhite inverted
  std::vector<QRgb> fPalette;
};

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// Strips read a scanline at a time: one handle for each plane read, each reading its plane's
// strips in order, so that no strip is decoded twice and only coded bytes are held.
bool ReadStrips(int fd, Page& page, const Unpacker& unpack, Reducer& reducer, QString* error) {
  const Layout& l = page.layout;
  const std::vector<int> used = l.Separate() ? l.Used() : std::vector<int>{0};
  std::vector<std::unique_ptr<TiffFile>> files;
  files.push_back(std::move(page.file));
  for (size_t i = 1; i < used.size(); ++i) {
    files.push_back(std::make_unique<TiffFile>(fd, page.fileSize));
    if (!files.back()->Tif()) return Fail(error, files.back()->Reason("Cannot read the TIFF file"));
    Prepare(files.back()->Tif(), l);
  }
  const tmsize_t scanline = TIFFScanlineSize(files[0]->Tif());
  if (scanline <= 0) return Fail(error, files[0]->Reason("The TIFF's rows have no size"));
  std::vector<std::vector<uint8_t>> rows(used.size(), std::vector<uint8_t>(static_cast<size_t>(scanline)));
  std::vector<const uint8_t*> planes(l.samples, nullptr);
  for (uint32_t y = 0; y < l.height; ++y) {
    for (size_t i = 0; i < used.size(); ++i) {
      const uint16_t sample = l.Separate() ? static_cast<uint16_t>(used[i]) : 0;
      if (TIFFReadScanline(files[i]->Tif(), rows[i].data(), y, sample) < 0)
        return Fail(error, files[i]->Reason("Cannot read the TIFF's strips"));
      planes[l.Separate() ? used[i] : 0] = rows[i].data();
    }
    unpack.Row(planes.data(), reducer.Row(y));
    reducer.Take(y);
  }
  return true;
}

// Tiles read a row of tiles at a time into a band of rows a tile high, for each plane read.
bool ReadTiles(Page& page, const Unpacker& unpack, Reducer& reducer, QString* error) {
  const Layout& l = page.layout;
  TIFF* tif = page.file->Tif();
  const std::vector<int> used = l.Separate() ? l.Used() : std::vector<int>{0};
  const tmsize_t tileSize = TIFFTileSize(tif), tileRow = TIFFTileRowSize(tif), scanline = TIFFScanlineSize(tif);
  if (tileSize <= 0 || tileRow <= 0 || scanline <= 0) return Fail(error, page.file->Reason("The TIFF's tiles have no size"));
  const uint64_t planeBits = uint64_t{l.bits} * (l.Separate() ? 1 : l.samples);
  std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
  std::vector<std::vector<uint8_t>> bands(used.size(), std::vector<uint8_t>(size_t{l.tileHeight} * static_cast<size_t>(scanline)));
  std::vector<const uint8_t*> planes(l.samples, nullptr);
  for (uint32_t y0 = 0; y0 < l.height; y0 += l.tileHeight) {
    const uint32_t rows = std::min(l.tileHeight, l.height - y0);
    for (size_t i = 0; i < used.size(); ++i) {
      const uint16_t sample = l.Separate() ? static_cast<uint16_t>(used[i]) : 0;
      for (uint32_t x0 = 0; x0 < l.width; x0 += l.tileWidth) {
        if (TIFFReadTile(tif, tile.data(), x0, y0, 0, sample) < 0)
          return Fail(error, page.file->Reason("Cannot read the TIFF's tiles"));
        const size_t at = static_cast<size_t>(uint64_t{x0} * planeBits / 8);
        const size_t n = std::min(static_cast<size_t>(tileRow), static_cast<size_t>(scanline) - at);
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(bands[i].data() + size_t{r} * scanline + at, tile.data() + size_t{r} * tileRow, n);
      }
    }
    for (uint32_t r = 0; r < rows; ++r) {
      for (size_t i = 0; i < used.size(); ++i) planes[l.Separate() ? used[i] : 0] = bands[i].data() + size_t{r} * scanline;
      unpack.Row(planes.data(), reducer.Row(y0 + r));
      reducer.Take(y0 + r);
    }
  }
  return true;
}

QImage NewPicture(const Layout& l, int d, QImage::Format format) {
  return QImage(static_cast<int>(Ceil(l.width, d)), static_cast<int>(Ceil(l.height, d)), format);
}

bool DecodeSamples(int fd, Page& page, int d, QImage& out, QString* error) {
  const Layout& l = page.layout;
  const QImage::Format format =
      l.GreyOut() ? QImage::Format_Grayscale8 : l.alpha >= 0 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  QImage picture = NewPicture(l, d, format);
  if (picture.isNull()) return Fail(error, QStringLiteral("The picture is too large to decode"));
  const Unpacker unpack(page.file->Tif(), l);
  Reducer reducer(picture, l.width, l.height, d, l.GreyOut());
  if (!(l.tiled ? ReadTiles(page, unpack, reducer, error) : ReadStrips(fd, page, unpack, reducer, error))) return false;
  out = std::move(picture);
  return true;
}

// The colour spaces libtiff converts itself, a strip or a row of tiles at a time, as stored (the
// orientation the file names is left to the caller).
bool DecodeRgba(Page& page, int d, QImage& out, QString* error) {
  const Layout& l = page.layout;
  TIFF* tif = page.file->Tif();
  char message[1024] = {};
  TIFFRGBAImage img{};
  if (!TIFFRGBAImageBegin(&img, tif, 1, message)) return Fail(error, QString::fromUtf8(message));
  struct End {
    TIFFRGBAImage& img;
    ~End() { TIFFRGBAImageEnd(&img); }
  } end{img};
  img.req_orientation = ORIENTATION_TOPLEFT;
  img.orientation = ORIENTATION_TOPLEFT;
  QImage picture = NewPicture(l, d, img.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (picture.isNull()) return Fail(error, QStringLiteral("The picture is too large to decode"));
  Reducer reducer(picture, l.width, l.height, d, false);
  std::vector<uint32_t> raster(size_t{l.width} * l.tileHeight);
  for (uint32_t y0 = 0; y0 < l.height; y0 += l.tileHeight) {
    const uint32_t rows = std::min(l.tileHeight, l.height - y0);
    img.row_offset = static_cast<int>(y0);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), l.width, rows)) return Fail(error, page.file->Reason("Cannot read the TIFF's strips"));
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* in = raster.data() + size_t{r} * l.width;
      QRgb* px = reinterpret_cast<QRgb*>(reducer.Row(y0 + r));
      for (uint32_t x = 0; x < l.width; ++x) px[x] = qRgba(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x]), TIFFGetA(in[x]));
      reducer.Take(y0 + r);
    }
  }
  out = std::move(picture);
  return true;
}

// What neither road takes goes to Qt's reader, as every TIFF did before, and is reduced after.
bool DecodeWithQt(int fd, int d, QImage& out, QString* error) {
  const int own = ::dup(fd);
  QFile file;
  if (own < 0 || !file.open(own, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (own >= 0) ::close(own);
    return Fail(error, QStringLiteral("Cannot read the file"));
  }
  if (!file.seek(0)) return Fail(error, file.errorString());
  QImageReader reader(&file, "tiff");
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kQtAllocationLimitMb);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return Fail(error, reader.errorString());
  if (d == 1) {
    out = std::move(image);
    return true;
  }
  Layout l;
  l.width = static_cast<uint32_t>(image.width());
  l.height = static_cast<uint32_t>(image.height());
  const bool alpha = image.hasAlphaChannel();
  QImage picture = NewPicture(l, d, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (picture.isNull()) return Fail(error, QStringLiteral("The picture is too large to decode"));
  Reducer reducer(picture, l.width, l.height, d, false);
  for (int y = 0; y < image.height(); ++y) {
    // A row of the whole converted at a time: no second copy of it.
    QImage line(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format());
    line.setColorTable(image.colorTable());
    const QImage row = line.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::memcpy(reducer.Row(static_cast<uint32_t>(y)), row.constScanLine(0), size_t{l.width} * 4);
    reducer.Take(static_cast<uint32_t>(y));
  }
  out = std::move(picture);
  return true;
}

// The first page's size, reduction and cost, each from a page opened once.
QSize PageSize(const Page& page) {
  if (!page.problem.isEmpty()) return QSize();
  const Layout& l = page.layout;
  if (l.width > INT32_MAX || l.height > INT32_MAX) return QSize();
  return QSize(static_cast<int>(l.width), static_cast<int>(l.height));
}

int PageReduction(const Page& page, const std::function<int(QSize)>& reduction) {
  if (!reduction) return 1;
  const QSize size = PageSize(page);
  return size.isValid() ? std::max(1, reduction(size)) : 1;
}

size_t PageDecodeBytes(const Page& page, int divisor) {
  if (!page.problem.isEmpty()) return SIZE_MAX;
  Cost cost;
  if (!CostOf(page.file->Tif(), page.layout, Divisor(page.layout, divisor), page.fileSize, cost)) return SIZE_MAX;
  return static_cast<size_t>(std::min<uint64_t>(cost.Total(), SIZE_MAX - 1));
}

}  // namespace

bool IsTiffFile(int fd) {
  unsigned char start[4] = {};
  if (::pread(fd, start, sizeof start, 0) != 4) return false;
  // Classic (42) and BigTIFF (43) headers.
  const bool little = start[0] == 'I' && start[1] == 'I' && start[3] == 0 && (start[2] == 42 || start[2] == 43);
  const bool big = start[0] == 'M' && start[1] == 'M' && start[2] == 0 && (start[3] == 42 || start[3] == 43);
  return little || big;
}

QSize TiffFileSize(int fd) { return PageSize(OpenPage(fd)); }

int TiffReduction(int fd, const std::function<int(QSize)>& reduction) {
  return reduction ? PageReduction(OpenPage(fd), reduction) : 1;
}

size_t TiffDecodeBytes(int fd, int divisor) { return PageDecodeBytes(OpenPage(fd), divisor); }

size_t TiffReducedDecodeBytes(int fd, const std::function<int(QSize)>& reduction, QSize& size) {
  const Page page = OpenPage(fd);
  size = PageSize(page);
  return PageDecodeBytes(page, PageReduction(page, reduction));
}

bool DecodeTiffReduced(int fd, int divisor, QImage& out, QSize& fullSize, QString* error) {
  Page page = OpenPage(fd);
  if (!page.problem.isEmpty()) return Fail(error, page.problem);
  const Layout& l = page.layout;
  if (l.width > INT32_MAX || l.height > INT32_MAX) return Fail(error, QStringLiteral("The picture is too large to decode"));
  const int d = Divisor(l, divisor);
  Cost cost;
  if (!CostOf(page.file->Tif(), l, d, page.fileSize, cost))
    return Fail(error, QStringLiteral("The file is too short for the strips its header claims"));
  if (cost.picture > kPictureLimit || cost.work > kWorkLimit + (l.road == Road::Qt ? kPictureLimit : 0))
    return Fail(error, QStringLiteral("The picture is too large to decode"));
  QImage image;
  bool ok = false;
  switch (l.road) {
    case Road::Samples: ok = DecodeSamples(fd, page, d, image, error); break;
    case Road::Rgba: ok = DecodeRgba(page, d, image, error); break;
    case Road::Qt: {
      page.file.reset();
      ok = DecodeWithQt(fd, d, image, error);
      break;
    }
  }
  if (!ok) return false;
  fullSize = QSize(static_cast<int>(l.width), static_cast<int>(l.height));
  out = std::move(image);
  return true;
}

}  // namespace tav
