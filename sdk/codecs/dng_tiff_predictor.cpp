/*
 * Reverses and applies the TIFF floating-point predictor on one row: byte-wise differencing
 * combined with a byte-plane transpose through scratch.
 */
#include "sdk/codecs/dng_tiff_predictor.h"

#include <cstring>

void UndoFloatingPointPredictor(uint8* row, uint8* scratch, uint32 count, uint32 bytesPerSample, uint32 stride) {
  const uint32 bytes = count * bytesPerSample;
  if (bytes == 0) return;  // an empty row may come without buffers
  UndoHorizontalDifference<uint8>(row, bytes, stride);
  // Plane k begins at k x count. With count 2 and 4 bytes a sample, row a0 b0 a1 b1 a2 b2 a3 b3
  // becomes a0 a1 a2 a3 b0 b1 b2 b3.
  for (uint32 i = 0; i < count; ++i)
    for (uint32 k = 0; k < bytesPerSample; ++k) scratch[i * bytesPerSample + k] = row[k * count + i];
  std::memcpy(row, scratch, bytes);
}

void ApplyFloatingPointPredictor(uint8* row, uint8* scratch, uint32 count, uint32 bytesPerSample, uint32 stride) {
  const uint32 bytes = count * bytesPerSample;
  if (bytes == 0) return;
  for (uint32 i = 0; i < count; ++i)
    for (uint32 k = 0; k < bytesPerSample; ++k) scratch[k * count + i] = row[i * bytesPerSample + k];
  std::memcpy(row, scratch, bytes);
  ApplyHorizontalDifference<uint8>(row, bytes, stride);
}
