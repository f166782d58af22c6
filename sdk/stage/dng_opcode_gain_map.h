#pragma once
// GainMap: a grid of gains over the image, interpolated bilinearly and multiplied with the
// normalised samples of the area spec.
#include <vector>

#include "sdk/stage/dng_inplace_opcode.h"

class dng_gain_map {
 public:
  // Map grid: points, spacing and origin in image-relative units (0 top/left edge, 1 bottom/right).
  uint32 fPointsV = 1;
  uint32 fPointsH = 1;
  real64 fSpacingV = 1.0;
  real64 fSpacingH = 1.0;
  real64 fOriginV = 0.0;
  real64 fOriginH = 0.0;
  uint32 fPlanes = 1;
  // Gains, [row][column][plane].
  std::vector<real32> fGains;

  // Reads the grid (after the area spec); byteCount is what the opcode has left.
  void GetData(dng_stream& stream, uint32 byteCount);
  void PutData(dng_stream& stream) const;
  uint32 DataSize() const { return 4 * 2 + 8 * 4 + 4 + uint32(fGains.size()) * 4; }

  real32 Entry(uint32 row, uint32 col, uint32 plane) const {
    return fGains[(size_t(row) * fPointsH + col) * fPlanes + plane];
  }
  // Gain at the image-relative position (v, h) for a map plane, clamped to the grid.
  real32 Interpolate(real64 v, real64 h, uint32 plane) const;
};

class dng_opcode_GainMap : public dng_area_spec_opcode {
 public:
  dng_opcode_GainMap(const dng_area_spec& spec, const dng_gain_map& map);
  dng_opcode_GainMap(dng_stream& stream);

  const dng_gain_map& GainMap() const { return fMap; }

 protected:
  void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) override;
  void PutParameters(dng_stream& stream) const override;

 private:
  dng_gain_map fMap;
};
