// The planes each interpolation gives on a set of mosaics, held as digests: the drivers are tuned
// for memory and speed, and every such change must leave every sample as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tests/mono/mono_fixture.h"

namespace {

using monotest::kMethods;
using monotest::Method;

struct Case {
  int height, width;
  std::vector<uint8_t> pattern;
  double white;
  unsigned seed;
};

// Smooth shading, a vertical and a horizontal edge, noise, and a few black and clipped samples:
// every branch of the gradient tests and the limits is taken somewhere.
std::vector<uint16_t> Mosaic(const Case& k) {
  std::mt19937 rng(k.seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::uniform_int_distribution<int> spot(0, 199);
  const int top = static_cast<int>(k.white);
  std::vector<uint16_t> v(size_t(k.height) * k.width);
  for (int r = 0; r < k.height; ++r)
    for (int c = 0; c < k.width; ++c) {
      double x = 0.35 + 0.2 * std::sin(c * 0.21) * std::cos(r * 0.17);
      if (c > k.width / 3) x += 0.25;
      if (r > k.height / 2) x *= 0.6;
      x += ((r & 1) ? 0.05 : -0.03) + ((c & 1) ? 0.04 : 0.0) + noise(rng);
      int s = static_cast<int>(std::lround(x * top));
      const int roll = spot(rng);
      if (roll == 0) s = 0;
      if (roll == 1) s = top;
      v[size_t(r) * k.width + c] = static_cast<uint16_t>(std::clamp(s, 0, top));
    }
  return v;
}

uint64_t Digest(const std::vector<uint16_t>& a, uint64_t h = 1469598103934665603ull) {
  for (uint16_t s : a) {
    h = (h ^ (s & 0xff)) * 1099511628211ull;
    h = (h ^ (s >> 8)) * 1099511628211ull;
  }
  return h;
}

const Case kCases[] = {
    {4, 4, {0, 1, 1, 2}, 16383.0, 1},   {5, 7, {1, 0, 2, 1}, 16383.0, 2},   {7, 12, {0, 1, 1, 2}, 4095.0, 3},
    {13, 22, {2, 1, 1, 0}, 65535.0, 4}, {37, 41, {1, 2, 0, 1}, 16383.0, 5}, {64, 30, {0, 1, 1, 2}, 65535.0, 6},
    {101, 67, {1, 0, 2, 1}, 4095.0, 7}, {203, 150, {0, 1, 1, 2}, 16383.0, 8}, {411, 97, {2, 1, 1, 0}, 16383.0, 9},
};

// Recorded from the drivers before their memory was cut; one row per method, one entry per case.
// Since then changed on purpose only by VNG's order of the green estimate (P0 * (sumG / sumC), the
// last two cases) and by bicubic's border taps mirrored onto their own colour (every case).
const uint64_t kExpected[5][std::size(kCases)] = {
    {0xf4b6583de11984d2ull, 0x421e08c3e5bf54ceull, 0x215035866019633eull,
     0x3c5b63cdf8968920ull, 0xcfb8c7dc6112a168ull, 0x35d00cb113060fd6ull,
     0x8b1cd61ea6e707b3ull, 0x54c65622fbfa8bd0ull, 0x373a0ac199bc486eull},  // VNG
    {0x50c93dcfc1929203ull, 0x37a9116532e3111dull, 0xd4d466dbfc78655bull,
     0xe8262dd5786528feull, 0x8b3a39314940afffull, 0x055ac6bf54959f06ull,
     0xf0ab0a8368a18a19ull, 0xdb54a2388e3ab679ull, 0xe7180fba2e4fedcaull},  // ACP
    {0x5d1345dc826530fcull, 0xcc4ab75155314f89ull, 0x0ee702a003292e26ull,
     0x50980e44aa902113ull, 0x806e339c242cea93ull, 0xb6bc9513f05acb71ull,
     0xa2b6df48ea9423ddull, 0x8b780f16c2d850c4ull, 0x980456142fd8a33eull},  // ACP-D
    {0x4d3c7fe82177ff80ull, 0xab972c42cd6f6926ull, 0xdf5408ce86aaa129ull,
     0x313c1cda035b8503ull, 0xb5d8cb1a1b27d582ull, 0x7fc28ff1882cce7dull,
     0x53720f19dc2fc0cbull, 0xfbeca19b84ff0bf9ull, 0x4ecd9cd5b2bb5d58ull},  // LMMSE
    {0x2e74e41ba9515199ull, 0x454355f4f7439858ull, 0x4ba0ad1c20d6135cull,
     0x08fc9155effe733eull, 0xc734eb761d00d420ull, 0x4a2f1fb23bd9f8c1ull,
     0xbda69be5fbb7dd7eull, 0x50a6d8530b3ef9c2ull, 0x6d8a1c1c1bddd8a3ull},  // BC
};

TEST(InterpolationDigests, EveryMethodKeepsItsPlanes) {
  for (size_t m = 0; m < std::size(kMethods); ++m)
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const Case& k = kCases[i];
      const std::vector<uint16_t> samples = Mosaic(k);
      MonoFixture f;
      f.Make(k.height, k.width, [&](int r, int c) { return samples[size_t(r) * k.width + c]; }, k.pattern, k.white);
      ASSERT_TRUE(((*f.negative).*kMethods[m].driver)(true, false));
      uint64_t h = Digest(MonoFixture::Samples(*f.negative->RedPlane));
      h = Digest(MonoFixture::Samples(*f.negative->GreenPlane), h);
      h = Digest(MonoFixture::Samples(*f.negative->BluePlane), h);
      h = Digest(f.Stage1(), h);
      char text[32];
      std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(h));
      EXPECT_EQ(h, kExpected[m][i]) << kMethods[m].name << " case " << i << " (" << k.height << "x" << k.width
                                    << "): " << text;
    }
}

}  // namespace
