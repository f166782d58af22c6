/*
 * Serialises opcode lists to bytes and parses them back. Bytes writes a list through PutData into
 * a memory stream and copies out its block. Parse reads bytes through a dng_stream, passing their
 * size and offset 0. Add wraps a raw opcode in an AutoPtr and appends it. FillWithEveryOpcode
 * appends thirteen opcodes in order, so their IDs run from 1 to 13. The tests check an exact round
 * trip, refusal of truncated input, survival of corrupted input, the handling of unknown opcodes
 * by their optional flag, and skipping on previews.
 */
#include "sdk/stage/dng_opcode_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_memory_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_opcode_bad_pixels.h"
#include "sdk/stage/dng_opcode_gain_map.h"
#include "sdk/stage/dng_opcode_map.h"
#include "sdk/stage/dng_opcode_row_column.h"
#include "sdk/stage/dng_opcode_trim_bounds.h"
#include "sdk/stage/dng_opcode_vignette.h"
#include "sdk/stage/dng_opcode_warp.h"
#include "tests/sdk/stage_test_images.h"

namespace {

using stagetest::MakeImage;
using stagetest::Sample;

// The list writes its own count and byte order, so the stream needs no set-up here.
std::vector<uint8> Bytes(dng_host& host, const dng_opcode_list& list) {
  dng_memory_stream s(host.Allocator());
  list.PutData(s);
  AutoPtr<dng_memory_block> block(s.AsMemoryBlock(host.Allocator()));
  return std::vector<uint8>(block->Buffer_uint8(), block->Buffer_uint8() + block->LogicalSize());
}

void Parse(dng_host& host, dng_opcode_list& list, const std::vector<uint8>& bytes) {
  dng_stream s(bytes.data(), bytes.size());
  list.Parse(host, s, uint32(bytes.size()), 0);
}

template <typename T>
void Add(dng_opcode_list& list, T* op) {
  // The AutoPtr takes ownership of the raw pointer before Append is called.
  AutoPtr<dng_opcode> p(op);
  list.Append(p);
}

// One opcode of every DNG 1.4 kind, with parameters that exercise their fields.
void FillWithEveryOpcode(dng_opcode_list& list) {
  // The order of the Add calls sets the order of the IDs, and the round-trip test expects entry i
  // to have ID i + 1.
  const real64 rad[2][4] = {{1.0, -0.04, 0.02, -0.005}, {1.0, -0.03, 0.01, 0.0}};
  const real64 tan[2][2] = {{0.001, -0.002}, {0.0, 0.0}};
  Add(list, new dng_opcode_WarpRectilinear(dng_warp_params_rectilinear(2, rad, tan, 0.48, 0.52), 0));
  dng_warp_params_fisheye fish;
  fish.fRadParams[0][1] = 0.1;
  // This second entry is the only one flagged optional, which the round-trip test checks at index
  // 1.
  Add(list, new dng_opcode_WarpFisheye(fish, dng_opcode::kFlag_Optional));
  const real64 k[5] = {0.1, 0.02, 0, 0, 0.001};
  Add(list, new dng_opcode_FixVignetteRadial(k, 0.5, 0.5));
  Add(list, new dng_opcode_FixBadPixelsConstant(0, 1));
  Add(list, new dng_opcode_FixBadPixelsList(2, {dng_point(3, 4)}, {dng_rect(10, 10, 12, 14)}));
  Add(list, new dng_opcode_TrimBounds(dng_rect(1, 2, 30, 40)));
  const uint16 table[3] = {10, 20, 30};
  Add(list, new dng_opcode_MapTable(dng_area_spec(dng_rect(0, 0, 8, 8), 0, 1, 2, 1), table, 3));
  const real64 poly[3] = {0.01, 0.98, 0.01};
  Add(list, new dng_opcode_MapPolynomial(dng_area_spec(dng_rect(0, 0, 8, 8), 0, 3, 1, 1), 2, poly));
  dng_gain_map gm;
  gm.fPointsV = 2;
  gm.fPointsH = 3;
  gm.fSpacingV = 1.0;
  gm.fSpacingH = 0.5;
  gm.fGains = {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f};
  Add(list, new dng_opcode_GainMap(dng_area_spec(dng_rect(0, 0, 8, 8), 0, 1, 1, 1), gm));
  using RC = dng_opcode_RowColumn;
  const real32 four[4] = {0.1f, -0.1f, 0.2f, 0.0f};
  const dng_area_spec spec(dng_rect(0, 0, 8, 8), 0, 1, 2, 2);
  // These four RowColumn opcodes share one area spec and value array and differ only in axis and
  // operation.
  Add(list, new RC(RC::Axis::kRow, RC::Op::kDelta, spec, four, 4));
  Add(list, new RC(RC::Axis::kColumn, RC::Op::kDelta, spec, four, 4));
  Add(list, new RC(RC::Axis::kRow, RC::Op::kScale, spec, four, 4));
  Add(list, new RC(RC::Axis::kColumn, RC::Op::kScale, spec, four, 4));
}

TEST(DngOpcodeList, EveryOpcodeSurvivesARoundTrip) {
  dng_host host;
  // The list is built for stage 2, and each parsed entry must report that stage.
  dng_opcode_list list(2);
  FillWithEveryOpcode(list);
  const std::vector<uint8> bytes = Bytes(host, list);
  // Big-endian count first.
  ASSERT_GE(bytes.size(), 4u);
  // A count of 13 fits in the low byte of the big-endian uint32, which is byte 3.
  EXPECT_EQ(bytes[3], 13);

  dng_opcode_list parsed(2);
  Parse(host, parsed, bytes);
  ASSERT_EQ(parsed.Count(), 13u);
  for (uint32 i = 0; i < 13; ++i) {
    EXPECT_EQ(parsed.Entry(i).OpcodeID(), i + 1);
    EXPECT_TRUE(parsed.Entry(i).WasReadFromStream());
    EXPECT_EQ(parsed.Entry(i).Stage(), 2u);
  }
  EXPECT_TRUE(parsed.Entry(1).Optional());
  // Writing the parsed list again must give the same bytes, field for field.
  EXPECT_EQ(Bytes(host, parsed), bytes);
}

TEST(DngOpcodeList, DamagedListsAreRefusedCleanly) {
  dng_host host;
  dng_opcode_list list;
  FillWithEveryOpcode(list);
  const std::vector<uint8> bytes = Bytes(host, list);
  // Every truncation is a bad-format error (never a crash or a read past the bytes).
  for (size_t n = 0; n < bytes.size(); n += 3) {
    std::vector<uint8> cut(bytes.begin(), bytes.begin() + n);
    dng_opcode_list parsed;
    try {
      Parse(host, parsed, cut);
      ADD_FAILURE() << "truncated to " << n << " bytes was accepted";
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_bad_format) << n;
    }
    // A failed parse leaves no partly read entries in the list.
    EXPECT_TRUE(parsed.IsEmpty());
  }
  // Corrupting any single byte either parses or fails with a DNG error.
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (uint8 v : {uint8(0xFF), uint8(0x00), uint8(0x7F)}) {
      std::vector<uint8> bad = bytes;
      bad[i] = v;
      dng_opcode_list parsed;
      try {
        // Only dng_exception is caught, so any other exception escapes and fails the test.
        Parse(host, parsed, bad);
      } catch (const dng_exception&) {
      }
    }
  }
}

