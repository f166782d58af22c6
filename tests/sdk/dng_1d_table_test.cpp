/*
 * Checks that the table's select-based lookups give floats bit-identical to the scalar
 * Interpolate, for two curves. The three forms checked are the single value, the whole run, and
 * the eight-wide AVX2 form when it is built and the CPU has it. The inputs are NaN, the
 * infinities, signed zeros, a denormal and values either side of 1. They also include every 97th
 * table node and seeded random values from -0.1 to 1.1.
 */
#include "sdk/colour/dng_1d_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

class Falling : public dng_1d_function {
 public:
  // -0 at 0, so that a sign of zero would show.
  real64 Evaluate(real64 x) const override { return -x * (1.0 - 0.3 * x); }
};

class Gamma : public dng_1d_function {
 public:
  real64 Evaluate(real64 x) const override { return std::pow(x, 1.0 / 2.4); }
};

// Compares raw bit patterns, so -0 against +0 counts as a difference and a NaN matches a NaN,
// neither of which operator== would give.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The selection forms (one value, a run, eight at a time) give Interpolate's bits everywhere,
// including the ends, values outside 0..1, infinities and NaN.
TEST(Dng1dTable, SelectionFormsGiveInterpolateBits) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> xs = {std::nanf(""), -inf, -1.0f, -0.0f, 0.0f, 1e-40f, 1e-7f, 0.25f, 0.5f,
                           std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f), 2.0f, inf};
  // Steps of 97 land exactly on table nodes, i/kTableSize, so node lookups are checked as well as
  // points between nodes.
  for (uint32 i = 0; i <= dng_1d_table::kTableSize; i += 97) xs.push_back(float(i) / dng_1d_table::kTableSize);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-0.1f, 1.1f);
  while (xs.size() % 8 != 3 || xs.size() < 300) xs.push_back(any(rng));

  const Falling falling;
  const Gamma gamma;
  for (const dng_1d_function* f : {static_cast<const dng_1d_function*>(&falling), static_cast<const dng_1d_function*>(&gamma)}) {
    dng_1d_table t;
    t.Initialize(*f);
    std::vector<float> run(xs.size());
    // The padding loop leaves xs.size() three past a multiple of eight, so the run form must also
    // handle a tail shorter than a full group.
    t.Interpolate(xs.data(), run.data(), static_cast<uint32>(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
      const float expect = t.Interpolate(xs[i]);
      ASSERT_TRUE(SameBits(t.InterpolateSelect(xs[i]), expect)) << xs[i];
      ASSERT_TRUE(SameBits(run[i], expect)) << xs[i];
    }
#if TAV_HAVE_AVX2
    if (HasAvx2()) {
      // Only whole groups of eight are loaded; the three trailing inputs are covered by the single
      // and run checks above.
      for (size_t i = 0; i + 8 <= xs.size(); i += 8) {
        alignas(32) float out[8];
        // The lambda carries the avx2 target attribute so the intrinsics compile inside it without
        // building the whole test for AVX2; it only runs after HasAvx2() says yes.
        [&]() __attribute__((target("avx2"))) {
          _mm256_store_ps(out, t.InterpolateSelect8(_mm256_loadu_ps(&xs[i])));
        }();
        for (int k = 0; k < 8; ++k) ASSERT_TRUE(SameBits(out[k], t.Interpolate(xs[i + k]))) << xs[i + k];
      }
    }
#endif
  }
}

}  // namespace
