#pragma once
// Lens-warp coefficients: the rectilinear (radial + tangential) and fisheye models.
//
// Coordinates are normalised: the offset from the optical centre divided by the distance
// from the centre to the farthest image corner, so the farthest corner has radius 1.
#include "sdk/base/dng_types.h"

class dng_stream;

constexpr uint32 kMaxWarpPlanes = 4;

class dng_warp_params {
 public:
  virtual ~dng_warp_params() = default;

  uint32 fPlanes = 1;
  // Optical centre relative to the image: 0 is the top (left) edge, 1 the bottom (right).
  real64 fCenterV = 0.5;
  real64 fCenterH = 0.5;

  virtual dng_warp_params* Clone() const = 0;

  // Plane count within 1..kMaxWarpPlanes, centre finite.
  virtual bool IsValid() const;
  // One set of coefficients for every plane, or one per colour channel.
  bool IsValidForChannels(uint32 colorChannels) const { return fPlanes == 1 || fPlanes == colorChannels; }

  // True when this plane's mapping is the identity.
  virtual bool IsNOP(uint32 plane) const = 0;
  bool IsNOPAll() const;

  // Normalised source offset (srcV, srcH) for the normalised destination offset (dv, dh).
  virtual void Map(uint32 plane, real64 dv, real64 dh, real64& srcV, real64& srcH) const = 0;

  // Map for `count` offsets dh[i] that share one dv (a row of pixels): Map's numbers (an
  // override may differ only in the sign of a zero). Models with a cheap closed form override
  // it to avoid a call per pixel.
  virtual void MapRow(uint32 plane, real64 dv, const real64* dh, uint32 count, real64* srcV, real64* srcH) const;

  // Writes the parameters in the opcode byte layout (after the common header).
  virtual void PutData(dng_stream& stream) const = 0;

 protected:
  // Coefficient plane for an image plane: shared coefficients when fPlanes is 1.
  uint32 CoefficientPlane(uint32 plane) const { return fPlanes == 1 ? 0 : (plane < fPlanes ? plane : fPlanes - 1); }
};

class dng_warp_params_rectilinear : public dng_warp_params {
 public:
  // fRadParams[p] = kr0..kr3, fTanParams[p] = kt0, kt1.
  real64 fRadParams[kMaxWarpPlanes][4] = {};
  real64 fTanParams[kMaxWarpPlanes][2] = {};

  dng_warp_params_rectilinear();
  dng_warp_params_rectilinear(uint32 planes, const real64 radParams[][4], const real64 tanParams[][2], real64 centerV,
                              real64 centerH);
  // Reads planes, then per plane kr0..kr3 kt0 kt1, then the centre (h then v as in the file).
  explicit dng_warp_params_rectilinear(dng_stream& stream, uint32 byteCount);

  dng_warp_params* Clone() const override { return new dng_warp_params_rectilinear(*this); }
  bool IsValid() const override;
  bool IsNOP(uint32 plane) const override;
  void Map(uint32 plane, real64 dv, real64 dh, real64& srcV, real64& srcH) const override;
  void MapRow(uint32 plane, real64 dv, const real64* dh, uint32 count, real64* srcV, real64* srcH) const override;
  void PutData(dng_stream& stream) const override;
};

class dng_warp_params_fisheye : public dng_warp_params {
 public:
  // fRadParams[p] = kr0..kr3, applied to the angle atan(r) and its odd powers.
  real64 fRadParams[kMaxWarpPlanes][4] = {};

  dng_warp_params_fisheye();
  explicit dng_warp_params_fisheye(dng_stream& stream, uint32 byteCount);

  dng_warp_params* Clone() const override { return new dng_warp_params_fisheye(*this); }
  bool IsValid() const override;
  bool IsNOP(uint32 plane) const override;
  void Map(uint32 plane, real64 dv, real64 dh, real64& srcV, real64& srcH) const override;
  void PutData(dng_stream& stream) const override;
};
