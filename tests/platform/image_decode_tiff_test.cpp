#include "platform/gui/image_decode_tiff.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/image_decode.h"
#include "tests/common/testdata.h"
#include "tests/common/tiff_fixture.h"

namespace {

using tavtest::TiffShape;

// A descriptor on a file, closed with the scope.
class Fd {
 public:
  explicit Fd(const std::string& path) : fFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fFd >= 0) ::close(fFd);
  }
  operator int() const { return fFd; }

 private:
  int fFd;
};

int Level(uint32_t v, int bits) {
  const uint64_t top = (uint64_t{1} << bits) - 1;
  return static_cast<int>((v * 255 + top / 2) / top);
}

// What the page shows, worked out from the samples the fixture wrote: grey levels, or colours
// premultiplied by their alpha.
QImage Truth(const TiffShape& t) {
  const bool grey = (t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE) && t.alpha < 0;
  const bool alpha = t.alpha >= 0;
  QImage img(static_cast<int>(t.width), static_cast<int>(t.height),
             grey ? QImage::Format_Grayscale8 : alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  for (uint32_t y = 0; y < t.height; ++y)
    for (uint32_t x = 0; x < t.width; ++x) {
      auto level = [&](int s) { return Level(tavtest::TiffSample(t, x, y, s), t.bits); };
      int r = 0, g = 0, b = 0;
      switch (t.photometric) {
        case PHOTOMETRIC_MINISWHITE: r = g = b = 255 - level(0); break;
        case PHOTOMETRIC_MINISBLACK: r = g = b = level(0); break;
        case PHOTOMETRIC_PALETTE: {
          uint16_t pr, pg, pb;
          tavtest::TiffPaletteEntry(tavtest::TiffSample(t, x, y, 0), 1u << t.bits, pr, pg, pb);
          r = (pr * 255 + 32767) / 65535, g = (pg * 255 + 32767) / 65535, b = (pb * 255 + 32767) / 65535;
          break;
        }
        case PHOTOMETRIC_SEPARATED: {
          const int k = 255 - level(3);
          r = ((255 - level(0)) * k + 127) / 255, g = ((255 - level(1)) * k + 127) / 255, b = ((255 - level(2)) * k + 127) / 255;
          break;
        }
        default: r = level(0), g = level(1), b = level(2);
      }
      if (grey) {
        img.scanLine(static_cast<int>(y))[x] = static_cast<uchar>(r);
        continue;
      }
      int a = 255;
      if (alpha) {
        a = level(t.samples - 1);
        if (t.alpha != EXTRASAMPLE_ASSOCALPHA) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      reinterpret_cast<QRgb*>(img.scanLine(static_cast<int>(y)))[x] = qRgba(r, g, b, a);
    }
  return img;
}

// The mean of each d x d box (cut by the edges), rounded, in the picture's own channels.
QImage BoxMean(const QImage& src, int d) {
  const bool grey = src.format() == QImage::Format_Grayscale8;
  const int w = src.width(), h = src.height(), ow = (w + d - 1) / d, oh = (h + d - 1) / d;
  QImage out(ow, oh, src.format());
  for (int oy = 0; oy < oh; ++oy)
    for (int ox = 0; ox < ow; ++ox) {
      long sum[4] = {}, n = 0;
      for (int y = oy * d; y < std::min(h, oy * d + d); ++y)
        for (int x = ox * d; x < std::min(w, ox * d + d); ++x, ++n) {
          if (grey) {
            sum[0] += src.constScanLine(y)[x];
          } else {
            const QRgb p = reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
            sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
          }
        }
      auto mean = [n](long s) { return static_cast<int>((s + n / 2) / n); };
      if (grey)
        out.scanLine(oy)[ox] = static_cast<uchar>(mean(sum[0]));
      else
        reinterpret_cast<QRgb*>(out.scanLine(oy))[ox] = qRgba(mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3]));
    }
  return out;
}

// The largest difference of a channel between two pictures of one size and format.
int Worst(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return 1000;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (a.format() == QImage::Format_Grayscale8) {
        worst = std::max(worst, std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]));
        continue;
      }
      const QRgb p = reinterpret_cast<const QRgb*>(a.constScanLine(y))[x];
      const QRgb q = reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
      for (int c : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
        worst = std::max(worst, std::abs(c));
    }
  return worst;
}

// Qt's whole decode of the file in the format of ours (RGB32 pictures are compared opaque).
QImage QtDecode(const std::string& path, QImage::Format format) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(false);
  QImage img;
  if (!reader.read(&img)) return QImage();
  return img.convertToFormat(format);
}

