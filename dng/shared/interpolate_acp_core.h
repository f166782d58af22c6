#pragma once
// Adaptive colour plane demosaic over the integer mosaic, in three integer passes: green at red
// and blue sites along the flatter direction, red and blue at green sites, then the missing
// chroma at red and blue sites along the flatter diagonal; each estimate an average corrected by
// a second-order term of the green table. Written per band so that one worker runs one band.
#include <vector>

#include "dng/shared/mosaic_rows.h"
#include "platform/core/worker_thread.h"

struct AcpOutput {
  Plane16View red;
  Plane16View green;
  Plane16View blue;
};

struct AcpSetup {
  const MosaicRows* mosaic = nullptr;  // read only, by every worker
  CfaSiteMap map;
  int clip = 65535;           // bounds of the neighbour clamps
  bool wideLimit = false;     // outputs limited to 65535, else to 16383
  bool clampChroma = false;   // the program's form: horizontal green-site estimates clamped by their neighbours
  bool directional = false;   // ACP-D's first pass: green from the side with the smallest one-sided gradient
  int Limit() const { return wideLimit ? 65535 : 16383; }
};

// Rows [First(), End()) of the green table: the mosaic with green estimates at red and blue sites.
class AcpGreenRows {
 public:
  void Reset(const MosaicRows& mosaic, int first, int end);
  int First() const { return fFirst; }
  int End() const { return fFirst + fRows.Height(); }
  int32_t* Row(int r) { return fRows.Row(r - fFirst); }
  const int32_t* Row(int r) const { return fRows.Row(r - fFirst); }

 private:
  int fFirst = 0;
  MosaicRows fRows;
};

// Pass 1, green at red and blue sites, over every row `green` holds; the green plane receives
// only rows in [outFirst, outEnd).
void AcpGreenPass(const AcpSetup& s, AcpGreenRows& green, const Plane16View& greenPlane, int outFirst, int outEnd);
// Pass 2, red and blue at green sites, rows [first, end); `green` covers them and one row beyond.
void AcpChromaAtGreenPass(const AcpSetup& s, const AcpGreenRows& green, int first, int end, const AcpOutput& out);
// Pass 3, the opposite chroma at red and blue sites, rows [first, end).
void AcpChromaAtRedBluePass(const AcpSetup& s, const AcpGreenRows& green, int first, int end, const AcpOutput& out);

// One worker's band: its own green rows (band plus two on each side, inside the image), then the
// three passes. Writes output rows [first, end) only; the output holds the mosaic at its own sites.
void AcpBand(const AcpSetup& s, int first, int end, const AcpOutput& out);

// One worker per band, started in band order, waited for and destroyed in the same order.
void InterpolateACPBands(const AcpSetup& s, const std::vector<TBand>& bands, const AcpOutput& out);
