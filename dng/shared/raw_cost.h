#pragma once
// What reading a DNG's raw image (stage 1) holds, from its main directory alone: the sizes the
// reader acts on, before anything is allocated. The render and the conversion add their own
// stages to it.
#include "sdk/base/dng_types.h"

class dng_info;
class dng_stream;

struct RawReadCost {
  bool Known = false;      // false when the read would refuse the layout (and says why)
  uint32 Width = 0;        // the raw image's size, as a refusal names it
  uint32 Height = 0;
  uint32 Planes = 1;       // samples per pixel
  uint32 SampleBytes = 2;  // as the DNG layer holds a sample: 16 bits, or a float
  uint64 Stage1 = 0;       // the raw image
  uint64 Reading = 0;      // held beside it while it is read: the chunks' bytes, decode buffers

  // Bytes of an image of w x h with planes samples of this raw's size.
  uint64 ImageBytes(uint64 w, uint64 h, uint64 planes) const { return w * h * planes * SampleBytes; }
};

// The cost of reading the main image of info, parsed from stream.
RawReadCost RawReadCostOf(const dng_info& info, dng_stream& stream);