// The decode at 1/d of a 101 x 67 fixture, its sizes checked; null when it failed.
QImage DecodeFixture(const std::string& path, int d) {
  const Fd fd(path);
  QImage out;
  QSize full;
  QString error;
  EXPECT_TRUE(tav::DecodeTiffReduced(fd, d, out, full, &error)) << error.toStdString();
  EXPECT_EQ(full, QSize(101, 67));
  EXPECT_EQ(out.size(), QSize((101 + d - 1) / d, (67 + d - 1) / d));
  return out;
}

std::string Name(const TiffShape& t, const char* model) {
  std::string n = model;
  n += t.tile ? " tiles" : " strips";
  n += t.planar == PLANARCONFIG_SEPARATE ? " separate" : "";
  n += " compression " + std::to_string(t.compression);
  if (t.bigEndian) n += " big-endian";
  if (t.bigTiff) n += " BigTIFF";
  return n;
}

}  // namespace

// Every layout the strip reads itself, at divisors that leave cut boxes at the right and bottom
// edges (the sides are no multiple of any), against the mean of each box of what the file holds,
// and of Qt's whole decode where Qt reads the layout.
TEST(TiffDecode, ReducedDecodesAreTheBoxMeansOfTheWholePicture) {
  const std::string dir = tavtest::MakeTempDir("tiff-reduced") + "/";
  struct Model {
    const char* name;
    uint16_t bits, samples, photometric;
    int alpha;
  } models[] = {
      {"grey 8", 8, 1, PHOTOMETRIC_MINISBLACK, -1},
      {"grey 16", 16, 1, PHOTOMETRIC_MINISBLACK, -1},
      {"grey 4", 4, 1, PHOTOMETRIC_MINISBLACK, -1},
      {"bilevel min-is-white", 1, 1, PHOTOMETRIC_MINISWHITE, -1},
      {"grey 8 with alpha", 8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA},
      {"RGB 8", 8, 3, PHOTOMETRIC_RGB, -1},
      {"RGB 16", 16, 3, PHOTOMETRIC_RGB, -1},
      {"RGB 12", 12, 3, PHOTOMETRIC_RGB, -1},
      {"RGBA 8 unassociated", 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA},
      {"RGBA 8 associated", 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA},
      {"RGBA 8 unspecified", 8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED},
      {"RGBA 16 unassociated", 16, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA},
      {"palette 8", 8, 1, PHOTOMETRIC_PALETTE, -1},
      {"palette 4", 4, 1, PHOTOMETRIC_PALETTE, -1},
      {"palette 16", 16, 1, PHOTOMETRIC_PALETTE, -1},
      {"CMYK 8", 8, 4, PHOTOMETRIC_SEPARATED, -1},
      {"CMYK 16", 16, 4, PHOTOMETRIC_SEPARATED, -1},
  };
  const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS};
  int file = 0;
  for (const Model& m : models) {
    for (uint32_t tile : {0u, 16u}) {
      for (uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
        if (planar == PLANARCONFIG_SEPARATE && m.samples == 1) continue;
        TiffShape t;
        t.width = 101, t.height = 67;
        t.bits = m.bits, t.samples = m.samples, t.photometric = m.photometric, t.alpha = m.alpha;
        t.tile = tile, t.planar = planar, t.rowsPerStrip = 5;
        t.compression = compressions[file % 4];
        // Byte order and BigTIFF change only how libtiff reads the header and swaps samples.
        t.bigEndian = file % 3 == 1;
        t.bigTiff = file % 5 == 2;
        ++file;
        const std::string name = Name(t, m.name);
        SCOPED_TRACE(name);
        const std::string path = dir + std::to_string(file) + ".tif";
        ASSERT_TRUE(tavtest::WriteTiff(path, t));
        const QImage truth = Truth(t);
        const QImage qt = QtDecode(path, truth.format());
        for (int d : {1, 2, 3, 7, 500}) {
          SCOPED_TRACE("divisor " + std::to_string(d));
          const QImage out = DecodeFixture(path, d);
          ASSERT_EQ(out.format(), truth.format());
          EXPECT_LE(Worst(out, BoxMean(truth, d)), 1);
          // Qt reads 16-bit palettes, 12-bit and 16-bit CMYK samples not at all, drops the alpha
          // of grey and misreads 16-bit samples stored in planes apart.
          const bool qtMisreads = m.samples == 2 || (m.bits == 16 && planar == PLANARCONFIG_SEPARATE);
          if (!qt.isNull() && !qtMisreads) {
            EXPECT_LE(Worst(out, BoxMean(qt, d)), 2);
          }
        }
      }
    }
  }
}

