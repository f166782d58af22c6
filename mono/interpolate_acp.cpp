// The library's ACP and ACP-D drivers over the shared adaptive colour plane passes.
#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/interpolate_acp_core.h"
#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"

bool DNGNegativeBase::InterpolateColorACP(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::ACP);
  RunAcp(false, replaceStage1, negativeFilm);
  return true;
}

bool DNGNegativeBase::InterpolateColorACPD(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::ACP);
  RunAcp(true, replaceStage1, negativeFilm);
  return true;
}

void DNGNegativeBase::RunAcp(bool directional, bool replaceStage1, bool negativeFilm) {
  // The working images start as stage 1: each keeps the mosaic at its own sites.
  std::unique_ptr<dng_image> green = CopyImage(*Stage1Image()), red = CopyImage(*Stage1Image()),
                             blue = CopyImage(*Stage1Image());
  const int clip = ClipLevel();
  GreenPlane.reset();
  {
    // The passes read stage 1 itself (an integer copy would hold the same values), and each worker
    // keeps only the few green-table rows around the row it writes.
    StagePlane mosaic(*Stage1Image()), g(*green), r(*red), b(*blue);
    AcpSetup s;
    s.mosaic16 = mosaic.Const();
    s.map = BuildCfaSiteMap();
    s.clip = clip;
    s.wideLimit = clip == 65535;
    s.directional = directional;
    std::vector<TBand> bands;
    for (int k = 0; k < Workers; ++k) bands.push_back(SplitBand(s.mosaic16.Height(), Workers, k));
    InterpolateACPBands(s, bands, AcpOutput{r.Rows(), g.Rows(), b.Rows()});
  }
  SetPlanes(std::move(red), std::move(green), std::move(blue), replaceStage1, negativeFilm);
}
