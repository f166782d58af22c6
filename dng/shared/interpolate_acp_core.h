#pragma once
// Adaptive colour plane demosaic over the integer mosaic, in three integer passes: green at red
// and blue sites along the flatter direction, red and blue at green sites, then the missing
// chroma at red and blue sites along the flatter diagonal; each estimate an average corrected by
// a second-order term of the green table. Written per band so that one worker runs one band.
#include <vector>

#include "dng/shared/mosaic_rows.h"
#include "platform/core/worker_thread.h"

struct AcpOutput {
  dng_plane_view<uint16_t> red;
  dng_plane_view<uint16_t> green;
  dng_plane_view<uint16_t> blue;
};

struct AcpSetup {
  // The mosaic, read only by every worker: integer rows, or a 16-bit plane read in place (set one).
  dng_plane_view<const int32_t> mosaic;
  dng_plane_view<const uint16_t> mosaic16;
  CfaSiteMap map;
  int clip = 65535;           // bounds of the neighbour clamps
  bool wideLimit = false;     // outputs limited to 65535, else to 16383
  bool clampChroma = false;   // the program's form: horizontal green-site estimates clamped by their neighbours
  bool directional = false;   // ACP-D's first pass: green from the side with the smallest one-sided gradient
  int Limit() const { return wideLimit ? 65535 : 16383; }
};

// One worker's band: rows [first, end) of the output, which holds the mosaic at its own sites.
// The green table (the mosaic with the first pass's estimates at red and blue sites) is kept only
// for the three rows the later passes read around the row they write, and recomputed where two
// bands meet, so no entry is written by two workers and each writes only its own output rows.
void AcpBand(const AcpSetup& s, int first, int end, const AcpOutput& out);

// One worker per band, started in band order, waited for and destroyed in the same order.
void InterpolateACPBands(const AcpSetup& s, const std::vector<TBand>& bands, const AcpOutput& out);