// The layouts libtiff codes or converts itself: JPEG-coded strips and tiles (YCbCr given as RGB by
// libjpeg), YCbCr and CIE L*a*b* through libtiff's RGBA interface, CCITT bilevel, and 32-bit
// floating-point samples, which go to Qt's reader. Each against Qt's whole decode.
TEST(TiffDecode, CodedAndConvertedLayoutsAgreeWithQtsDecode) {
  const std::string dir = tavtest::MakeTempDir("tiff-coded") + "/";
  struct Case {
    const char* name;
    uint16_t bits, samples, photometric, compression;
    uint32_t tile, rowsPerStrip;
    uint16_t subsampling, format;
    QImage::Format format8;
    int tolerance;
  } cases[] = {
      {"JPEG YCbCr strips", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 0, 16, 1, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"JPEG YCbCr tiles", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 32, 0, 1, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"JPEG RGB strips", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 0, 8, 1, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"JPEG grey strips", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 0, 8, 1, SAMPLEFORMAT_UINT, QImage::Format_Grayscale8, 2},
      {"YCbCr 4:4:4 strips", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 0, 5, 1, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"YCbCr 4:2:0 one strip", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 0, 0, 2, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"CIE L*a*b* strips", 8, 3, PHOTOMETRIC_CIELAB, COMPRESSION_LZW, 0, 5, 1, SAMPLEFORMAT_UINT, QImage::Format_RGB32, 2},
      {"CCITT group 4 bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, 0, 1, SAMPLEFORMAT_UINT, QImage::Format_Grayscale8, 0},
      {"CCITT group 3 bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 0, 9, 1, SAMPLEFORMAT_UINT, QImage::Format_Grayscale8, 0},
      {"float RGB", 32, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0, 5, 1, SAMPLEFORMAT_IEEEFP, QImage::Format_RGB32, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffShape t;
    t.width = 101, t.height = 67;
    t.bits = c.bits, t.samples = c.samples, t.photometric = c.photometric, t.compression = c.compression;
    t.tile = c.tile, t.rowsPerStrip = c.rowsPerStrip, t.subsampling = c.subsampling, t.format = c.format;
    const std::string path = dir + c.name + ".tif";
    ASSERT_TRUE(tavtest::WriteTiff(path, t));
    const QImage qt = QtDecode(path, c.format8);
    ASSERT_FALSE(qt.isNull());
    for (int d : {1, 3, 8}) {
      SCOPED_TRACE("divisor " + std::to_string(d));
      const QImage out = DecodeFixture(path, d);
      ASSERT_FALSE(out.isNull());
      // Qt's own picture for what it decodes whole.
      const QImage ours = out.convertToFormat(c.format8);
      EXPECT_LE(Worst(ours, BoxMean(qt, d)), c.tolerance);
    }
  }
}

namespace {
using tavtest::kAtData;
using tavtest::RawTiffEntry;

// An 8x8 grey picture of one strip, the entries after the given ones (an entry of the same tag
// given before replaces the default).
std::string GreyTiff(std::vector<RawTiffEntry> entries, const std::string& data = std::string(64, '\x40'), uint32_t ifdAt = 8) {
  const std::vector<RawTiffEntry> defaults = {
      {256, 4, 1, {8}}, {257, 4, 1, {8}}, {258, 3, 1, {8}}, {259, 3, 1, {1}}, {262, 3, 1, {1}},
      {273, 4, 1, {kAtData}}, {277, 3, 1, {1}}, {278, 4, 1, {8}}, {279, 4, 1, {64}},
  };
  for (const RawTiffEntry& d : defaults)
    if (std::none_of(entries.begin(), entries.end(), [&](const RawTiffEntry& e) { return e.tag == d.tag; })) entries.push_back(d);
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const RawTiffEntry& e) { return e.count == 0; }), entries.end());
  std::sort(entries.begin(), entries.end(), [](const RawTiffEntry& a, const RawTiffEntry& b) { return a.tag < b.tag; });
  return tavtest::RawTiff(entries, data, ifdAt);
}


// Everything the process writes to its standard error while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : fPath(path) {
    std::fflush(stderr);
    fSaved = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { Restore(); }
  std::string Text() {
    Restore();
    return tavtest::FileText(fPath);
  }

 private:
  void Restore() {
    if (fSaved < 0) return;
    std::fflush(stderr);
    ::dup2(fSaved, 2);
    ::close(fSaved);
    fSaved = -1;
  }
  std::string fPath;
  int fSaved = -1;
};
}  // namespace

