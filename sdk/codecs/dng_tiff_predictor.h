#pragma once
// The TIFF/DNG predictors on one row, in place.
#include "sdk/base/dng_types.h"

// Horizontal differencing of integer samples: each sample holds its difference from the sample
// `stride` positions before it (stride = samples per pixel x 1, 2 or 4). Arithmetic wraps.
template <typename T>
void UndoHorizontalDifference(T* row, uint32 count, uint32 stride) {
  for (uint32 i = stride; i < count; ++i) row[i] = (T)(row[i] + row[i - stride]);
}

template <typename T>
void ApplyHorizontalDifference(T* row, uint32 count, uint32 stride) {
  for (uint32 i = count; i-- > stride;) row[i] = (T)(row[i] - row[i - stride]);
}

// Floating-point predictor: the row's samples are split into byte planes (most significant
// byte of every sample first), and the planes then differenced byte-wise with `stride`.
// Undo: row holds count samples of bytesPerSample bytes coded that way; on return it holds the
// samples as big-endian bytes. scratch must hold count x bytesPerSample bytes.
void UndoFloatingPointPredictor(uint8* row, uint8* scratch, uint32 count, uint32 bytesPerSample, uint32 stride);

// Apply: row holds big-endian samples; on return the coded form.
void ApplyFloatingPointPredictor(uint8* row, uint8* scratch, uint32 count, uint32 bytesPerSample, uint32 stride);
