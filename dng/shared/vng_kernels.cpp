#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dng/shared/vng_kernels.h"

// No FMA (the build turns contraction off for this file) and no reassociation: the results must
// not depend on the instruction set chosen.
// ThreadSanitizer instruments the clones' resolver, which runs before its runtime is up; clang
// before 16 emits no symbol for clones of C++ functions (the fuzz builds use clang).
#if defined(__SANITIZE_THREAD__) || (defined(__clang__) && __clang_major__ < 16)
#define TAV_VNG_CLONES
#else
#define TAV_VNG_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace {

inline float D(float a, float b) { return std::fabs(a - b); }

// P(dr, dc) of pixel j; dr and dc are constants at every call, so the branches fold away.
struct Window {
  const float* const* same;
  const float* const* other;
  int j;
  [[gnu::always_inline]] float operator()(int dr, int dc) const {
    const int k = dr + 2;
    switch (dc) {
      case -2: return same[k][j - 1];
      case -1: return other[k][j];
      case 1: return other[k][j + 1];
      case 2: return same[k][j + 1];
      default: return same[k][j];
    }
  }
};

// The eight gradients, the threshold and the selection; returns the divisor n (1 when none is
// selected) and leaves in sel[i] whether direction i is taken.
[[gnu::always_inline]] inline float Select(const Window& P, bool sel[8]) {
  const float P0 = P(0, 0);
  float g[8];
  g[0] = D(P(-2, 0), P0) + D(P(-1, 0), P(1, 0)) +
         0.5f * (D(P(-2, 1), P(0, 1)) + D(P(-2, -1), P(0, -1)) + D(P(-1, 1), P(1, 1)) + D(P(-1, -1), P(1, -1)));
  g[1] = D(P(0, 2), P0) + D(P(0, 1), P(0, -1)) +
         0.5f * (D(P(1, 2), P(1, 0)) + D(P(-1, 2), P(-1, 0)) + D(P(1, 1), P(1, -1)) + D(P(-1, 1), P(-1, -1)));
  g[2] = D(P(2, 0), P0) + D(P(1, 0), P(-1, 0)) +
         0.5f * (D(P(2, -1), P(0, -1)) + D(P(2, 1), P(0, 1)) + D(P(1, -1), P(-1, -1)) + D(P(1, 1), P(-1, 1)));
  g[3] = D(P(0, -2), P0) + D(P(0, -1), P(0, 1)) +
         0.5f * (D(P(-1, -2), P(-1, 0)) + D(P(1, -2), P(1, 0)) + D(P(-1, -1), P(-1, 1)) + D(P(1, -1), P(1, 1)));
  g[4] = D(P(-2, 2), P0) + D(P(-1, 1), P(1, -1)) +
         0.5f * (D(P(-1, 2), P(0, 1)) + D(P(-2, 1), P(-1, 0)) + D(P(0, 1), P(1, 0)) + D(P(-1, 0), P(0, -1)));
  g[5] = D(P(2, 2), P0) + D(P(1, 1), P(-1, -1)) +
         0.5f * (D(P(2, 1), P(1, 0)) + D(P(1, 2), P(0, 1)) + D(P(1, 0), P(0, -1)) + D(P(0, 1), P(-1, 0)));
  g[6] = D(P(-2, -2), P0) + D(P(-1, -1), P(1, 1)) +
         0.5f * (D(P(-2, -1), P(-1, 0)) + D(P(-1, -2), P(0, -1)) + D(P(-1, 0), P(0, 1)) + D(P(0, -1), P(1, 0)));
  g[7] = D(P(2, -2), P0) + D(P(1, -1), P(-1, 1)) +
         0.5f * (D(P(1, -2), P(0, -1)) + D(P(2, -1), P(1, 0)) + D(P(0, -1), P(-1, 0)) + D(P(1, 0), P(0, 1)));

  float gmin = g[0], gmax = g[0];
  for (int i = 1; i < 8; ++i) {
    gmin = g[i] < gmin ? g[i] : gmin;
    gmax = gmax < g[i] ? g[i] : gmax;
  }
  const float T = 1.5f * gmin + 0.5f * (gmax - gmin);
  // Equal gradients (a flat area, where T would select nothing when they are all 0) take every
  // direction: a uniformly coloured patch then keeps its colour instead of turning into the CFA
  // pattern, and a patch flat in all channels still gets its own value.
  const bool allEqual = gmax == gmin;
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    sel[i] = allEqual | (g[i] < T);
    n += sel[i];
  }
  return static_cast<float>(n + (n == 0));
}

