#pragma once
// Stage-building variants that both deliverables use, over the DNG layer's negative:
// stage 2 for the monochrome conversion (caller's pixel type, no linearisation table, optionally
// the whole stage-1 image) and the viewer's stage 3 that keeps opcode list 3 for its own warp;
// and the colour-filter tests both negatives put to the mosaic.
#include <cstdint>

#include "sdk/negative/dng_negative.h"

class SBLMStageNegative : public dng_negative {
 public:
  // Stage 2 without the linearisation table, of the caller's pixel type; with fullArea the
  // whole stage-1 image instead of the active area. The active area is put back afterwards.
  virtual void DoBuildStage2ForMonochrome(dng_host& host, uint32 pixelType, bool fullArea);
  // The layer's stage-2 build up to opcode list 1, then the step above. Keeps stage 1 and the
  // linearisation information and does not apply opcode list 2.
  void BuildStage2ImageForMonochrome(dng_host& host, uint32 pixelType, bool fullArea);
  // As above, then opcode list 2 and the usual dropping of the linearisation information.
  void BuildStage2ImageForDeblur(dng_host& host, uint32 pixelType, bool fullArea);

  // Colour-filter tests at (row, column) plus the CFA phase offsets, each read modulo 2. Without
  // a mosaic pattern every test is false and the colour is green.
  bool IsPixelRed(int row, int col) const;
  bool IsPixelBlue(int row, int col) const;
  bool IsPixelGreen(int row, int col) const;
  bool IsPixelGreenOnRedRow(int row, int col) const;
  bool IsPixelGreenOnBlueRow(int row, int col) const;
  int GetPixelColor(int row, int col) const;  // 0 red, 1 green, 2 blue

 protected:
  explicit SBLMStageNegative(dng_host& host) : dng_negative(host) {}

  // The pattern's colour at the position (0 red, 1 green, 2 blue), -1 without a pattern.
  int CfaCell(int row, int col) const;

  // The CFA phase offsets; each negative sets them in its own SetOffsetCompensationForPixels.
  int32_t ColumnOffset = 0;
  int32_t RowOffset = 0;
};
