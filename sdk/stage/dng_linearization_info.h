#pragma once
// What turns raw samples into linear values: active area, masked areas, the
// linearisation table, black levels (repeat pattern and per-row/per-column deltas) and
// white levels per plane.
#include "sdk/base/dng_auto_ptr.h"
#include "sdk/base/dng_memory.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"
#include "sdk/tiff/dng_sdk_limits.h"

class dng_host;
class dng_ifd;
class dng_image;
class dng_negative;
class dng_stream;

class dng_linearization_info {
 public:
  // Empty: the whole stage-1 image is active.
  dng_rect fActiveArea;
  uint32 fMaskedAreaCount = 0;
  dng_rect fMaskedArea[kMaxMaskedAreas];

  // uint16 entries; absent when the file has no table.
  AutoPtr<dng_memory_block> fLinearizationTable;

  uint32 fBlackLevelRepeatRows = 1;
  uint32 fBlackLevelRepeatCols = 1;
  real64 fBlackLevel[kMaxBlackPattern][kMaxBlackPattern][kMaxSamplesPerPixel] = {};

  // real64 entries, one per active-area column (H) and row (V); absent when not in the file.
  AutoPtr<dng_memory_block> fBlackDeltaH;
  AutoPtr<dng_memory_block> fBlackDeltaV;

  real64 fWhiteLevel[kMaxSamplesPerPixel];

  // The default information: black 0, white 65535, no table, repeat 1 x 1.
  dng_linearization_info();
  virtual ~dng_linearization_info() = default;
  dng_linearization_info(const dng_linearization_info&) = delete;
  dng_linearization_info& operator=(const dng_linearization_info&) = delete;

  // Reads the fields of the raw directory; the tables come from the stream.
  virtual void Parse(dng_host& host, dng_stream& stream, const dng_ifd& rawIFD);
  // Fills what the file left to defaults, once stage 1 is known.
  virtual void PostParse(dng_host& host, dng_negative& negative);

  uint32 LinearizationTableCount() const {
    return fLinearizationTable ? uint32(fLinearizationTable->LogicalSize() / sizeof(uint16)) : 0;
  }
  uint32 BlackDeltaHCount() const { return fBlackDeltaH ? uint32(fBlackDeltaH->LogicalSize() / sizeof(real64)) : 0; }
  uint32 BlackDeltaVCount() const { return fBlackDeltaV ? uint32(fBlackDeltaV->LogicalSize() / sizeof(real64)) : 0; }

  // Largest black level of the plane: pattern maximum plus the largest deltas.
  real64 MaxBlackLevel(uint32 plane) const;

  // Linearises the active area of srcImage into dstImage (its bounds start at 0, 0 and have
  // the active area's size): 16-bit 0..65535, or 0..1 float when dstImage is float.
  virtual void Linearize(dng_host& host, const dng_image& srcImage, dng_image& dstImage) const;

  // The active area within an image of these bounds (the whole image when none is set).
  dng_rect ActiveAreaWithin(const dng_rect& imageBounds) const;
};
