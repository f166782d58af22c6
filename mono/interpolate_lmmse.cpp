// The library's LMMSE demosaic. Green-minus-chroma differences are estimated horizontally and
// vertically, smoothed, fused by their local variances, then red and blue follow from colour
// differences refined by three 3 x 3 medians.
//
// Memory: of the six full-size float tables the method describes, the horizontal two (difference
// and its smoothing) are row-local and live in per-worker rows, the normalised mosaic is read from
// stage 1 as it is needed, and the tables are reused once their values are spent: at most five
// full tables exist at once (during the refinement), three during the estimate.
#include <algorithm>
#include <cmath>

#include "dng/shared/class_supportedcameras.h"
#include "mono/class_dngnegativebase.h"
#include "mono/median9.h"
#include "mono/plane_access.h"
#include "platform/core/worker_thread.h"

namespace {

constexpr float kH[5] = {0.2041637f, 0.1801738f, 0.1238315f, 0.0662822f, 0.0276306f};
constexpr int kTaps = 4;

inline float Lim(float x, float a, float b) { return std::max(a, std::min(x, b)); }
inline float Ulim(float x, float a, float b) { return a < b ? Lim(x, a, b) : Lim(x, b, a); }

// Offsets -kTaps..kTaps of one index, by the border rule.
struct Near {
  int at[2 * kTaps + 1];
  Near(int i, int n) {
    for (int k = -kTaps; k <= kTaps; ++k) at[k + kTaps] = BorderIndex(i, k, n);
  }
  int operator[](int k) const { return at[k + kTaps]; }
};

// Green-minus-chroma difference along one line (the five samples c(-2) .. c(2) of the line and
// the four diagonal neighbours for the base).
inline float Difference(bool redBlue, float cm2, float cm1, float c0, float cp1, float cp2, float diagonals) {
  if (redBlue) {
    float h = static_cast<float>(-0.25 * (cm2 + cp2) + 0.5 * (cm1 + c0 + cp1));
    const float base = static_cast<float>(0.25 * c0 + 0.0625 * diagonals);
    if (c0 > 1.75 * (static_cast<double>(base) + 0.5 * h))
      h = Ulim(h, cm1, cp1);
    else
      h = Lim(h, 0.0f, 1.0f);
    return h - c0;
  }
  return c0 + Lim(static_cast<float>(0.25 * (cm2 + cp2) - 0.5 * (cm1 + c0 + cp1)), -1.0f, 0.0f);
}

// Local variance fusion of one direction: the estimate and its variance.
inline void Fuse(const float* smooth, const float* raw, float& x, float& v) {
  float sum = 0.0f;
  for (int k = 0; k < 2 * kTaps + 1; ++k) sum += smooth[k];
  const float mean = static_cast<float>(sum / 9.0);
  float vx = 1e-7f, vn = 1e-7f;
  for (int k = 0; k < 2 * kTaps + 1; ++k) {
    const float a = smooth[k] - mean, b = raw[k] - smooth[k];
    vx += a * a;
    vn += b * b;
  }
  x = (raw[kTaps] * vx + smooth[kTaps] * vn) / (vx + vn);
  v = vx * vn / (vx + vn);
}

class Lmmse {
 public:
  Lmmse(const Plane16Rows& mosaic, const CfaSiteMap& map, int clip, int workers)
      : fMosaic(mosaic), fMap(map), fH(mosaic.height), fW(mosaic.width), fS(static_cast<float>(clip)),
        fL(clip == 65535 ? 65535.0f : 16383.0f), fWorkers(workers) {
    fCols.reserve(fW);
    for (int c = 0; c < fW; ++c) fCols.emplace_back(c, fW);
  }

  // Steps 1 to 5: green at every site, red and blue at their own sites; the last read of the
  // mosaic.
  void Estimate() {
    fVd.Resize(fH, fW);
    fDv.Resize(fH, fW);
    fD.Resize(fH, fW);
    Pass([&](int r) { VerticalDifferenceRow(r); });
    Pass([&](int r) { VerticalSmoothRow(r); });
    Pass([&](int r) { FuseRow(r); });  // reads the smoothing of rows up to four away
    // Green at every site; the smoothed table becomes red and the fused one blue.
    Pass([&](int r) { GreenRow(r); });
  }

