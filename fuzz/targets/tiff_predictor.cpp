// The TIFF predictors on one row: the kind (horizontal on 8-, 16- or 32-bit samples, or the
// floating-point predictor on 2-, 3- or 4-byte samples) and the stride from the first two bytes, the
// row after them. Undoing must match a plain reference and applying must give the row back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/targets.h"
#include "sdk/codecs/dng_tiff_predictor.h"

namespace tavfuzz {

namespace {

template <typename T>
void Horizontal(const uint8_t* data, size_t count, uint32_t stride) {
  std::vector<T> coded(count);
  if (count) std::memcpy(coded.data(), data, count * sizeof(T));
  std::vector<T> row = coded;
  UndoHorizontalDifference<T>(row.data(), (uint32_t)count, stride);
  // Sample i is the sum of the differences at i, i - stride, i - 2 stride, ...: a running sum per lane.
  std::vector<T> sums(stride, 0);
  for (size_t i = 0; i < count; ++i) {
    T& sum = sums[i % stride];
    sum = (T)(sum + coded[i]);
    Expect(row[i] == sum, "horizontal predictor: wrong sample");
  }
  ApplyHorizontalDifference<T>(row.data(), (uint32_t)count, stride);
  Expect(row == coded, "horizontal predictor: no round trip");
}

void FloatingPoint(const uint8_t* data, size_t count, uint32_t bytes, uint32_t stride) {
  const std::vector<uint8_t> coded(data, data + count * bytes);
  std::vector<uint8_t> row = coded, scratch(coded.size());
  UndoFloatingPointPredictor(row.data(), scratch.data(), (uint32_t)count, bytes, stride);
  // Byte k of sample i comes from plane k, place i, once the planes are summed with the stride.
  std::vector<uint8_t> summed = coded;
  for (size_t i = stride; i < summed.size(); ++i) summed[i] = uint8_t(summed[i] + summed[i - stride]);
  for (size_t i = 0; i < count; ++i)
    for (uint32_t k = 0; k < bytes; ++k)
      Expect(row[i * bytes + k] == summed[k * count + i], "floating-point predictor: wrong byte");
  ApplyFloatingPointPredictor(row.data(), scratch.data(), (uint32_t)count, bytes, stride);
  Expect(row == coded, "floating-point predictor: no round trip");
}

}  // namespace

int Run_tiff_predictor(const uint8_t* data, size_t size) {
  InputHeader h(data, size);
  const uint32_t kind = h.Byte() % 6;
  const uint32_t stride = 1 + h.Byte() % 16;  // samples per pixel times 1, 2 or 4
  constexpr size_t kMaxRowBytes = 1 << 16;
  const size_t rowBytes = std::min(h.RestSize(), kMaxRowBytes);
  switch (kind) {
    case 0: Horizontal<uint8_t>(h.Rest(), rowBytes, stride); break;
    case 1: Horizontal<uint16_t>(h.Rest(), rowBytes / 2, stride); break;
    case 2: Horizontal<uint32_t>(h.Rest(), rowBytes / 4, stride); break;
    default: FloatingPoint(h.Rest(), rowBytes / (kind - 1), kind - 1, stride); break;
  }
  return 0;
}

}  // namespace tavfuzz
