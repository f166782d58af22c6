/*
 * Applies lens-distortion correction by rendering a new image with the same bounds, planes and
 * pixel type through dng_filter_warp, then replacing the caller's image with it. The base owns the
 * warp parameters. The stream constructors of the two subclasses read a byte count and build their
 * own parameter type into fParams. The parameter check in the base constructor runs only on the
 * constructor that takes parameters.
 */
#include "sdk/stage/dng_opcode_warp.h"

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_filter_warp.h"

dng_opcode_WarpBase::dng_opcode_WarpBase(uint32 opcodeID, uint32 flags, dng_warp_params* params)
    : dng_opcode(opcodeID, dngVersion_1_3_0_0, flags), fParams(params) {
  // Rejects invalid parameters at construction.
  if (!fParams->IsValid()) ThrowProgramError("warp parameters");
}

bool dng_opcode_WarpBase::IsValidForNegative(const dng_negative& negative) const {
  return fParams->IsValidForChannels(negative.ColorChannels());
}

void dng_opcode_WarpBase::Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) {
  // A missing or empty image is left as it is.
  if (!image || image->Bounds().IsEmpty()) return;
  AutoPtr<dng_image> dst(host.Make_dng_image(image->Bounds(), image->Planes(), image->PixelType()));
  // The filter gets its own copy, so fParams is never changed by applying.
  AutoPtr<dng_warp_params> params(fParams->Clone());
  dng_filter_warp filter(*image, *dst, negative, params);
  // Initialize must come before the area task.
  filter.Initialize(host);
  host.PerformAreaTask(filter, image->Bounds());
  // The source image is replaced only after the whole destination is rendered, because the filter
  // reads from it throughout.
  image.Reset(dst.Release());
}

dng_opcode_WarpRectilinear::dng_opcode_WarpRectilinear(const dng_warp_params_rectilinear& params, uint32 flags)
    : dng_opcode_WarpBase(dngOpcode_WarpRectilinear, flags, params.Clone()) {}

dng_opcode_WarpRectilinear::dng_opcode_WarpRectilinear(dng_stream& stream)
    : dng_opcode_WarpBase(dngOpcode_WarpRectilinear, stream) {
  const uint32 byteCount = stream.Get_uint32();
  fParams.Reset(new dng_warp_params_rectilinear(stream, byteCount));
}

dng_opcode_WarpFisheye::dng_opcode_WarpFisheye(const dng_warp_params_fisheye& params, uint32 flags)
    : dng_opcode_WarpBase(dngOpcode_WarpFisheye, flags, params.Clone()) {}

dng_opcode_WarpFisheye::dng_opcode_WarpFisheye(dng_stream& stream)
    : dng_opcode_WarpBase(dngOpcode_WarpFisheye, stream) {
  const uint32 byteCount = stream.Get_uint32();
  fParams.Reset(new dng_warp_params_fisheye(stream, byteCount));
}