  // Step 6; the planes are then on the 0..1 scale in the three tables.
  void Refine() {
    FloatRows& R = fDv;
    FloatRows& B = fD;
    Pass([&](int r) { ChromaAtGreenRow(r, R, B); });
    Pass([&](int r) { ChromaAtRedBlueRow(r, R, B); });
    FloatRows dR(fH, fW), dB(fH, fW);
    for (int i = 0; i < 3; ++i) {
      Pass([&](int r) { MedianDifferenceRow(r, R, dR); });
      Pass([&](int r) { MedianDifferenceRow(r, B, dB); });
      Pass([&](int r) { RefineRow(r, R, B, dR, dB); });
    }
  }

  // Step 7: red and blue rows scaled back and limited, green also clamped by its neighbours.
  void Output(const Plane16Rows& red, const Plane16Rows& green, const Plane16Rows& blue) {
    FloatRows& G = fVd;
    Pass([&](int r) {
      float* g = G.Row(r);
      for (int c = 0; c < fW; ++c) g[c] = ScaleBack(g[c]);
    });
    Pass([&](int r) {
      const float* g = G.Row(r);
      const float* R = fDv.Row(r);
      const float* B = fD.Row(r);
      uint16_t *ro = red.Row(r), *go = green.Row(r), *bo = blue.Row(r);
      const int clip = static_cast<int>(fS);
      for (int c = 0; c < fW; ++c) {
        int low = clip, high = 0;
        DNGNegativeBase::DoLocalizationGreen(G, r, c, low, high);
        int v = static_cast<int>(g[c]);
        if (low < clip) v = std::max(v, low);
        if (high > 0 && v > high) v = high;
        go[c] = static_cast<uint16_t>(v);
        ro[c] = static_cast<uint16_t>(ScaleBack(R[c]));
        bo[c] = static_cast<uint16_t>(ScaleBack(B[c]));
      }
    });
  }

 private:
  template <class RowWork>
  void Pass(const RowWork& work) {
    RunBands(fWorkers, kWorkerWaitMs, [&](int k) {
      const TBand b = SplitBand(fH, fWorkers, k);
      for (int r = b.first; r < b.last; ++r) work(r);
    });
  }

  float M(int r, int c) const { return static_cast<float>(fMosaic.Row(r)[c]) / fS; }
  bool RedBlue(int r, int c) const {
    const int code = fMap.At(r, c);
    return code == 0 || code == 3;
  }
  float Diagonals(int r, int c) const {
    const int u = BorderIndex(r, -1, fH), d = BorderIndex(r, 1, fH);
    const int l = fCols[c][-1], rt = fCols[c][1];
    return M(u, l) + M(u, rt) + M(d, l) + M(d, rt);
  }
  float ScaleBack(float v) const {
    float x = std::trunc(v * fS + 0.5f);
    return Lim(x, 0.0f, fL);
  }

  // Step 1, vertical half: G/Vd.
  void VerticalDifferenceRow(int r) {
    const Near rows(r, fH);
    float* vd = fVd.Row(r);
    for (int c = 0; c < fW; ++c) {
      const bool rb = RedBlue(r, c);
      vd[c] = Difference(rb, M(rows[-2], c), M(rows[-1], c), M(r, c), M(rows[1], c), M(rows[2], c),
                         rb ? Diagonals(r, c) : 0.0f);
    }
  }

  // Step 2, vertical half: Dv.
  void VerticalSmoothRow(int r) {
    const Near rows(r, fH);
    float* dv = fDv.Row(r);
    for (int c = 0; c < fW; ++c) {
      float s = kH[0] * fVd.Row(r)[c];
      for (int k = 1; k <= kTaps; ++k) s += kH[k] * (fVd.Row(rows[-k])[c] + fVd.Row(rows[k])[c]);
      dv[c] = s;
    }
  }

