/*
 * Reads, writes and samples the gain grid of the GainMap opcode. GetData checks the grid header
 * and values against the byte count the area-spec opcode has left, and PutData writes the same
 * layout. ProcessArea maps each sample's pixel centre to image-relative units. Interpolate then
 * blends the four surrounding grid entries of the matching map plane, clamping positions outside
 * the grid to its edges.
 */
#include "sdk/stage/dng_opcode_gain_map.h"

#include <algorithm>
#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"

void dng_gain_map::GetData(dng_stream& stream, uint32 byteCount) {
  // The fixed header is two point counts, four real64 spacing and origin values, and the plane
  // count: 44 bytes.
  if (byteCount < 4 * 2 + 8 * 4 + 4) ThrowBadFormat("gain map too short");
  fPointsV = stream.Get_uint32();
  fPointsH = stream.Get_uint32();
  fSpacingV = stream.Get_real64();
  fSpacingH = stream.Get_real64();
  fOriginV = stream.Get_real64();
  fOriginH = stream.Get_real64();
  fPlanes = stream.Get_uint32();
  if (fPointsV == 0 || fPointsH == 0 || fPlanes == 0 || fPlanes > 0xFFFF) ThrowBadFormat("gain map size");
  if (!std::isfinite(fOriginV) || !std::isfinite(fOriginH) || !std::isfinite(fSpacingV) || !std::isfinite(fSpacingH))
    ThrowBadFormat("gain map grid");
  // Spacing matters only when an axis has more than one point, and then it must be positive.
  if ((fPointsV > 1 && !(fSpacingV > 0.0)) || (fPointsH > 1 && !(fSpacingH > 0.0))) ThrowBadFormat("gain map spacing");
  // Counted in 64 bits, and the byte count must match exactly; for example, a 2 by 3 grid with 1
  // plane needs 44 + 24 bytes.
  const uint64 count = uint64(fPointsV) * fPointsH * fPlanes;
  if (uint64(byteCount) != 4 * 2 + 8 * 4 + 4 + count * 4) ThrowBadFormat("gain map byte count");
  if (!stream.CanRead(count * 4)) ThrowBadFormat("gain map past the end");
  fGains.resize(size_t(count));
  for (auto& g : fGains) {
    g = stream.Get_real32();
    if (!std::isfinite(g)) ThrowBadFormat("gain map value");
  }
}

void dng_gain_map::PutData(dng_stream& stream) const {
  stream.Put_uint32(fPointsV);
  stream.Put_uint32(fPointsH);
  stream.Put_real64(fSpacingV);
  stream.Put_real64(fSpacingH);
  stream.Put_real64(fOriginV);
  stream.Put_real64(fOriginH);
  stream.Put_uint32(fPlanes);
  for (real32 g : fGains) stream.Put_real32(g);
}

real32 dng_gain_map::Interpolate(real64 v, real64 h, uint32 plane) const {
  auto locate = [](real64 x, real64 origin, real64 spacing, uint32 points, uint32& i0, real64& f) {
    const real64 pos = points > 1 ? std::clamp((x - origin) / spacing, 0.0, real64(points - 1)) : 0.0;
    // Capped at points - 2 so i0 + 1 stays in range. For example, with 3 points, origin 0 and
    // spacing 0.5, x = 0.75 gives pos 1.5, i0 1 and f 0.5, while x = 1.2 clamps to pos 2, i0 1 and
    // f 1.
    i0 = std::min(uint32(pos), points > 1 ? points - 2 : 0);
    f = points > 1 ? pos - i0 : 0.0;
  };
  uint32 r0, c0;
  real64 fv, fh;
  locate(v, fOriginV, fSpacingV, fPointsV, r0, fv);
  locate(h, fOriginH, fSpacingH, fPointsH, c0, fh);
  // With one point on an axis, the index, the next index and the fraction are all 0, so the single
  // entry is used.
  const uint32 r1 = std::min(r0 + 1, fPointsV - 1);
  const uint32 c1 = std::min(c0 + 1, fPointsH - 1);
  const real64 top = Entry(r0, c0, plane) + (Entry(r0, c1, plane) - Entry(r0, c0, plane)) * fh;
  const real64 bottom = Entry(r1, c0, plane) + (Entry(r1, c1, plane) - Entry(r1, c0, plane)) * fh;
  return real32(top + (bottom - top) * fv);
}

dng_opcode_GainMap::dng_opcode_GainMap(const dng_area_spec& spec, const dng_gain_map& map)
    : dng_area_spec_opcode(dngOpcode_GainMap, dngVersion_1_3_0_0, kFlag_None, spec), fMap(map) {
  if (map.fGains.size() != size_t(map.fPointsV) * map.fPointsH * map.fPlanes) ThrowProgramError("gain map size");
}

dng_opcode_GainMap::dng_opcode_GainMap(dng_stream& stream) : dng_area_spec_opcode(dngOpcode_GainMap, stream) {
  // Whatever follows the area spec in the parameters belongs to the map.
  fMap.GetData(stream, fParamBytes - dng_area_spec::kDataSize);
}

void dng_opcode_GainMap::ProcessArea(dng_negative&, dng_pixel_buffer& buffer, const dng_rect& imageBounds) {
  // Pixel centres in image-relative units.
  const real64 scaleV = 1.0 / std::max<uint32>(1, imageBounds.H());
  const real64 scaleH = 1.0 / std::max<uint32>(1, imageBounds.W());
  // Map planes count from the area spec's first plane; image planes beyond the map reuse its last
  // plane.
  const uint32 firstPlane = buffer.fPlane - fAreaSpec.fPlane;
  ForEachSample<real32>(buffer, [&](real32& v, int32 row, int32 col, uint32 p) {
    const uint32 mapPlane = std::min(firstPlane + p, fMap.fPlanes - 1);
    // Pixel centres: row t maps to 0.5 divided by the image height.
    const real64 rv = (row - imageBounds.t + 0.5) * scaleV;
    const real64 rh = (col - imageBounds.l + 0.5) * scaleH;
    v *= fMap.Interpolate(rv, rh, mapPlane);
  });
}

void dng_opcode_GainMap::PutParameters(dng_stream& stream) const {
  PutAreaSpec(stream, dng_area_spec::kDataSize + fMap.DataSize());
  fMap.PutData(stream);
}
