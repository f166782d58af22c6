#pragma once
// The class library's 32-bit colour values: 0x00BBGGRR, or a system colour 0xFF0000nn (nn the
// system colour index), as Qt colours.
#include <QColor>

QColor ColorFromValue(int value);
