#pragma once
// Fixed limits of the parsed records.
#include "sdk/base/dng_types.h"

// Samples per pixel held per directory (BitsPerSample, SampleFormat, WhiteLevel, ...).
constexpr uint32 kMaxSamplesPerPixel = 4;
// Largest CFA repeat pattern and black-level repeat pattern, per side.
constexpr uint32 kMaxCFAPattern = 8;
constexpr uint32 kMaxBlackPattern = 8;
// MaskedAreas rectangles kept.
constexpr uint32 kMaxMaskedAreas = 4;
// SubIFDs followed per directory, and directories parsed per file.
constexpr uint32 kMaxSubIFDs = 128;
constexpr uint32 kMaxIFDs = 1024;
// Depth of SubIFD nesting followed.
constexpr uint32 kMaxSubIFDDepth = 4;
