#include "platform/gui/colour_value.h"

#include <cstdint>

QColor ColorFromValue(int value) {
  if (value < 0) {
    // The system colours the program uses, at their usual values.
    switch (value & 0xFF) {
      case 5: return QColor(255, 255, 255);   // clWindow
      case 6: return QColor(100, 100, 100);   // clWindowFrame
      case 15: return QColor(240, 240, 240);  // clBtnFace
      case 17:                                // clGrayText
      default: return QColor(109, 109, 109);
    }
  }
  const auto u = static_cast<uint32_t>(value);
  return QColor(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}
