#pragma once
// What the viewer's render of a parsed DNG holds at its largest, from the file's directories and
// the render's settings, before stage 1 is read: the gate books it like any other decode.
#include "dng/shared/raw_cost.h"
#include "platform/gui/decode_gate.h"

class dng_info;
class dng_negative;
class dng_stream;
class Camera;

struct RenderCostInputs {
  int Divisor = 1;        // the render divisor the size setting gives for the file
  real64 CropFactor = 1;  // the host's
  bool Warp = false;      // a lens warp will run (it holds a second stage 3)
};

// The inputs of a render at the size code, of the camera's record (none: no flags).
RenderCostInputs RenderCostInputsFor(const dng_negative& negative, const Camera* camera, int sizeCode,
                                     bool lensCorrectionOff, real64 cropFactor);

// Bytes of the largest of the render's steps (the read of stage 1, the linearised stage 2 beside
// it, the demosaic into stage 3 at the render's scale, the warp, the bitmap beside stage 3), with
// the raw's size; SIZE_MAX when the read would refuse the raw's layout (and says why).
tav::DecodeCost RenderCost(const dng_info& info, dng_stream& stream, const dng_negative& negative,
                           const RenderCostInputs& in);
