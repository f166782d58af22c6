/*
 * Checks dng_host's size rules, its defaults and factories, its tiling of area tasks, and dng_rect
 * arithmetic. The size test sets minimum, preferred and maximum, calls ValidateSizes and reads
 * back the adjusted trio. The tiling test runs a recording task through PerformAreaTask and proves
 * that each pixel of the area is handed out exactly once, in bounded tiles.
 */
#include "sdk/host/dng_host.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"

namespace {

// Zero means unset. A zero minimum follows the preferred size: 1024 gives 896, 256 gives 160, and
// 700 stays 700. A zero preferred size is taken from the maximum. A maximum below the others caps
// them, so 3000, 5000, 2000 all become 2000. A minimum above the preferred size drops to it.
TEST(DngHost, ValidateSizes) {
  const struct {
    uint32 minimum, preferred, maximum;
    uint32 wantMin, wantPref, wantMax;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 1024, 0, 896, 1024, 0},
      {0, 256, 0, 160, 256, 0},
      {0, 700, 0, 700, 700, 0},
      {0, 0, 2048, 1792, 2048, 2048},
      {3000, 5000, 2000, 2000, 2000, 2000},
      {800, 600, 0, 600, 600, 0},
  };
  for (const auto& c : cases) {
    dng_host host;
    host.SetMinimumSize(c.minimum);
    host.SetPreferredSize(c.preferred);
    host.SetMaximumSize(c.maximum);
    host.ValidateSizes();
    EXPECT_EQ(host.MinimumSize(), c.wantMin) << c.minimum << " " << c.preferred << " " << c.maximum;
    EXPECT_EQ(host.PreferredSize(), c.wantPref);
    EXPECT_EQ(host.MaximumSize(), c.wantMax);
  }
}

TEST(DngHost, DefaultsAndFactories) {
  dng_host host;
  EXPECT_EQ(host.CropFactor(), 1.0);
  EXPECT_TRUE(host.NeedsMeta());
  EXPECT_TRUE(host.NeedsImage());
  AutoPtr<dng_image> img(host.Make_dng_image(dng_rect(3, 4), 2, ttShort));
  EXPECT_EQ(img->Width(), 4u);
  EXPECT_EQ(img->Planes(), 2u);
  AutoPtr<dng_negative> neg(host.Make_dng_negative());
  EXPECT_FALSE(neg->IsDamaged());
  EXPECT_EQ(neg->Stage1Image(), nullptr);
  try {
    // A request for 2^62 bytes must raise dng_error_memory rather than return a block; reaching
    // the next line is a failure.
    AutoPtr<dng_memory_block> b(host.Allocate(size_t(1) << 62));
    ADD_FAILURE() << "allocated 2^62 bytes";
  } catch (const dng_exception& e) {
    EXPECT_EQ(e.ErrorCode(), dng_error_memory);
  }
}

// Records the tiles an area task is given.
class RecordingTask : public dng_area_task {
 public:
  // fMaxTileSize is read as (rows, columns), so tiles are checked against 40 rows and 30 columns.
  // An empty repeat rect stands for no repeating tile.
  RecordingTask(dng_point maxTile, dng_rect repeat) : fRepeat(repeat) { fMaxTileSize = maxTile; }
  dng_rect RepeatingTile1() const override { return fRepeat; }
  void Process(uint32, const dng_rect& tile, dng_abort_sniffer*) override { tiles.push_back(tile); }
  std::vector<dng_rect> tiles;
  dng_rect fRepeat;
};

TEST(DngHost, AreaTaskCoversEveryPixelOnceWithoutCrossingRepeats) {
  const dng_rect area(3, 5, 103, 77);
  for (const dng_rect& repeat : {dng_rect(), dng_rect(0, 0, 32, 32)}) {
    RecordingTask task(dng_point(40, 30), repeat);
    dng_host host;
    host.PerformAreaTask(task, area);
    std::set<std::pair<int32, int32>> seen;
    for (const dng_rect& t : task.tiles) {
      EXPECT_TRUE(area.Contains(t));
      EXPECT_LE(t.H(), 40u);
      EXPECT_LE(t.W(), 30u);
      if (!repeat.IsEmpty()) {
        // Integer division by 32 gives the repeat cell of a tile's first and last row. Equal cells
        // mean the tile stays inside one cell, even though the area starts at (3, 5), off the cell
        // grid.
        EXPECT_EQ(t.t / 32, (t.b - 1) / 32);
        EXPECT_EQ(t.l / 32, (t.r - 1) / 32);
      }
      // insert reports false for a pixel already seen, which catches overlaps. The count check
      // after the loop catches gaps.
      for (int32 r = t.t; r < t.b; ++r)
        for (int32 c = t.l; c < t.r; ++c) EXPECT_TRUE(seen.insert({r, c}).second);
    }
    EXPECT_EQ(seen.size(), area.Area());
  }
}

TEST(DngRect, IntersectionSizesAndInversion) {
  const dng_rect a(0, 0, 10, 10), b(5, -5, 20, 7);
  EXPECT_EQ(a & b, dng_rect(5, 0, 10, 7));
  EXPECT_TRUE((a & dng_rect(20, 20, 30, 30)).IsEmpty());
  EXPECT_EQ(a | b, dng_rect(0, -5, 20, 10));
  // Bottom above top and right left of left give zero sizes, not wrapped unsigned ones.
  const dng_rect inverted(10, 10, 5, 5);
  EXPECT_EQ(inverted.W(), 0u);
  EXPECT_EQ(inverted.H(), 0u);
  EXPECT_TRUE(inverted.IsEmpty());
  // The expected width, 2^32 - 2, lies beyond int32's range, so W only matches it if the
  // subtraction does not overflow.
  const dng_rect wide(0, -2147483647, 1, 2147483647);
  EXPECT_EQ(wide.W(), 4294967294u);
}

}  // namespace
