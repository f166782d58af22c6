#pragma once
// Lens-distortion coefficients from maker data carried in the XMP packet.
#include <cstddef>
#include <string>

class dng_metadata;

// Namespace of the "LensDistortInfo" property.
extern const char* const kXmpNamespaceAux;

// Sony "LensDistortInfo", already normalised to comma-separated numbers: numerator/denominator
// pairs give up to four coefficients (numbers past the eighth are ignored; a last pair without a
// denominator uses 1). Returns true when the fourth coefficient is not 0. A text that is not an
// integer, or a zero denominator, throws the bad-format error.
bool ParseSonyLensDistort(const std::string& normalized, float coefficients[4]);

// Fujifilm keys "ScaleFactor", "RadialDistortParam1..3" searched in the raw packet bytes (never
// beyond size): the value after the first `="` that follows the key, up to the next quote. A key,
// `="` or closing quote that is not found leaves 0. A value that is not a number throws the
// bad-format error. Returns true when RadialDistortParam3 is not 0.
bool ParseFujiLensDistort(const char* packet, size_t size, float coefficients[4]);

// The readers of a negative's metadata: the Sony property of the XMP, the Fujifilm keys of the
// raw packet. Both clear the four values first; true when they are usable.
bool ReadSonyLensDistort(const dng_metadata& metadata, float coefficients[4]);
bool ReadFujiRFLensDistort(const dng_metadata& metadata, float coefficients[4]);