// taken ? a : b as a bit blend: both sides are computed anyway, and a plain conditional would let
// the compiler move their arithmetic into a branch that then keeps the loop from vectorising.
[[gnu::always_inline]] inline float Pick(bool taken, float a, float b) {
  const uint32_t mask = 0u - static_cast<uint32_t>(taken);
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// A sum starts at +0 and never becomes -0, so adding 0 for an unselected direction leaves it as
// skipping the direction would.
[[gnu::always_inline]] inline float If(bool taken, float v) { return Pick(taken, v, 0.0f); }

// The loop both kinds of site share: the window and its selection, then the kind's own sums,
// which write the pixel's two results.
template <class Sums>
[[gnu::always_inline]] inline void Run(const VngParityRows& rows, int n, float* __restrict first,
                                       float* __restrict second, const Sums& sums) {
  for (int j = 0; j < n; ++j) {
    const Window P{rows.same, rows.other, j};
    bool s[8];
    const float nf = Select(P, s);
    sums(P, s, nf, j, first[j], second[j]);
  }
}

// The red and blue sites' loop for one order of the green estimate, fixed at compile time so that
// each order keeps its own vectorised loop.
template <bool RatioFirst>
[[gnu::always_inline]] inline void RunRedBlue(const VngParityRows& rows, int n, const VngGreenLimit& limit,
                                              float* green, float* other) {
  const float clip = limit.clip;
  const int firstLimited = limit.first, lastLimited = limit.last;
  auto sums = [=](const Window& P, const bool* s, float nf, int j, float& greenOut, float& otherOut)
                  __attribute__((always_inline)) {
    const float P0 = P(0, 0);
    // s1 = green, s2 = the other of red and blue, sC = own colour.
    float s1 = 0.0f, s2 = 0.0f, sC = 0.0f;
    s1 += If(s[0], P(-1, 0)); s2 += If(s[0], 0.5f * (P(-1, -1) + P(-1, 1))); sC += If(s[0], 0.5f * (P(-2, 0) + P0));
    s1 += If(s[1], P(0, 1)); s2 += If(s[1], 0.5f * (P(-1, 1) + P(1, 1))); sC += If(s[1], 0.5f * (P0 + P(0, 2)));
    s1 += If(s[2], P(1, 0)); s2 += If(s[2], 0.5f * (P(1, -1) + P(1, 1))); sC += If(s[2], 0.5f * (P0 + P(2, 0)));
    s1 += If(s[3], P(0, -1)); s2 += If(s[3], 0.5f * (P(-1, -1) + P(1, -1))); sC += If(s[3], 0.5f * (P(0, -2) + P0));
    s1 += If(s[4], 0.25f * (P(-1, 0) + P(-2, 1) + P(-1, 2) + P(0, 1)));
    s2 += If(s[4], 0.5f * (P(-1, 1) + P(1, -1)));
    sC += If(s[4], 0.5f * (P(-2, 2) + P0));
    s1 += If(s[5], 0.25f * (P(0, 1) + P(1, 2) + P(2, 1) + P(1, 0)));
    s2 += If(s[5], 0.5f * (P(-1, -1) + P(1, 1)));
    sC += If(s[5], 0.5f * (P(2, 2) + P0));
    s1 += If(s[6], 0.25f * (P(0, -1) + P(-1, 0) + P(-1, -2) + P(-2, -1)));
    s2 += If(s[6], 0.5f * (P(-1, -1) + P(1, 1)));
    sC += If(s[6], 0.5f * (P(-2, -2) + P0));
    s1 += If(s[7], 0.25f * (P(0, -1) + P(1, 0) + P(2, -1) + P(1, -2)));
    s2 += If(s[7], 0.5f * (P(-1, 1) + P(1, -1)));
    sC += If(s[7], 0.5f * (P(2, -2) + P0));
    const float ratio = RatioFirst ? P0 * (s1 / sC) : P0 * s1 / sC;
    float g = Pick(sC > 0.0f, ratio, P0);
    // DoLocalization's limit by the four direct neighbours. Their floats are exact, so the
    // smallest and largest of them are the floats of the integer smallest and largest.
    const bool limited = (j >= firstLimited) & (j <= lastLimited);
    const float a = P(0, -1), b = P(0, 1), u = P(-1, 0), d = P(1, 0);
    const float low = std::min(std::min(std::min(clip, a), std::min(b, u)), d);
    const float high = std::max(std::max(std::max(0.0f, a), std::max(b, u)), d);
    g = Pick(limited & (low < clip) & (g <= low), low, g);
    g = Pick(limited & (high > 0.0f) & (g >= high), high, g);
    greenOut = g;
    otherOut = P0 + (s2 - sC) / nf;
  };
  Run(rows, n, green, other, sums);
}

}  // namespace

