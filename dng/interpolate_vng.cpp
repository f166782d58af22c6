/*
 * Maps the white level to a VNG clip level and wide flag, and builds the viewer's rules.
 */
#include "dng/interpolate_vng.h"

int VngClipLevel(double whiteLevel) {
  if (whiteLevel <= 4095.0) return 4095;
  if (whiteLevel > 16383.0) return 65535;
  return 16383;
}

bool VngWideFlag(double whiteLevel) { return whiteLevel > 16383.0; }

VngRules ViewerVngRules(int clip, bool wide) {
  const float top = wide ? 65535.0f : 16383.0f;
  return VngRules{clip, 1, top, top};
}
