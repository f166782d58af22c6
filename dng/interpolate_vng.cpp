#include "dng/interpolate_vng.h"

#include <algorithm>
#include <cmath>

#include "platform/core/worker_thread.h"

namespace {

constexpr unsigned kWaitMs = 5000;

struct Window {
  // v[dr + 2][dc + 2] = P(dr, dc)
  float v[5][5];
  float operator()(int dr, int dc) const { return v[dr + 2][dc + 2]; }
};

inline float D(float a, float b) { return std::fabs(a - b); }

inline void LoadWindow(const MosaicRows& m, int r, int c, int h, int w, Window& win) {
  const bool edge = r < 3 || r > h - 4 || c < 3 || c > w - 4;
  int cols[5];
  const int32_t* rows[5];
  for (int k = 0; k < 5; ++k) {
    rows[k] = m.Row(edge ? EdgeIndex(r + k - 2, h) : r + k - 2);
    cols[k] = edge ? EdgeIndex(c + k - 2, w) : c + k - 2;
  }
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 5; ++k) win.v[i][k] = static_cast<float>(rows[i][cols[k]]);
}

inline uint16_t ToSample(float v, bool wide) {
  const float top = wide ? 65535.0f : 16383.0f;
  if (!(v > 0.0f)) return 0;
  if (v > top) v = top;
  return static_cast<uint16_t>(v);
}

void VngPixel(const Window& P, int code, float* rgb) {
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
    gmin = std::min(gmin, g[i]);
    gmax = std::max(gmax, g[i]);
  }
  const float T = 1.5f * gmin + 0.5f * (gmax - gmin);
  // Equal gradients (a flat area, where T would select nothing when they are all 0) take every
  // direction: a uniformly coloured patch then keeps its colour instead of turning into the CFA
  // pattern, and a patch flat in all channels still gets its own value.
  const bool allEqual = gmax == gmin;
  bool sel[8];
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    sel[i] = allEqual || g[i] < T;
    n += sel[i];
  }
  const float nf = static_cast<float>(n == 0 ? 1 : n);

  float s1 = 0.0f, s2 = 0.0f, sC = 0.0f;
  if (code == 0 || code == 3) {
    // s1 = green, s2 = the other of red and blue, sC = own colour.
    if (sel[0]) { s1 += P(-1, 0); s2 += 0.5f * (P(-1, -1) + P(-1, 1)); sC += 0.5f * (P(-2, 0) + P0); }
    if (sel[1]) { s1 += P(0, 1); s2 += 0.5f * (P(-1, 1) + P(1, 1)); sC += 0.5f * (P0 + P(0, 2)); }
    if (sel[2]) { s1 += P(1, 0); s2 += 0.5f * (P(1, -1) + P(1, 1)); sC += 0.5f * (P0 + P(2, 0)); }
    if (sel[3]) { s1 += P(0, -1); s2 += 0.5f * (P(-1, -1) + P(1, -1)); sC += 0.5f * (P(0, -2) + P0); }
    if (sel[4]) { s1 += 0.25f * (P(-1, 0) + P(-2, 1) + P(-1, 2) + P(0, 1)); s2 += 0.5f * (P(-1, 1) + P(1, -1)); sC += 0.5f * (P(-2, 2) + P0); }
    if (sel[5]) { s1 += 0.25f * (P(0, 1) + P(1, 2) + P(2, 1) + P(1, 0)); s2 += 0.5f * (P(-1, -1) + P(1, 1)); sC += 0.5f * (P(2, 2) + P0); }
    if (sel[6]) { s1 += 0.25f * (P(0, -1) + P(-1, 0) + P(-1, -2) + P(-2, -1)); s2 += 0.5f * (P(-1, -1) + P(1, 1)); sC += 0.5f * (P(-2, -2) + P0); }
    if (sel[7]) { s1 += 0.25f * (P(0, -1) + P(1, 0) + P(2, -1) + P(1, -2)); s2 += 0.5f * (P(-1, 1) + P(1, -1)); sC += 0.5f * (P(2, -2) + P0); }
    const float green = sC > 0.0f ? P0 * s1 / sC : P0;
    const float other = P0 + (s2 - sC) / nf;
    if (code == 0) {
      rgb[0] = P0; rgb[1] = green; rgb[2] = other;
    } else {
      rgb[2] = P0; rgb[1] = green; rgb[0] = other;
    }
  } else {
    // s1 = colour above/below, s2 = colour left/right, sC = green.
    if (sel[0]) { s1 += P(-1, 0); s2 += 0.25f * (P(0, -1) + P(0, 1) + P(-2, -1) + P(-2, 1)); sC += 0.5f * (P(-2, 0) + P0); }
    if (sel[1]) { s1 += 0.25f * (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)); s2 += P(0, 1); sC += 0.5f * (P(0, 2) + P0); }
    if (sel[2]) { s1 += P(1, 0); s2 += 0.25f * (P(2, -1) + P(0, -1) + P(0, 1) + P(2, 1)); sC += 0.5f * (P(2, 0) + P0); }
    if (sel[3]) { s1 += 0.25f * (P(-1, -2) + P(-1, 0) + P(1, 0) + P(1, -2)); s2 += P(0, -1); sC += 0.5f * (P(0, -2) + P0); }
    if (sel[4]) { s1 += 0.5f * (P(-1, 2) + P(-1, 0)); s2 += 0.5f * (P(-2, 1) + P(0, 1)); sC += 0.5f * (P(-1, 1) + P0); }
    if (sel[5]) { s1 += 0.5f * (P(1, 0) + P(1, 2)); s2 += 0.5f * (P(2, 1) + P(0, 1)); sC += 0.5f * (P(1, 1) + P0); }
    if (sel[6]) { s1 += 0.5f * (P(-1, -2) + P(-1, 0)); s2 += 0.5f * (P(-2, -1) + P(0, -1)); sC += 0.5f * (P(-1, -1) + P0); }
    if (sel[7]) { s1 += 0.5f * (P(1, -2) + P(1, 0)); s2 += 0.5f * (P(0, -1) + P(2, -1)); sC += 0.5f * (P(1, -1) + P0); }
    const float vert = P0 + (s1 - sC) / nf;
    const float horz = P0 + (s2 - sC) / nf;
    rgb[1] = P0;
    if (code == 2) {  // green in a blue row: red above/below, blue left/right
      rgb[0] = vert; rgb[2] = horz;
    } else {          // green in a red row: red left/right, blue above/below
      rgb[0] = horz; rgb[2] = vert;
    }
  }
}

}  // namespace

