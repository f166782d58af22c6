#include "mono/class_dngnegativebase.h"

bool DNGNegativeBase::InterpolateColorBicubic(bool /*replaceStage1*/, bool /*negativeFilm*/) {
  if (!CanInterpolate()) return false;
  return false;
}
