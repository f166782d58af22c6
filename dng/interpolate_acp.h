#pragma once
// The program's ACP demosaic: stage 2 at the render's reduction into a new three-plane stage 3.
// Nothing of the program calls it; the render uses VNG.
#include "dng/shared/interpolate_acp_core.h"

class dng_host;
class dng_negative;
class SBLMNegative;

// Band k (0..9) of the ten workers: h / 10 + 2 rows each from row 0, the last ending at h; bands
// that would pass the image end are cut there (short or empty for fewer than 180 rows).
TBand AcpProgramBand(int height, int index);

// The three passes over the integer mosaic on the ten workers, with the program's clip level and
// limit for the white level. `out` holds the mosaic's value at every site beforehand.
void InterpolateACPMosaic(const MosaicRows& mosaic, const CfaSiteMap& map, double whiteLevel, const AcpOutput& out);

// Replaces stage 3 (whose size it keeps) by the ACP interpolation of stage 2, binned by factor.
void InterpolateACP(dng_negative& negative, dng_host& host, int factor, const CfaSiteMap& map);

// The program negative's form: its own CFA site map.
void InterpolateACP(SBLMNegative& negative, dng_host& host, int factor);
