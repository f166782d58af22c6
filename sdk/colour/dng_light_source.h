#pragma once
// Temperatures and white points of the EXIF LightSource codes of CalibrationIlluminant1/2.
#include "sdk/colour/dng_xy_coord.h"
#include "sdk/tiff/dng_tag_values.h"  // the ls* codes

// Correlated colour temperature (kelvin) that stands for a light source when two
// calibrations are weighted; 0 for unknown or other codes.
real64 IlluminantToTemperature(uint32 lightSource);

// The white of a light source; D50 when the code has none.
dng_xy_coord IlluminantToXY(uint32 lightSource);
