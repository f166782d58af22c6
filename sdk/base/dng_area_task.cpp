/*
 * Walks an image area tile by tile on the calling thread, calling the task's Process for each.
 * FindTileSize picks the step, ProcessOnThread cuts tiles at the repeating grids' edges, and
 * Perform wraps one walk in Start and Finish.
 */
#include "sdk/base/dng_area_task.h"

#include <algorithm>

#include "sdk/base/dng_abort_sniffer.h"

dng_area_task::dng_area_task(const char* name) : fName(name ? name : "dng_area_task") {}

void dng_area_task::Start(uint32, const dng_point&, dng_memory_allocator*, dng_abort_sniffer*) {}

void dng_area_task::Finish(uint32) {}

dng_point dng_area_task::FindTileSize(const dng_rect& area) const {
  // Each side is the smaller of MaxTileSize and the area, at least 1, then cut to a multiple of
  // the unit cell when one fits: 256 with unit 3 gives 255, while an area 2 high stays 2.
  const int32 unitV = std::max(1, fUnitCell.v), unitH = std::max(1, fUnitCell.h);
  int32 v = std::min<int64>(std::max(1, fMaxTileSize.v), std::max<int64>(1, area.H()));
  int32 h = std::min<int64>(std::max(1, fMaxTileSize.h), std::max<int64>(1, area.W()));
  if (v >= unitV) v -= v % unitV;
  if (h >= unitH) h -= h % unitH;
  return dng_point(v, h);
}

namespace {
// Cuts [lo, hi) at multiples of the repeating tile's period so no piece straddles one.
void ClipToRepeat(const dng_rect& rep, dng_rect& tile) {
  if (rep.IsEmpty()) return;
  const int64 pv = rep.H(), ph = rep.W();
  // Returns the first grid edge strictly after start, using floor division for starts before
  // origin: start -5, origin 0 and period 4 give -4.
  auto nextEdge = [](int64 start, int64 origin, int64 period) {
    int64 k = (start - origin) / period;
    if (start - origin < 0 && (start - origin) % period) --k;
    return origin + (k + 1) * period;
  };
  tile.b = int32(std::min<int64>(tile.b, nextEdge(tile.t, rep.t, pv)));
  tile.r = int32(std::min<int64>(tile.r, nextEdge(tile.l, rep.l, ph)));
}
}  // namespace

void dng_area_task::ProcessOnThread(uint32 threadIndex, const dng_rect& area, const dng_point& tileSize,
                                    dng_abort_sniffer* sniffer) {
  if (area.IsEmpty()) return;
  const int32 stepV = std::max(1, tileSize.v), stepH = std::max(1, tileSize.h);
  int32 row = area.t;
  while (row < area.b) {
    int32 rowEnd = int32(std::min<int64>(area.b, int64(row) + stepV));
    int32 col = area.l;
    int32 bandEnd = rowEnd;
    while (col < area.r) {
      dng_rect tile(row, col, rowEnd, int32(std::min<int64>(area.r, int64(col) + stepH)));
      ClipToRepeat(RepeatingTile1(), tile);
      ClipToRepeat(RepeatingTile2(), tile);
      ClipToRepeat(RepeatingTile3(), tile);
      // The vertical clip depends only on the band's top, so all tiles of a band share this bottom
      // and the next band starts there.
      bandEnd = std::min(bandEnd, tile.b);
      tile.b = bandEnd;
      // A requested cancel throws between tiles, so Perform then leaves without calling Finish.
      dng_abort_sniffer::SniffForAbort(sniffer);
      Process(threadIndex, tile, sniffer);
      col = tile.r;
    }
    row = bandEnd;
  }
}

void dng_area_task::Perform(dng_area_task& task, const dng_rect& area, dng_memory_allocator* allocator,
                            dng_abort_sniffer* sniffer) {
  const dng_point tileSize = task.FindTileSize(area);
  task.Start(1, tileSize, allocator, sniffer);
  task.ProcessOnThread(0, area, tileSize, sniffer);
  task.Finish(1);
}
