#pragma once
// Resamples a source image through a lens warp into a destination of the same bounds.
//
// Each destination pixel centre is mapped through the warp parameters to a source position
// and sampled with a cubic kernel (edges repeated). Start gives every thread its own
// buffers, so one filter can run ProcessOnThread on many threads, each over its own rows;
// every pixel's result depends only on its position, never on the tiling.
#include <vector>

#include "sdk/base/dng_area_task.h"
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/stage/dng_warp_params.h"

class dng_host;
class dng_image;
class dng_negative;

class dng_filter_warp : public dng_area_task {
 public:
  // Sub-pixel positions are quantised to 1/kPhases.
  static constexpr int32 kPhases = 256;

  dng_filter_warp(const dng_image& srcImage, dng_image& dstImage, const dng_negative& negative,
                  AutoPtr<dng_warp_params>& params);

  // Geometry from the image bounds, the optical centre and the negative's raw-to-full scale.
  void Initialize(dng_host& host);

  void Start(uint32 threadCount, const dng_point& tileSize, dng_memory_allocator* allocator,
             dng_abort_sniffer* sniffer) override;
  void Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* sniffer) override;

  // Source position (row, column; pixel centres at whole numbers) of the destination pixel
  // (row, col) for a plane.
  dng_point_real64 SrcPosition(int32 row, int32 col, uint32 plane) const;

  // Distance in full-image units from the optical centre to the farthest corner.
  real64 NormRadius() const { return fNormRadius; }

  // AVX2 forms where the processor has them (the default); false keeps to the SSE2 forms,
  // so that tests can compare the two.
  void SetWideForms(bool wide) { fWideForms = wide; }

 private:
  // One row of a tile at a time: positions for the row, then every plane resampled from
  // them, so the source rows in use stay in cache.
  struct ThreadBuffers {
    std::vector<real64> fDH;  // normalised horizontal offset of each tile column
    std::vector<real64> fSrcV;  // normalised source offsets of the row
    std::vector<real64> fSrcH;
    std::vector<int32> fRow;  // integer source row and column of each pixel, from the top-left
    std::vector<int32> fCol;
    std::vector<int32> fRowPhase;
    std::vector<int32> fColPhase;
    std::vector<int64> fOffset;  // first tap's offset in a plane when no tap is clamped, else -1

    void Resize(uint32 width);
  };

  template <typename T>
  void ProcessTile(ThreadBuffers& tb, const dng_rect& tile, dng_abort_sniffer* sniffer);
  void RowPositions(ThreadBuffers& tb, real64 dv, uint32 plane, uint32 width, int64 srcStride) const;

  const dng_image& fSrcImage;
  dng_image& fDstImage;
  const dng_negative& fNegative;
  AutoPtr<dng_warp_params> fParams;

  bool fInitialized = false;
  real64 fCenterV = 0.0;  // optical centre, pixel coordinates of the edges
  real64 fCenterH = 0.0;
  real64 fScaleV = 1.0;  // destination pixels per full-image unit
  real64 fScaleH = 1.0;
  real64 fNormRadius = 1.0;
  bool fQuantiseInt32 = false;  // pinned positions fit the four-wide split
  bool fWideForms = true;

  alignas(16) real32 fWeights[kPhases + 1][4] = {};
  std::vector<ThreadBuffers> fThreads;
};
