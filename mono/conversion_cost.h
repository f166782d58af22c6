#pragma once
// What a conversion of a parsed DNG holds at its largest, from its directories, before stage 1
// is read: booked against the cap every decode of the program books against.
#include "sdk/base/dng_types.h"

class dng_info;
class dng_negative;
class dng_stream;

namespace sblm {

// False when the conversion would hold more than the cap; a layout the read refuses passes (the
// read says why).
bool ConversionFitsTheCap(const dng_info& info, dng_stream& stream, const dng_negative& negative);

// Bytes held at the conversion's largest: stage 1 beside its read, or beside the three
// full-size planes an interpolation of a colour filter array makes; 0 when the read would refuse
// the layout.
uint64 ConversionCostBytes(const dng_info& info, dng_stream& stream, const dng_negative& negative);

}  // namespace sblm