TAV_VNG_CLONES void VngRunRedBlue(const VngParityRows& rows, int n, const VngGreenLimit& limit, bool ratioFirst,
                                  float* green, float* other) {
  if (ratioFirst)
    RunRedBlue<true>(rows, n, limit, green, other);
  else
    RunRedBlue<false>(rows, n, limit, green, other);
}

TAV_VNG_CLONES void VngRunGreen(const VngParityRows& rows, int n, float* vertical, float* horizontal) {
  auto sums = [](const Window& P, const bool* s, float nf, int, float& verticalOut, float& horizontalOut)
                  __attribute__((always_inline)) {
    const float P0 = P(0, 0);
    // s1 = colour above/below, s2 = colour left/right, sC = green.
    float s1 = 0.0f, s2 = 0.0f, sC = 0.0f;
    s1 += If(s[0], P(-1, 0));
    s2 += If(s[0], 0.25f * (P(0, -1) + P(0, 1) + P(-2, -1) + P(-2, 1)));
    sC += If(s[0], 0.5f * (P(-2, 0) + P0));
    s1 += If(s[1], 0.25f * (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)));
    s2 += If(s[1], P(0, 1));
    sC += If(s[1], 0.5f * (P(0, 2) + P0));
    s1 += If(s[2], P(1, 0));
    s2 += If(s[2], 0.25f * (P(2, -1) + P(0, -1) + P(0, 1) + P(2, 1)));
    sC += If(s[2], 0.5f * (P(2, 0) + P0));
    s1 += If(s[3], 0.25f * (P(-1, -2) + P(-1, 0) + P(1, 0) + P(1, -2)));
    s2 += If(s[3], P(0, -1));
    sC += If(s[3], 0.5f * (P(0, -2) + P0));
    s1 += If(s[4], 0.5f * (P(-1, 2) + P(-1, 0))); s2 += If(s[4], 0.5f * (P(-2, 1) + P(0, 1))); sC += If(s[4], 0.5f * (P(-1, 1) + P0));
    s1 += If(s[5], 0.5f * (P(1, 0) + P(1, 2))); s2 += If(s[5], 0.5f * (P(2, 1) + P(0, 1))); sC += If(s[5], 0.5f * (P(1, 1) + P0));
    s1 += If(s[6], 0.5f * (P(-1, -2) + P(-1, 0))); s2 += If(s[6], 0.5f * (P(-2, -1) + P(0, -1))); sC += If(s[6], 0.5f * (P(-1, -1) + P0));
    s1 += If(s[7], 0.5f * (P(1, -2) + P(1, 0))); s2 += If(s[7], 0.5f * (P(0, -1) + P(2, -1))); sC += If(s[7], 0.5f * (P(1, -1) + P0));
    verticalOut = P0 + (s1 - sC) / nf;
    horizontalOut = P0 + (s2 - sC) / nf;
  };
  Run(rows, n, vertical, horizontal, sums);
}

namespace {
[[gnu::always_inline]] inline uint16_t ToSample(float v, float top) {
  float x = v > 0.0f ? v : 0.0f;  // NaN too becomes 0
  x = x > top ? top : x;
  return static_cast<uint16_t>(static_cast<int32_t>(x));
}
}  // namespace

TAV_VNG_CLONES void VngStoreRow(const float* __restrict even, const float* __restrict odd, int w, float top,
                                uint16_t* __restrict out) {
  const int pairs = w / 2;
  for (int j = 0; j < pairs; ++j) {
    out[2 * j] = ToSample(even[j], top);
    out[2 * j + 1] = ToSample(odd[j], top);
  }
  if (w & 1) out[w - 1] = ToSample(even[pairs], top);
}
