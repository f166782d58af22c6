#pragma once
// A task over an image area, cut into tiles; the host runs it (on the calling thread here).
#include "sdk/base/dng_rect.h"

class dng_abort_sniffer;
class dng_memory_allocator;

class dng_area_task {
 public:
  explicit dng_area_task(const char* name = "dng_area_task");
  virtual ~dng_area_task() = default;

  uint32 MaxThreads() const { return fMaxThreads; }
  uint32 MinTaskArea() const { return fMinTaskArea; }
  dng_point UnitCell() const { return fUnitCell; }
  dng_point MaxTileSize() const { return fMaxTileSize; }
  const char* Name() const { return fName; }

  // Tiles never straddle the edges of these rectangles' repeating grids.
  virtual dng_rect RepeatingTile1() const { return dng_rect(); }
  virtual dng_rect RepeatingTile2() const { return dng_rect(); }
  virtual dng_rect RepeatingTile3() const { return dng_rect(); }

  virtual void Start(uint32 threadCount, const dng_point& tileSize, dng_memory_allocator* allocator,
                     dng_abort_sniffer* sniffer);
  virtual void Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* sniffer) = 0;
  virtual void Finish(uint32 threadCount);

  // Tile size for the area: at most MaxTileSize, a multiple of UnitCell where the area allows.
  dng_point FindTileSize(const dng_rect& area) const;
  // Runs Process over every tile of area, top to bottom, left to right.
  void ProcessOnThread(uint32 threadIndex, const dng_rect& area, const dng_point& tileSize, dng_abort_sniffer* sniffer);

  // Start, every tile on the calling thread, Finish.
  static void Perform(dng_area_task& task, const dng_rect& area, dng_memory_allocator* allocator,
                      dng_abort_sniffer* sniffer);

 protected:
  uint32 fMaxThreads = 1;
  uint32 fMinTaskArea = 256 * 256;
  dng_point fUnitCell{1, 1};
  dng_point fMaxTileSize{256, 256};

 private:
  const char* fName;
};