int VngClipLevel(double whiteLevel) {
  if (whiteLevel <= 4095.0) return 4095;
  if (whiteLevel > 16383.0) return 65535;
  return 16383;
}

bool VngWideFlag(double whiteLevel) { return whiteLevel > 16383.0; }

void VngBand(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, int firstRow, int endRow,
             const VngOutput& out) {
  const int h = mosaic.Height();
  const int w = mosaic.Width();
  endRow = std::min(endRow, h);
  Window win;
  float rgb[3];
  for (int r = std::max(0, firstRow); r < endRow; ++r) {
    for (int c = 0; c < w; ++c) {
      LoadWindow(mosaic, r, c, h, w, win);
      const int code = map.At(r, c);
      VngPixel(win, code, rgb);
      if (code == 0 || code == 3) {
        int low = clip, high = 0;
        DoLocalization(mosaic, r, c, code, h, w, low, high);
        if (low < clip && rgb[1] <= static_cast<float>(low)) rgb[1] = static_cast<float>(low);
        if (high > 0 && rgb[1] >= static_cast<float>(high)) rgb[1] = static_cast<float>(high);
      }
      out.red.At(r, c) = ToSample(rgb[0], wide);
      out.green.At(r, c) = ToSample(rgb[1], wide);
      out.blue.At(r, c) = ToSample(rgb[2], wide);
    }
  }
}

void InterpolateVNG(const MosaicRows& mosaic, const CfaSiteMap& map, int clip, bool wide, const VngOutput& out,
                    int workers) {
  const int h = mosaic.Height();
  RunBands(workers, kWaitMs, [&](int t) {
    const TBand b = SplitBand(h, workers, t);
    VngBand(mosaic, map, clip, wide, b.first, b.last, out);
  });
}