// An opcode header and parameters as raw bytes.
std::vector<uint8> RawList(uint32 id, uint32 version, uint32 flags, const std::vector<uint8>& params) {
  // The layout is a count of 1, then the ID, version, flags and parameter byte count, each a
  // big-endian uint32, then the parameters. With three parameter bytes the list is 23 bytes long.
  std::vector<uint8> b;
  auto put = [&](uint32 v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8(v >> s));
  };
  // The shift loop writes each value most-significant byte first: 24, 16, 8, then 0.
  put(1);
  put(id);
  put(version);
  put(flags);
  put(uint32(params.size()));
  b.insert(b.end(), params.begin(), params.end());
  return b;
}

TEST(DngOpcodeList, UnknownOpcodesAreSkippedWhenOptionalAndRefusedWhenRequired) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  AutoPtr<dng_image> image = MakeImage(host, 4, 4, 1, ttShort, [](int32, int32, uint32) { return 100; });
  struct Case {
    uint32 id, version, flags;
    bool applies;
  };
  const Case cases[] = {
      {99, 0x01030000, dng_opcode::kFlag_Optional, false},
      {99, 0x01030000, dng_opcode::kFlag_None, true},
      // A known ID that needs a newer reader counts as unknown.
      {dngOpcode_MapTable, 0x01070000, dng_opcode::kFlag_Optional, false},
      {dngOpcode_MapTable, 0x01070000, dng_opcode::kFlag_None, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " flags " << c.flags);
    dng_opcode_list list;
    Parse(host, list, RawList(c.id, c.version, c.flags, {1, 2, 3}));
    ASSERT_EQ(list.Count(), 1u);
    if (c.applies) {
      try {
        // A required opcode the reader cannot run must stop Apply with bad-format.
        list.Apply(host, *negative, image);
        FAIL() << "a required unknown opcode must not be skipped";
      } catch (const dng_exception& e) {
        EXPECT_EQ(e.ErrorCode(), dng_error_bad_format);
      }
    } else {
      list.Apply(host, *negative, image);
      // The skipped optional opcode leaves the 100 fill unchanged.
      EXPECT_EQ(Sample(*image, 2, 2), 100);
    }
  }
}

TEST(DngOpcodeList, SkipIfPreviewOpcodesAreSkippedOnPreviews) {
  dng_host host;
  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  const real64 poly[2] = {0.5, 0.0};
  dng_opcode_MapPolynomial op(dng_area_spec(dng_rect(0, 0, 4, 4), 0, 1, 1, 1), 1, poly);
  dng_opcode_list list;
  dng_memory_stream s(host.Allocator());
  s.SetBigEndian(true);
  s.Put_uint32(1);
  op.PutData(s);
  AutoPtr<dng_memory_block> block(s.AsMemoryBlock(host.Allocator()));
  std::vector<uint8> bytes(block->Buffer_uint8(), block->Buffer_uint8() + block->LogicalSize());
  // The flags word follows the count (4 bytes), the ID (4) and the version (4). As a big-endian
  // uint32 its low byte is at 4 + 4 + 7 = 15.
  bytes[4 + 4 + 7] = dng_opcode::kFlag_SkipIfPreview;  // low byte of the flags
  Parse(host, list, bytes);
  AutoPtr<dng_image> image = MakeImage(host, 4, 4, 1, ttShort, [](int32, int32, uint32) { return 100; });
  negative->SetIsPreview(true);
  list.Apply(host, *negative, image);
  // On a preview the flagged opcode is skipped, so the fill of 100 is unchanged.
  EXPECT_EQ(Sample(*image, 1, 1), 100);
  negative->SetIsPreview(false);
  list.Apply(host, *negative, image);
  // The constant polynomial 0.5 maps every sample to 0.5 × 65535 = 32767.5, which rounds to 32768.
  EXPECT_EQ(Sample(*image, 1, 1), 32768);
}

}  // namespace