// Headers that claim what the file cannot hold: each decode fails with a reason, leaves the
// picture as it was, holds little, and nothing of libtiff's reaches the standard error. The
// cost is read from the same header: small, or the honest size of what the header claims.
TEST(TiffDecode, HostileHeadersFailWithAReasonHoldingLittle) {
  const std::string dir = tavtest::MakeTempDir("tiff-hostile") + "/";
  // A deflate picture of one strip, and its strip's bytes.
  std::string deflate, strip;
  {
    TiffShape t;
    t.width = 300, t.height = 200, t.samples = 1, t.photometric = PHOTOMETRIC_MINISBLACK;
    t.compression = COMPRESSION_ADOBE_DEFLATE, t.rowsPerStrip = 0;
    ASSERT_TRUE(tavtest::WriteTiff(dir + "whole.tif", t));
    deflate = tavtest::FileText(dir + "whole.tif");
    TIFF* tif = TIFFOpen((dir + "whole.tif").c_str(), "r");
    ASSERT_TRUE(tif);
    strip = deflate.substr(TIFFGetStrileOffset(tif, 0), TIFFGetStrileByteCount(tif, 0));
    TIFFClose(tif);
  }
  const std::vector<RawTiffEntry> deflate300x200 = {{256, 4, 1, {300}}, {257, 4, 1, {200}}, {259, 3, 1, {8}},
                                                    {278, 4, 1, {200}}, {279, 4, 1, {static_cast<uint32_t>(strip.size())}}};
  std::string noise(300, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 151 + 7);
  const uint32_t big = 0x7FFFFFFF;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t wholeCostAtLeast;    // the cost of the whole picture as claimed
    uint64_t reducedCostAtLeast;  // the same at 1/64: the claimed buffers stay whatever the divisor
  } cases[] = {
      {"65535 x 65535 in 64 bytes", GreyTiff({{256, 4, 1, {65535}}, {257, 4, 1, {65535}}, {278, 4, 1, {65535}}}), 0, 0},
      {"65535 x 65535 deflate in 300 bytes",
       GreyTiff({{256, 4, 1, {65535}}, {257, 4, 1, {65535}}, {259, 3, 1, {8}}, {278, 4, 1, {65535}}, {279, 4, 1, {300}}}, noise),
       4 * kGiB - kGiB / 8, 0},
      {"rows per strip 0", GreyTiff({{278, 4, 1, {0}}}), 0, 0},
      {"a strip past the end", GreyTiff({{273, 4, 1, {1000000000}}}), 0, 0},
      {"a strip claiming a gigabyte", GreyTiff({{259, 3, 1, {8}}, {279, 4, 1, {0x40000000}}}, noise), 0, 0},
      {"tiles of 2^31 x 2^31",
       GreyTiff({{273, 4, 0, {}}, {279, 4, 0, {}}, {278, 4, 0, {}}, {322, 4, 1, {0x80000000}}, {323, 4, 1, {0x80000000}},
                 {324, 4, 1, {kAtData}}, {325, 4, 1, {64}}}),
       kGiB, kGiB},
      {"more strips than the file holds", GreyTiff({{257, 4, 1, {big}}, {278, 4, 1, {1}}, {273, 4, big, {kAtData, kAtData}}, {279, 4, big, {64, 64}}}), 0, 0},
      {"65535 planes apart", GreyTiff({{277, 3, 1, {65535}}, {284, 3, 1, {2}}}), 0, 0},
      {"no width", GreyTiff({{256, 4, 0, {}}}), 0, 0},
      {"directory past the end", GreyTiff({}, std::string(64, '\x40'), 1000000), 0, 0},
      {"17-bit samples", GreyTiff({{258, 3, 1, {17}}}), 0, 0},
      {"0-bit samples", GreyTiff({{258, 3, 1, {0}}}), 0, 0},
      {"deflate noise", GreyTiff({{259, 3, 1, {8}}}, noise), 0, 0},
      {"a deflate strip cut short", GreyTiff(deflate300x200, strip.substr(0, strip.size() / 2)), 0, 0},
      {"a file cut before its directory", deflate.substr(0, deflate.size() / 2), 0, 0},
      {"magic, then noise", std::string("II*\0", 4) + noise, 0, 0},
      {"a BigTIFF header alone", std::string("II+\0\x08\0\0\0", 8), 0, 0},
  };
  StderrCapture capture(dir + "stderr.txt");
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = tavtest::StatusKb("VmHWM:");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "hostile.tif";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    const Fd fd(path);
    EXPECT_TRUE(tav::IsTiffFile(fd));
    for (int d : {1, 64}) {
      SCOPED_TRACE("divisor " + std::to_string(d));
      // Unknown, small, or what the header claims.
      const size_t cost = tav::TiffDecodeBytes(fd, d);
      const uint64_t claimed = d == 1 ? c.wholeCostAtLeast : c.reducedCostAtLeast;
      if (claimed) {
        EXPECT_GE(cost, claimed);
      } else if (cost != SIZE_MAX) {
        EXPECT_LT(cost, size_t{64} << 20);
      }
      QImage out(1, 1, QImage::Format_RGB32);
      QSize full(-5, -5);
      QString error;
      EXPECT_FALSE(tav::DecodeTiffReduced(fd, d, out, full, &error));
      EXPECT_FALSE(error.isEmpty());
      EXPECT_EQ(out.size(), QSize(1, 1));
      EXPECT_EQ(full, QSize(-5, -5));
    }
  }
  EXPECT_LT(tavtest::StatusKb("VmHWM:") - before, 64 * 1024);
  EXPECT_EQ(capture.Text(), "");
}

