#pragma once
// FixBadPixelsConstant and FixBadPixelsList: bad samples of a Bayer mosaic replaced by the
// mean of their good neighbours of the same colour.
#include <vector>

#include "sdk/base/dng_rect.h"
#include "sdk/stage/dng_opcode.h"

class dng_opcode_FixBadPixelsConstant : public dng_opcode {
 public:
  dng_opcode_FixBadPixelsConstant(uint32 constant, uint32 bayerPhase);
  dng_opcode_FixBadPixelsConstant(dng_stream& stream);

  bool IsValidForNegative(const dng_negative& negative) const override;
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  void PutParameters(dng_stream& stream) const override;

 private:
  uint32 fConstant = 0;
  // 0: red top-left, 1: green on a red row, 2: green on a blue row, 3: blue.
  uint32 fBayerPhase = 0;
};

class dng_opcode_FixBadPixelsList : public dng_opcode {
 public:
  dng_opcode_FixBadPixelsList(uint32 bayerPhase, const std::vector<dng_point>& points,
                              const std::vector<dng_rect>& rects);
  dng_opcode_FixBadPixelsList(dng_stream& stream);

  bool IsNOP() const override { return fPoints.empty() && fRects.empty(); }
  bool IsValidForNegative(const dng_negative& negative) const override;
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  void PutParameters(dng_stream& stream) const override;

 private:
  uint32 fBayerPhase = 0;
  std::vector<dng_point> fPoints;
  std::vector<dng_rect> fRects;
};
