/*
 * Reads, checks, applies and writes lens-warp coefficients for a rectilinear model (radial plus
 * tangential terms) and a fisheye model (a radial series in the angle atan(r)). A stream
 * constructor reads the plane count first through ReadPlaneCount, which fixes the exact byte
 * count. It then reads each plane's coefficients and the centre, horizontal before vertical, and
 * throws when IsValid finds a bad plane count or a value that is not finite. PutData writes the
 * same layout back. Map turns a normalised destination offset into a source offset with the
 * coefficients chosen by CoefficientPlane, and MapRow does the same along a row.
 */
#include "sdk/stage/dng_warp_params.h"

#include <cmath>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"

namespace {

bool AllFinite(const real64* v, uint32 n) {
  for (uint32 i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The plane count leads the parameters; it decides the exact byte count.
uint32 ReadPlaneCount(dng_stream& stream, uint32 byteCount, uint32 bytesPerPlane) {
  // The count itself takes 4 bytes, so shorter data is refused before Get_uint32 reads past it.
  if (byteCount < 4) ThrowBadFormat("warp parameters too short");
  const uint32 planes = stream.Get_uint32();
  if (planes == 0 || planes > kMaxWarpPlanes) ThrowBadFormat("warp plane count");
  // The trailing 16 bytes are the two real64 centre values. For example, one rectilinear plane
  // needs 4 + 48 + 16 = 68 bytes. Because planes is at most kMaxWarpPlanes, the product stays
  // small.
  if (byteCount != 4 + planes * bytesPerPlane + 16) ThrowBadFormat("warp parameter size");
  return planes;
}

}  // namespace

bool dng_warp_params::IsValid() const {
  return fPlanes >= 1 && fPlanes <= kMaxWarpPlanes && std::isfinite(fCenterV) && std::isfinite(fCenterH);
}

// Calls the virtual Map once per pixel. dh, srcV and srcH must each hold count entries.
void dng_warp_params::MapRow(uint32 plane, real64 dv, const real64* dh, uint32 count, real64* srcV,
                             real64* srcH) const {
  for (uint32 i = 0; i < count; ++i) Map(plane, dv, dh[i], srcV[i], srcH[i]);
}

// Stops at the first plane that changes the image, so a fisheye warp gives false here.
bool dng_warp_params::IsNOPAll() const {
  for (uint32 p = 0; p < fPlanes; ++p)
    if (!IsNOP(p)) return false;
  return true;
}

dng_warp_params_rectilinear::dng_warp_params_rectilinear() {
  // Only kr0 is set to 1. The other coefficients are zero-initialised, so a default object maps
  // every offset to itself and IsNOP is true.
  for (auto& r : fRadParams) r[0] = 1.0;
}

dng_warp_params_rectilinear::dng_warp_params_rectilinear(uint32 planes, const real64 radParams[][4],
                                                         const real64 tanParams[][2], real64 centerV, real64 centerH) {
  // A program error rather than a format error, because these values come from the caller and not
  // from a file.
  if (planes == 0 || planes > kMaxWarpPlanes) ThrowProgramError("warp plane count");
  fPlanes = planes;
  fCenterV = centerV;
  fCenterH = centerH;
  for (uint32 p = 0; p < planes; ++p) {
    for (int k = 0; k < 4; ++k) fRadParams[p][k] = radParams[p][k];
    for (int k = 0; k < 2; ++k) fTanParams[p][k] = tanParams[p][k];
  }
}

dng_warp_params_rectilinear::dng_warp_params_rectilinear(dng_stream& stream, uint32 byteCount) {
  // 48 bytes per plane: four radial and two tangential real64 values.
  fPlanes = ReadPlaneCount(stream, byteCount, 6 * 8);
  for (uint32 p = 0; p < fPlanes; ++p) {
    for (int k = 0; k < 4; ++k) fRadParams[p][k] = stream.Get_real64();
    for (int k = 0; k < 2; ++k) fTanParams[p][k] = stream.Get_real64();
  }
  fCenterH = stream.Get_real64();
  fCenterV = stream.Get_real64();
  if (!IsValid()) ThrowBadFormat("warp parameters");
}

bool dng_warp_params_rectilinear::IsValid() const {
  if (!dng_warp_params::IsValid()) return false;
  for (uint32 p = 0; p < fPlanes; ++p)
    if (!AllFinite(fRadParams[p], 4) || !AllFinite(fTanParams[p], 2)) return false;
  return true;
}

bool dng_warp_params_rectilinear::IsNOP(uint32 plane) const {
  // Exact comparisons. With kr0 = 1 and every other term 0, the factor is 1 and the tangential
  // terms vanish, so srcH = dh and srcV = dv.
  const uint32 p = CoefficientPlane(plane);
  return fRadParams[p][0] == 1.0 && fRadParams[p][1] == 0.0 && fRadParams[p][2] == 0.0 && fRadParams[p][3] == 0.0 &&
         fTanParams[p][0] == 0.0 && fTanParams[p][1] == 0.0;
}

namespace {

// Radial factor: kr0 + kr1 r^2 + kr2 r^4 + kr3 r^6.
inline real64 RadialFactor(const real64* k, real64 r2) { return k[0] + r2 * (k[1] + r2 * (k[2] + r2 * k[3])); }

inline void MapRectilinear(const real64* k, real64 kt0, real64 kt1, real64 dv, real64 dh, real64& srcV,
                           real64& srcH) {
  // For example, dh = 0.5, dv = 0, k = {1, 0.1, 0, 0} and no tangential terms give r2 = 0.25, f =
  // 1.025, srcH = 0.5125 and srcV = 0.
  const real64 r2 = dh * dh + dv * dv;
  const real64 f = RadialFactor(k, r2);
  const real64 cross = 2.0 * dh * dv;
  srcH = f * dh + kt0 * cross + kt1 * (r2 + 2.0 * dh * dh);
  srcV = f * dv + kt1 * cross + kt0 * (r2 + 2.0 * dv * dv);
}

}  // namespace

void dng_warp_params_rectilinear::Map(uint32 plane, real64 dv, real64 dh, real64& srcV, real64& srcH) const {
  const uint32 p = CoefficientPlane(plane);
  MapRectilinear(fRadParams[p], fTanParams[p][0], fTanParams[p][1], dv, dh, srcV, srcH);
}

void dng_warp_params_rectilinear::MapRow(uint32 plane, real64 dv, const real64* dh, uint32 count, real64* srcV,
                                         real64* srcH) const {
  const uint32 p = CoefficientPlane(plane);
  const real64* k = fRadParams[p];
  const real64 kt0 = fTanParams[p][0], kt1 = fTanParams[p][1];
  // Fast path: the loop computes only the radial factor, and dv*dv is computed once for the whole
  // row.
  if (kt0 == 0.0 && kt1 == 0.0) {
    // Without tangential terms those add only zeros, which change nothing but the sign of
    // a zero offset; the position built from it is the same.
    const real64 dv2 = dv * dv;
    for (uint32 i = 0; i < count; ++i) {
      const real64 f = RadialFactor(k, dh[i] * dh[i] + dv2);
      srcH[i] = f * dh[i];
      srcV[i] = f * dv;
    }
    return;
  }
  for (uint32 i = 0; i < count; ++i) MapRectilinear(k, kt0, kt1, dv, dh[i], srcV[i], srcH[i]);
}

void dng_warp_params_rectilinear::PutData(dng_stream& stream) const {
  // The byte count comes first and uses the same formula ReadPlaneCount checks, so a written block
  // reads back.
  stream.Put_uint32(4 + fPlanes * 48 + 16);
  stream.Put_uint32(fPlanes);
  for (uint32 p = 0; p < fPlanes; ++p) {
    for (int k = 0; k < 4; ++k) stream.Put_real64(fRadParams[p][k]);
    for (int k = 0; k < 2; ++k) stream.Put_real64(fTanParams[p][k]);
  }
  stream.Put_real64(fCenterH);
  stream.Put_real64(fCenterV);
}

dng_warp_params_fisheye::dng_warp_params_fisheye() {
  for (auto& r : fRadParams) r[0] = 1.0;
}

dng_warp_params_fisheye::dng_warp_params_fisheye(dng_stream& stream, uint32 byteCount) {
  // 32 bytes per plane: four radial real64 values and no tangential ones.
  fPlanes = ReadPlaneCount(stream, byteCount, 4 * 8);
  for (uint32 p = 0; p < fPlanes; ++p)
    for (int k = 0; k < 4; ++k) fRadParams[p][k] = stream.Get_real64();
  fCenterH = stream.Get_real64();
  fCenterV = stream.Get_real64();
  if (!IsValid()) ThrowBadFormat("warp parameters");
}

bool dng_warp_params_fisheye::IsValid() const {
  if (!dng_warp_params::IsValid()) return false;
  for (uint32 p = 0; p < fPlanes; ++p)
    if (!AllFinite(fRadParams[p], 4)) return false;
  return true;
}

// atan(r)/r never equals 1 away from the centre, so a fisheye warp always changes the image.
bool dng_warp_params_fisheye::IsNOP(uint32) const { return false; }

void dng_warp_params_fisheye::Map(uint32 plane, real64 dv, real64 dh, real64& srcV, real64& srcH) const {
  const real64* k = fRadParams[CoefficientPlane(plane)];
  const real64 r = std::sqrt(dh * dh + dv * dv);
  real64 ratio;
  // Near the centre, dividing by r would lose precision or divide by zero. atan(r)/r tends to 1
  // there, so the ratio tends to k[0].
  if (r < 1e-12) {
    ratio = k[0];  // limit of the series over r at the centre
  } else {
    const real64 t = std::atan(r);
    const real64 t2 = t * t;
    // For example, r = 1 gives t = atan(1) ≈ 0.785. With k = {1, 0, 0, 0} the ratio is 0.785,
    // which pulls the point towards the centre.
    ratio = t * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))) / r;
  }
  srcH = ratio * dh;
  srcV = ratio * dv;
}

void dng_warp_params_fisheye::PutData(dng_stream& stream) const {
  // Same layout as the rectilinear form with 32 bytes per plane. It matches the check in
  // ReadPlaneCount.
  stream.Put_uint32(4 + fPlanes * 32 + 16);
  stream.Put_uint32(fPlanes);
  for (uint32 p = 0; p < fPlanes; ++p)
    for (int k = 0; k < 4; ++k) stream.Put_real64(fRadParams[p][k]);
  stream.Put_real64(fCenterH);
  stream.Put_real64(fCenterV);
}
