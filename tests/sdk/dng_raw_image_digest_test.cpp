/*
 * Builds a negative whose stage 1 image holds a known formula per sample, lays out the expected
 * bytes by hand and compares their MD5 with FindRawImageDigest and FindNewRawImageDigest. The last
 * test stores a digest, may alter one sample, and checks that ValidateRawImageDigest reports a
 * mismatch only through IsDamaged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sdk/base/dng_md5_printer.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_negative.h"

namespace {

// The cast wraps the sum modulo 65536; for example, r = 1, c = 2, p = 1 gives 977 + 62 + 7001 =
// 8040.
uint16 Value(int32 r, int32 c, uint32 p) { return uint16(r * 977 + c * 31 + p * 7001); }

AutoPtr<dng_negative> MakeNegative(dng_host& host, uint32 h, uint32 w, uint32 planes) {
  AutoPtr<dng_negative> neg(host.Make_dng_negative());
  AutoPtr<dng_image> img(host.Make_dng_image(dng_rect(h, w), planes, ttShort));
  dng_dirty_tile_buffer t(*img, img->Bounds());
  for (uint32 p = 0; p < planes; ++p)
    for (int32 r = 0; r < int32(h); ++r)
      for (int32 c = 0; c < int32(w); ++c) *t.DirtyPixel_uint16(r, c, p) = Value(r, c, p);
  neg->SetStage1Image(img);
  return neg;
}

// Appends the low byte first, so 0x1234 becomes 0x34 then 0x12.
void Put16(std::vector<uint8>& b, uint16 v) {
  b.push_back(uint8(v));
  b.push_back(uint8(v >> 8));
}

// RawImageDigest: every pixel in row-scan order, planes interleaved, 16-bit little-endian.
TEST(DngRawImageDigest, OldDigestCoversInterleavedLittleEndianSamples) {
  dng_host host;
  AutoPtr<dng_negative> neg = MakeNegative(host, 5, 3, 2);
  std::vector<uint8> bytes;
  for (int32 r = 0; r < 5; ++r)
    for (int32 c = 0; c < 3; ++c)
      for (uint32 p = 0; p < 2; ++p) Put16(bytes, Value(r, c, p));
  dng_md5_printer md5;
  md5.Process(bytes.data(), bytes.size());
  EXPECT_EQ(neg->FindRawImageDigest(host), md5.Result());
}

// NewRawImageDigest: one MD5 per 256 x 256 tile (each row: the row of every plane in turn), then
// the MD5 of those.
TEST(DngRawImageDigest, NewDigestCombinesTileDigestsInRowOrder) {
  for (uint32 planes : {1u, 3u}) {
    SCOPED_TRACE(planes);
    dng_host host;
    // 300 x 260 makes a 2 x 2 grid of 256-sample tiles whose right column is 4 samples wide and
    // whose bottom row is 44 rows tall, so partial tiles are exercised.
    const uint32 h = 300, w = 260;
    AutoPtr<dng_negative> neg = MakeNegative(host, h, w, planes);
    dng_md5_printer all;
    for (int32 t = 0; t < int32(h); t += 256)
      for (int32 l = 0; l < int32(w); l += 256) {
        std::vector<uint8> bytes;
        // Unlike the old digest, each row emits every column of plane 0, then every column of
        // plane 1, and so on.
        for (int32 r = t; r < std::min<int32>(t + 256, h); ++r)
          for (uint32 p = 0; p < planes; ++p)
            for (int32 c = l; c < std::min<int32>(l + 256, w); ++c) Put16(bytes, Value(r, c, p));
        dng_md5_printer tile;
        tile.Process(bytes.data(), bytes.size());
        // Only the 16 raw digest bytes of each tile feed the outer MD5, with tiles taken left to
        // right, then top to bottom.
        all.Process(tile.Result().data, 16);
      }
    EXPECT_EQ(neg->FindNewRawImageDigest(host), all.Result());
  }
}

TEST(DngRawImageDigest, MismatchMarksDamagedWithoutThrowing) {
  dng_host host;
  struct Case {
    const char* name;
    bool useNew;
    bool changePixel;
    bool spoilFirstFour;
    bool damaged;
  } cases[] = {
      {"new digest matches", true, false, false, false},
      {"new digest, pixel changed", true, true, false, true},
      {"old digest matches", false, false, false, false},
      {"old digest, pixel changed", false, true, false, true},
      {"old digest with its first four bytes wrong", false, false, true, false},
  };
  for (const Case& c : cases) {
    AutoPtr<dng_negative> neg = MakeNegative(host, 40, 30, 1);
    dng_fingerprint d = c.useNew ? neg->FindNewRawImageDigest(host) : neg->FindRawImageDigest(host);
    // The table expects this altered old digest to still count as a match.
    if (c.spoilFirstFour) d.data[0] ^= 0xFF;
    if (c.useNew) neg->SetNewRawImageDigest(d);
    else neg->SetRawImageDigest(d);
    if (c.changePixel) {
      // Flipping the low bit of the sample at row 7, column 9 after the digest is stored makes
      // that digest stale.
      dng_dirty_tile_buffer t(*neg->Stage1Image(), dng_rect(7, 9, 8, 10));
      *t.DirtyPixel_uint16(7, 9) ^= 1;
    }
    EXPECT_NO_THROW(neg->ValidateRawImageDigest(host)) << c.name;
    EXPECT_EQ(neg->IsDamaged(), c.damaged) << c.name;
  }
  // No digest in the file: nothing to check.
  AutoPtr<dng_negative> plain = MakeNegative(host, 4, 4, 1);
  plain->ValidateRawImageDigest(host);
  EXPECT_FALSE(plain->IsDamaged());
}

}  // namespace