  // Steps 1 and 2, horizontal halves (R/Hd and R/Bs, row-local), then step 3 at red and blue sites.
  void FuseRow(int r) {
    thread_local std::vector<float> hd, bs;
    hd.resize(fW);
    bs.resize(fW);
    for (int c = 0; c < fW; ++c) {
      const Near& n = fCols[c];
      const bool rb = RedBlue(r, c);
      hd[c] = Difference(rb, M(r, n[-2]), M(r, n[-1]), M(r, c), M(r, n[1]), M(r, n[2]), rb ? Diagonals(r, c) : 0.0f);
    }
    for (int c = 0; c < fW; ++c) {
      const Near& n = fCols[c];
      float s = kH[0] * hd[c];
      for (int k = 1; k <= kTaps; ++k) s += kH[k] * (hd[n[-k]] + hd[n[k]]);
      bs[c] = s;
    }
    const Near rows(r, fH);
    float* d = fD.Row(r);
    for (int c = fMap.At(r, 0) == 0 || fMap.At(r, 0) == 3 ? 0 : 1; c < fW; c += 2) {
      const Near& n = fCols[c];
      float smooth[2 * kTaps + 1], raw[2 * kTaps + 1];
      for (int k = -kTaps; k <= kTaps; ++k) {
        smooth[k + kTaps] = bs[n[k]];
        raw[k + kTaps] = hd[n[k]];
      }
      float xh, vh, xv, vv;
      Fuse(smooth, raw, xh, vh);
      for (int k = -kTaps; k <= kTaps; ++k) {
        smooth[k + kTaps] = fDv.Row(rows[k])[c];
        raw[k + kTaps] = fVd.Row(rows[k])[c];
      }
      Fuse(smooth, raw, xv, vv);
      d[c] = (xh * vv + xv * vh) / (vh + vv);
    }
  }

  // Step 5. Red goes into the smoothed table and blue into the fused one, whose value at the site
  // is read first.
  void GreenRow(int r) {
    float* g = fVd.Row(r);
    float* red = fDv.Row(r);
    float* blue = fD.Row(r);
    for (int c = 0; c < fW; ++c) {
      const float m = M(r, c);
      const int code = fMap.At(r, c);
      if (code == 1 || code == 2) {
        g[c] = m;
      } else {
        g[c] = m + blue[c];
        (code == 0 ? red : blue)[c] = m;
      }
    }
  }

  // Step 6, item 1: the row's chroma from left and right, the other from above and below.
  void ChromaAtGreenRow(int r, FloatRows& R, FloatRows& B) {
    const FloatRows& G = fVd;
    const int u = BorderIndex(r, -1, fH), d = BorderIndex(r, 1, fH);
    for (int c = fMap.At(r, 0) == 1 || fMap.At(r, 0) == 2 ? 0 : 1; c < fW; c += 2) {
      const bool redRow = fMap.At(r, c) == 1;
      FloatRows& X = redRow ? R : B;
      FloatRows& Y = redRow ? B : R;
      const int l = fCols[c][-1], rt = fCols[c][1];
      const float g0 = G.Row(r)[c];
      X.Row(r)[c] = static_cast<float>(
          g0 + 0.5 * ((X.Row(r)[l] - G.Row(r)[l]) + (X.Row(r)[rt] - G.Row(r)[rt])));
      Y.Row(r)[c] = static_cast<float>(
          g0 + 0.5 * ((Y.Row(u)[c] - G.Row(u)[c]) + (Y.Row(d)[c] - G.Row(d)[c])));
    }
  }

