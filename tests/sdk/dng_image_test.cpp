#include "sdk/image/dng_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_plane_view.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/image/dng_tile_buffer.h"

namespace {

// A 16-bit image whose sample at (row, col, plane) is row * 100 + col + plane * 10000.
dng_simple_image* MakeRamp(const dng_rect& bounds, uint32 planes) {
  auto* img = new dng_simple_image(bounds, planes, ttShort, gDefaultDNGMemoryAllocator);
  dng_dirty_tile_buffer t(*img, bounds);
  for (uint32 p = 0; p < planes; ++p)
    for (int32 r = bounds.t; r < bounds.b; ++r)
      for (int32 c = bounds.l; c < bounds.r; ++c) *t.DirtyPixel_uint16(r, c, p) = uint16(r * 100 + c + p * 10000);
  return img;
}

uint16 Ramp(int32 r, int32 c, uint32 p = 0) { return uint16(r * 100 + c + p * 10000); }

TEST(DngSimpleImage, GetAndPutOfAreasKeepEverySample) {
  AutoPtr<dng_simple_image> img(MakeRamp(dng_rect(2, 3, 12, 20), 2));
  std::vector<uint16> mem(4 * 5 * 2);
  dng_pixel_buffer buf(dng_rect(4, 6, 8, 11), 0, 2, ttShort, pcInterleaved, mem.data());
  img->Get(buf);
  for (int32 r = 4; r < 8; ++r)
    for (int32 c = 6; c < 11; ++c)
      for (uint32 p = 0; p < 2; ++p) EXPECT_EQ(*buf.ConstPixel_uint16(r, c, p), Ramp(r, c, p));
  // Put a constant block back and check its edges and its neighbours.
  buf.SetConstant_uint16(buf.fArea, 0, 2, 7);
  img->Put(buf);
  dng_const_tile_buffer t(*img, img->Bounds());
  EXPECT_EQ(*t.ConstPixel_uint16(4, 6, 1), 7);
  EXPECT_EQ(*t.ConstPixel_uint16(7, 10, 0), 7);
  EXPECT_EQ(*t.ConstPixel_uint16(3, 6, 0), Ramp(3, 6));
  EXPECT_EQ(*t.ConstPixel_uint16(7, 11, 0), Ramp(7, 11));
}

TEST(DngSimpleImage, GetOutsideBoundsFollowsTheEdgeOption) {
  AutoPtr<dng_simple_image> img(MakeRamp(dng_rect(0, 0, 4, 4), 2));
  std::vector<uint16> mem(8 * 8 * 2);
  dng_pixel_buffer buf(dng_rect(-2, -2, 6, 6), 0, 2, ttShort, pcPlanar, mem.data());
  EXPECT_THROW(img->Get(buf), dng_exception);

  img->Get(buf, dng_image::edge_zero);
  EXPECT_EQ(*buf.ConstPixel_uint16(-1, 0), 0);
  EXPECT_EQ(*buf.ConstPixel_uint16(3, 3, 1), Ramp(3, 3, 1));

  // Period 2 keeps the CFA phase: (-1, -2) maps to (1, 0); (5, 4) maps to (3, 2).
  img->Get(buf, dng_image::edge_repeat, 2, 2);
  EXPECT_EQ(*buf.ConstPixel_uint16(-1, -2), Ramp(1, 0));
  EXPECT_EQ(*buf.ConstPixel_uint16(5, 4), Ramp(3, 2));
  EXPECT_EQ(*buf.ConstPixel_uint16(-2, 5), Ramp(0, 3));

  img->Get(buf, dng_image::edge_repeat_zero_last);
  EXPECT_EQ(*buf.ConstPixel_uint16(-2, -2, 0), Ramp(0, 0));
  EXPECT_EQ(*buf.ConstPixel_uint16(-2, -2, 1), 0);
  EXPECT_EQ(*buf.ConstPixel_uint16(0, 0, 1), Ramp(0, 0, 1));
}

TEST(DngSimpleImage, TrimMovesTheOriginAndKeepsTheSamples) {
  AutoPtr<dng_simple_image> img(MakeRamp(dng_rect(0, 0, 10, 10), 1));
  img->Trim(dng_rect(3, 2, 7, 9));
  EXPECT_EQ(img->Bounds(), dng_rect(0, 0, 4, 7));
  dng_const_tile_buffer t(*img, img->Bounds());
  EXPECT_EQ(*t.ConstPixel_uint16(0, 0), Ramp(3, 2));
  EXPECT_EQ(*t.ConstPixel_uint16(3, 6), Ramp(6, 8));
  // A trim reaching outside keeps only the overlap; one fully outside empties the image.
  img->Trim(dng_rect(2, 5, 40, 40));
  EXPECT_EQ(img->Bounds(), dng_rect(0, 0, 2, 2));
  EXPECT_EQ(*dng_const_tile_buffer(*img, img->Bounds()).ConstPixel_uint16(1, 1), Ramp(6, 8));
  img->Trim(dng_rect(50, 50, 60, 60));
  EXPECT_TRUE(img->Bounds().IsEmpty());
}

TEST(DngSimpleImage, CloneIsIndependent) {
  AutoPtr<dng_simple_image> img(MakeRamp(dng_rect(0, 0, 3, 3), 1));
  AutoPtr<dng_image> copy(img->Clone());
  img->SetConstant(0);
  EXPECT_TRUE(copy->EqualArea(*copy, copy->Bounds(), 0, 1));
  dng_const_tile_buffer t(*copy, copy->Bounds());
  EXPECT_EQ(*t.ConstPixel_uint16(2, 2), Ramp(2, 2));
  EXPECT_FALSE(img->EqualArea(*copy, img->Bounds(), 0, 1));
}

TEST(DngSimpleImage, PixelTypesAndPlaneViews) {
  const struct {
    uint32 type;
    uint32 size;
  } cases[] = {{ttByte, 1}, {ttShort, 2}, {ttFloat, 4}};
  for (const auto& c : cases) {
    dng_simple_image img(dng_rect(5, 33), 3, c.type, gDefaultDNGMemoryAllocator);
    EXPECT_EQ(img.PixelSize(), c.size);
    EXPECT_GE(img.Buffer().fRowStep, 33);
    EXPECT_EQ(img.Buffer().fRowStep * int32(c.size) % 64, 0);  // rows start on 64-byte boundaries
  }
  dng_simple_image f(dng_rect(4, 5), 2, ttFloat, gDefaultDNGMemoryAllocator);
  auto v = PlaneView<real32>(f, 1);
  EXPECT_EQ(v.Width(), 5);
  EXPECT_EQ(v.Height(), 4);
  v(3, 4) = 0.5f;
  dng_const_tile_buffer t(f, f.Bounds());
  EXPECT_EQ(*t.ConstPixel_real32(3, 4, 1), 0.5f);
  EXPECT_EQ(*t.ConstPixel_real32(3, 4, 0), 0.0f);
  EXPECT_THROW(PlaneView<uint16>(f, 0), dng_exception);  // wrong sample size
  EXPECT_THROW(PlaneView<real32>(f, 2), dng_exception);  // no such plane
}

TEST(DngPlaneView, IndexesRowsAndSamplesAndAssertsThemInDebugBuilds) {
  // Two rows of three samples, eight apart, inside a larger block (so that no index below leaves it).
  std::vector<uint16> block(40, 0);
  const dng_plane_view<uint16> v(block.data() + 8, 3, 2, 8);
  v(1, 2) = 7;
  EXPECT_EQ(block[8 + 8 + 2], 7);
  EXPECT_EQ(RowPointer(v.Row(1)), block.data() + 16);
  const dng_plane_view<const uint16> c = v;  // a writable view reads as a read-only one
  EXPECT_EQ(&c(1, 2), &v(1, 2));
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(c.Height(), 2);
  EXPECT_DEBUG_DEATH(v.Row(2), "");
  EXPECT_DEBUG_DEATH(v.Row(-1), "");
  EXPECT_DEBUG_DEATH(v(0, 3), "");
  EXPECT_DEBUG_DEATH(v(1, -1), "");
  // Through a row the columns are checked too, also where the row walks like a pointer.
  const auto row = v.Row(1);
  EXPECT_EQ(row[2], 7);
  EXPECT_EQ(std::count(row, row + 3, 7), 1);
  EXPECT_DEBUG_DEATH((void)row[3], "");
  EXPECT_DEBUG_DEATH((void)row[-1], "");
  EXPECT_DEBUG_DEATH((void)(row + 4), "");
  EXPECT_DEBUG_DEATH((void)*(row + 3), "");
  // A helper that takes a read-only row keeps the checks; a plain pointer is only had by asking.
  const dng_plane_row<const uint16> readOnly = row + 1;
  EXPECT_EQ(readOnly[1], 7);
  EXPECT_DEBUG_DEATH((void)readOnly[2], "");
  EXPECT_EQ(RowPointer(row + 2), block.data() + 18);
#ifndef NDEBUG
  static_assert(!std::is_convertible_v<dng_plane_row<uint16>, uint16*>);
  static_assert(!std::is_convertible_v<dng_plane_row<const uint16>, const uint16*>);
#endif
  // Columns two apart: samples through (row, column) only, never as a plain row.
  const dng_plane_view<uint16> every2(block.data(), 3, 2, 8, 2);
  every2(1, 2) = 9;
  EXPECT_EQ(block[8 + 4], 9);
  EXPECT_DEBUG_DEATH(every2.Row(0), "");
}

TEST(DngSimpleImage, ImpossibleSizesAreMemoryErrors) {
  for (const dng_rect& r : {dng_rect(0x7FFFFFFF, 0x7FFFFFFF), dng_rect(1u << 20, 1u << 20)}) {
    try {
      dng_simple_image img(r, 4, ttShort, gDefaultDNGMemoryAllocator);
      ADD_FAILURE() << "allocated " << r.H() << "x" << r.W();
    } catch (const dng_exception& e) {
      EXPECT_EQ(e.ErrorCode(), dng_error_memory);
    }
  }
}

}  // namespace
