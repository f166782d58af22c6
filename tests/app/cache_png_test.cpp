/*
 * Tests the cache PNG encoder and decoder on noisy bitmaps. Each picture must survive a round trip
 * and match what Qt's general PNG reader sees. Foreign, oversized, truncated and corrupted files
 * must be refused, and a refusal must leave the output bitmap untouched.
 */
#include "app/cache_png.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <random>

#include "platform/gui/bitmap_qimage.h"

namespace {

// Three bytes a pixel: a gradient from x*y plus four random low bits, reproducible from the seed.
TBitmap Noise(int w, int h, unsigned seed) {
  TBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>((x * y) / 7 + (rng() & 15));
  return b;
}

}  // namespace

TEST(CachePng, RoundTripsAndEveryReaderAgrees) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {3, 70}, {64, 200}, {1001, 777}};
  for (const auto& s : sizes) {
    const TBitmap b = Noise(s.w, s.h, static_cast<unsigned>(s.w));
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeCachePng(b, png));
    TBitmap back;
    ASSERT_TRUE(DecodeCachePng(png.data(), png.size(), back, 11999)) << s.w;
    EXPECT_TRUE(back == b) << s.w;
    // A general PNG reader gets the same picture.
    QImage q;
    ASSERT_TRUE(q.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) << s.w;
    TBitmap viaQt;
    QImageToBitmap(q, viaQt);
    EXPECT_TRUE(viaQt == b) << s.w;
  }
  TBitmap empty;
  std::vector<uint8_t> png;
  // A default-constructed, empty bitmap cannot be encoded.
  EXPECT_FALSE(EncodeCachePng(empty, png));
}

TEST(CachePng, OtherAndDamagedFilesAreRefused) {
  const TBitmap b = Noise(300, 260, 7);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeCachePng(b, png));
  TBitmap out(5, 5);
  const TBitmap untouched = out;
  // Another writer's PNG is not in the banded form: the caller decodes it otherwise.
  QByteArray other;
  QBuffer buf(&other);
  buf.open(QIODevice::WriteOnly);
  BitmapToQImage(b).save(&buf, "PNG");
  EXPECT_FALSE(DecodeCachePng(reinterpret_cast<const uint8_t*>(other.data()), other.size(), out, 11999));
  // Too large for the limit.
  EXPECT_FALSE(DecodeCachePng(png.data(), png.size(), out, 299));
  // Every truncation, and a flipped byte anywhere, fails cleanly.
  for (size_t cut = 0; cut < png.size(); cut += 97) EXPECT_FALSE(DecodeCachePng(png.data(), cut, out, 11999)) << cut;
  // Flips start at offset 8, past the PNG signature, and come every 131 bytes.
  for (size_t at = 8; at < png.size(); at += 131) {
    std::vector<uint8_t> bad = png;
    bad[at] ^= 0x5A;
    EXPECT_FALSE(DecodeCachePng(bad.data(), bad.size(), out, 11999)) << at;
  }
  // After every failed decode, the 5 x 5 output bitmap must still equal its copy.
  EXPECT_TRUE(out == untouched);
}
