/*
 * Declares a warp base that holds the owned parameters and passes IsNOP, validity and
 * PutParameters on to them. The two subclasses only choose the opcode ID and the parameter type.
 */
#pragma once
// WarpRectilinear and WarpFisheye: lens-distortion correction through dng_filter_warp.
#include "sdk/stage/dng_opcode.h"
#include "sdk/stage/dng_warp_params.h"

class dng_opcode_WarpBase : public dng_opcode {
 public:
  // Dereferences fParams, so it needs parameters to be present.
  const dng_warp_params& Params() const { return *fParams; }

  bool IsNOP() const override { return fParams->IsNOPAll(); }
  // One set of coefficients, or one per colour channel of the negative.
  bool IsValidForNegative(const dng_negative& negative) const override;
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  dng_opcode_WarpBase(uint32 opcodeID, uint32 flags, dng_warp_params* params);
  // Leaves fParams empty; the subclass constructor must fill it before any other call.
  dng_opcode_WarpBase(uint32 opcodeID, dng_stream& stream) : dng_opcode(opcodeID, stream) {}
  void PutParameters(dng_stream& stream) const override { fParams->PutData(stream); }

  // Owned; replaced by subclasses' stream constructors.
  AutoPtr<dng_warp_params> fParams;
};

class dng_opcode_WarpRectilinear : public dng_opcode_WarpBase {
 public:
  dng_opcode_WarpRectilinear(const dng_warp_params_rectilinear& params, uint32 flags);
  explicit dng_opcode_WarpRectilinear(dng_stream& stream);

  const dng_warp_params_rectilinear& RectilinearParams() const {
    // The cast holds because both constructors store only rectilinear parameters.
    return static_cast<const dng_warp_params_rectilinear&>(*fParams);
  }
};

class dng_opcode_WarpFisheye : public dng_opcode_WarpBase {
 public:
  dng_opcode_WarpFisheye(const dng_warp_params_fisheye& params, uint32 flags);
  explicit dng_opcode_WarpFisheye(dng_stream& stream);
};