  // Step 6, item 2: the opposite chroma at red and blue sites from the four green sites.
  void ChromaAtRedBlueRow(int r, FloatRows& R, FloatRows& B) {
    const FloatRows& G = fVd;
    const int u = BorderIndex(r, -1, fH), d = BorderIndex(r, 1, fH);
    for (int c = fMap.At(r, 0) == 0 || fMap.At(r, 0) == 3 ? 0 : 1; c < fW; c += 2) {
      FloatRows& P = fMap.At(r, c) == 0 ? B : R;
      const int l = fCols[c][-1], rt = fCols[c][1];
      P.Row(r)[c] = static_cast<float>(
          G.Row(r)[c] + 0.25 * ((P.Row(u)[c] - G.Row(u)[c]) + (P.Row(r)[l] - G.Row(r)[l]) +
                                (P.Row(r)[rt] - G.Row(r)[rt]) + (P.Row(d)[c] - G.Row(d)[c])));
    }
  }

  // Step 6, item 3: the 3 x 3 median of chroma minus green.
  void MedianDifferenceRow(int r, const FloatRows& X, FloatRows& out) {
    const FloatRows& G = fVd;
    // The three rows' differences, one column of mirrored padding on each side.
    thread_local std::vector<float> lines[3];
    const int rows[3] = {BorderIndex(r, -1, fH), r, BorderIndex(r, 1, fH)};
    for (int k = 0; k < 3; ++k) {
      std::vector<float>& line = lines[k];
      line.resize(fW + 2);
      const float* x = X.Row(rows[k]);
      const float* g = G.Row(rows[k]);
      for (int c = 0; c < fW; ++c) line[c + 1] = x[c] - g[c];
      line[0] = line[fCols[0][-1] + 1];
      line[fW + 1] = line[fCols[fW - 1][1] + 1];
    }
    const float* a = lines[0].data();
    const float* b = lines[1].data();
    const float* d = lines[2].data();
    float* o = out.Row(r);
    for (int c = 0; c < fW; ++c)
      o[c] = Median9(a[c], a[c + 1], a[c + 2], b[c], b[c + 1], b[c + 2], d[c], d[c + 1], d[c + 2]);
  }

  void RefineRow(int r, FloatRows& R, FloatRows& B, const FloatRows& dR, const FloatRows& dB) {
    float* g = fVd.Row(r);
    float* red = R.Row(r);
    float* blue = B.Row(r);
    const float* dr = dR.Row(r);
    const float* db = dB.Row(r);
    for (int c = 0; c < fW; ++c) {
      const int code = fMap.At(r, c);
      if (code == 1 || code == 2) {
        red[c] = g[c] + dr[c];
        blue[c] = g[c] + db[c];
        continue;
      }
      if (code == 0)
        red[c] = g[c] + dr[c];
      else
        blue[c] = g[c] + db[c];
      g[c] = 0.5f * ((red[c] - dr[c]) + (blue[c] - db[c]));
    }
  }

  const Plane16Rows& fMosaic;
  const CfaSiteMap fMap;
  const int fH, fW;
  const float fS, fL;
  const int fWorkers;
  std::vector<Near> fCols;
  FloatRows fVd;  // vertical difference, then green
  FloatRows fDv;  // smoothed vertical difference, then red
  FloatRows fD;   // fused difference, then blue
};

}  // namespace

bool DNGNegativeBase::InterpolateColorLMMSE(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::LMMSE);
  const int clip = ClipLevel();
  GreenPlane.reset();
  std::unique_ptr<dng_image> green, red, blue;
  const dng_rect bounds = Stage1Image()->Bounds();
  {
    auto mosaic = std::make_unique<StagePlane>(*Stage1Image());
    Lmmse lmmse(mosaic->Rows(), BuildCfaSiteMap(), clip, std::max(1, Workers));
    lmmse.Estimate();
    // Stage 1 is read for the last time by the estimate; it is replaced anyway.
    mosaic.reset();
    if (replaceStage1) ClearStage1Image();
    lmmse.Refine();
    // The output images are made only now, after the refinement's tables have gone.
    green = NewPlane(bounds);
    red = NewPlane(bounds);
    blue = NewPlane(bounds);
    StagePlane g(*green), r(*red), b(*blue);
    lmmse.Output(r.Rows(), g.Rows(), b.Rows());
  }
  SetPlanes(std::move(red), std::move(green), std::move(blue), replaceStage1, negativeFilm);
  return true;
}
