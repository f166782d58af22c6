/*
 * Strips bytes up to 0x20 from both ends, so all-blank text becomes empty.
 */
#include "dng/shared/model_text.h"

std::string TrimModelText(const std::string& model) {
  size_t a = 0, b = model.size();
  while (a < b && static_cast<unsigned char>(model[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(model[b - 1]) <= 0x20) --b;
  return model.substr(a, b - a);
}