namespace {
// The resident bytes a decode adds at its peak, measured in a child process whose allocator maps
// every large buffer afresh, after a decode of a small file of the same layout has brought in the
// code and first-use state (kilobytes; -1 when the decode failed or the child did not report).
long DecodePeakKb(const std::string& path, const std::string& small, int d) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    {
      const Fd fd(small);
      QImage picture;
      QSize full;
      tav::DecodeTiffReduced(fd, d, picture, full, nullptr);
    }
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = tavtest::StatusKb("VmRSS:");
    QImage picture;
    QSize full;
    bool ok;
    {
      const Fd fd(path);
      ok = tav::DecodeTiffReduced(fd, d, picture, full, nullptr);
    }
    const long grown = ok ? tavtest::StatusKb("VmHWM:") - base : -1;
    (void)!::write(out[1], &grown, sizeof grown);
    ::_exit(0);
  }
  ::close(out[1]);
  long grown = -1;
  if (pid < 0 || ::read(out[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(out[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return grown;
}
}  // namespace

// What TiffDecodeBytes books against what the decode holds at its peak, for each road: never
// less (but for a few pages of the allocator's own), never wildly more. A 16000 x 16000 deflate
// picture of zeros (746 KB) read for a thumbnail holds a strip's coded bytes and a row, not the
// picture; read whole it holds the one picture.
TEST(TiffDecode, TheCostCoversTheMeasuredPeak) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator holds memory of its own";
#endif
  const std::string dir = tavtest::MakeTempDir("tiff-peak") + "/";
  struct Case {
    const char* name;
    TiffShape shape;
    int d;
    long peakBelowKb;  // 0: no bound but the cost's
  };
  auto shape = [](uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression,
                  uint32_t rowsPerStrip, uint32_t tile = 0, uint16_t planar = PLANARCONFIG_CONTIG) {
    TiffShape t;
    t.width = w, t.height = h, t.bits = bits, t.samples = samples, t.photometric = photometric;
    t.compression = compression, t.rowsPerStrip = rowsPerStrip, t.tile = tile, t.planar = planar;
    return t;
  };
  TiffShape zeros = shape(16000, 16000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0);
  zeros.zeros = true;
  TiffShape rgba = shape(3000, 2000, 16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, 256, PLANARCONFIG_SEPARATE);
  rgba.alpha = EXTRASAMPLE_UNASSALPHA;
  TiffShape real = shape(1000, 800, 32, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 16);
  real.format = SAMPLEFORMAT_IEEEFP;
  const Case cases[] = {
      {"16000 x 16000 zeros, thumbnail", zeros, 80, 100 * 1024},
      {"16000 x 16000 zeros, whole", zeros, 1, (1 << 20) + 32 * 1024},
      {"RGB one uncompressed strip, whole", shape(3000, 2000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0), 1, 0},
      {"RGB uncompressed strips of 500 rows", shape(3000, 2000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 500), 10, 0},
      {"grey one deflate strip", shape(3000, 2000, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 0), 7, 0},
      {"RGBA 16-bit LZW tiles, planes apart", rgba, 4, 0},
      {"YCbCr strips of 64 rows", shape(2000, 1500, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, 64), 3, 0},
      {"float RGB through Qt, whole", real, 1, 0},
      {"float RGB through Qt, reduced", real, 5, 0},
  };
  std::string written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + std::to_string(c.shape.width) + "-" + std::to_string(c.shape.compression) + "-" +
                             std::to_string(c.shape.bits) + "-" + std::to_string(c.shape.rowsPerStrip) + ".tif";
    if (path != written) {
      ASSERT_TRUE(tavtest::WriteTiff(path, c.shape));
      TiffShape small = c.shape;
      small.width = small.height = 64;
      ASSERT_TRUE(tavtest::WriteTiff(path + ".small.tif", small));
      written = path;
    }
    const long peak = DecodePeakKb(path, path + ".small.tif", c.d);
    ASSERT_GE(peak, 0);
    const Fd fd(path);
    const long cost = static_cast<long>(tav::TiffDecodeBytes(fd, c.d) / 1024);
    std::printf("%-40s divisor %3d: cost %8ld KB, peak %8ld KB\n", c.name, c.d, cost, peak);
    // The allocator's own pages aside, the cost covers the peak, and books at most half again.
    EXPECT_LE(peak, cost + 1024);
    EXPECT_LE(cost, peak + peak / 2 + 2048);
    if (c.peakBelowKb) {
      EXPECT_LT(peak, c.peakBelowKb);
    }
  }
}

// The strip's and the viewer's road: a TIFF is known by its first bytes whatever its name or kind,
// decoded at the divisor the reduction asks for its size, costed at the same divisor; the first
// page of several is read, stored as it is (its orientation is the caller's).
TEST(TiffDecode, TheDecodeOfAnyFileKnownAsATiffTakesTheAskedDivisor) {
  const std::string dir = tavtest::MakeTempDir("tiff-road") + "/";
  struct Case {
    const char* name;
    int kind;  // the kind its name gives
    bool bigEndian, bigTiff;
    uint32_t pages;
    uint16_t orientation;
  } cases[] = {
      {"pages.tif", 1, false, false, 3, 0},  {"turned.tif", 1, true, false, 1, 6},
      {"big.tif", 1, false, true, 1, 0},     {"named.png", 4, true, true, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffShape t;
    t.width = 250, t.height = 120, t.compression = COMPRESSION_LZW;
    t.bigEndian = c.bigEndian, t.bigTiff = c.bigTiff, t.pages = c.pages, t.orientation = c.orientation;
    const std::string path = dir + c.name;
    ASSERT_TRUE(tavtest::WriteTiff(path, t));
    QSize asked;
    const auto reduction = [&asked](QSize size) {
      asked = size;
      return 7;
    };
    QImage out;
    QSize full;
    ASSERT_TRUE(tav::DecodeImageFileReduced(path, c.kind, reduction, out, full));
    EXPECT_EQ(asked, QSize(250, 120));
    EXPECT_EQ(full, QSize(250, 120));
    EXPECT_EQ(out.size(), QSize(36, 18));
    EXPECT_LE(Worst(out, BoxMean(Truth(t), 7)), 1);
    const Fd fd(path);
    EXPECT_EQ(tav::ImageDecodeBytes(path, c.kind, reduction), tav::TiffDecodeBytes(fd, 7));
    EXPECT_LT(tav::TiffDecodeBytes(fd, 7), tav::TiffDecodeBytes(fd, 1));
    QImage whole;
    ASSERT_TRUE(tav::DecodeImageFile(path, c.kind, whole));
    EXPECT_EQ(whole.size(), QSize(250, 120));
  }
  // The magic of both byte orders, classic and BigTIFF, and nothing else.
  struct Magic {
    std::string bytes;
    bool tiff;
  } magics[] = {{std::string("II*\0", 4), true},  {std::string("MM\0*", 4), true}, {std::string("II+\0", 4), true},
                {std::string("MM\0+", 4), true},  {std::string("II*", 3), false},  {std::string("MM*\0", 4), false},
                {"\xFF\xD8\xFF\xE0", false},      {"\x89PNG", false}};
  for (const Magic& m : magics) {
    std::ofstream(dir + "magic", std::ios::binary | std::ios::trunc) << m.bytes;
    const Fd fd(dir + "magic");
    EXPECT_EQ(tav::IsTiffFile(fd), m.tiff) << m.bytes;
  }
}
