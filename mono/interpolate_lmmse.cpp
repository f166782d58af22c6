// The library's LMMSE demosaic. Green-minus-chroma differences are estimated horizontally and
// vertically, smoothed, fused by their local variances, then red and blue follow from colour
// differences refined by three 3 x 3 medians.
//
// Memory: none of the method's full-size float tables exists. Each worker walks down its band with
// the few rows of each step that later steps still read (see Lmmse::Band); the mosaic is read from
// stage 1 as it is needed, and only the three 16-bit output planes are image-sized.
#include "mono/interpolate_lmmse.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dng/shared/border_index.h"
#include "dng/shared/class_supportedcameras.h"
#include "mono/class_dngnegativebase.h"
#include "mono/median9.h"
#include "mono/plane_access.h"
#include "mono/row_ring.h"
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

// The steps in the order one worker runs them down its band. Each step reads a few rows above and
// below the row it writes, so the rows of one step are computed `kLag` rows ahead of the next's:
// at schedule step t a step with lag L writes row t - L, and every row it reads of an earlier step
// is already there. The rings keep just the rows that are still read. A band computes every step
// also for the rows around it that its last step needs (kReach rows at the first step, fewer
// later), from the mosaic alone, so workers share nothing but stage 1 and write only their own
// output rows; a value computed by two workers is computed the same way by both.
enum Step { kVertical, kSmooth, kFuse, kChromaAtGreen, kChromaAtRedBlue, kRefine1, kRefine2, kRefine3, kOutput, kSteps };
constexpr int kLag[kSteps] = {0, 4, 8, 9, 10, 11, 12, 13, 14};
constexpr int kReach = kLag[kOutput];

class Lmmse {
 public:
  Lmmse(const dng_plane_view<const uint16_t>& mosaic, const CfaSiteMap& map, int clip)
      : fMosaic(mosaic), fMap(map), fH(mosaic.Height()), fW(mosaic.Width()), fS(static_cast<float>(clip)),
        fL(clip == 65535 ? 65535.0f : 16383.0f) {
    fCols.reserve(fW);
    for (int c = 0; c < fW; ++c) fCols.emplace_back(c, fW);
  }

  // Step 1 alone on one row.
  void FirstPassRow(int r, float* horizontal, float* vertical) const {
    HorizontalDifferenceRow(r, horizontal);
    VerticalDifferenceRow(r, vertical);
  }

  // Output rows [first, end) of the three planes (all other rows stay as they are).
  void Band(int first, int end, const dng_plane_view<uint16_t>& red, const dng_plane_view<uint16_t>& green,
            const dng_plane_view<uint16_t>& blue) const {
    if (first >= end) return;
    Rings k(fW);
    int lo[kSteps], hi[kSteps];
    int tFirst = INT32_MAX, tEnd = INT32_MIN;
    for (int s = 0; s < kSteps; ++s) {
      const int around = kReach - kLag[s];
      lo[s] = std::max(0, first - around);
      hi[s] = std::min(fH, end + around);
      tFirst = std::min(tFirst, lo[s] + kLag[s]);
      tEnd = std::max(tEnd, hi[s] + kLag[s]);
    }
    for (int t = tFirst; t < tEnd; ++t)
      for (int s = 0; s < kSteps; ++s) {
        const int r = t - kLag[s];
        if (r < lo[s] || r >= hi[s]) continue;
        const bool own = r >= first && r < end;
        switch (s) {
          case kVertical: VerticalDifferenceRow(r, RowPointer(k.vd.Start(r))); break;
          case kSmooth: VerticalSmoothRow(r, k.vd, k.dv.Start(r)); break;
          case kFuse: FuseRow(r, k); break;
          case kChromaAtGreen: ChromaAtGreenRow(r, k.g[0], k.r[0], k.b[0]); break;
          case kChromaAtRedBlue: ChromaAtRedBlueRow(r, k.g[0], k.r[0], k.b[0]); break;
          case kRefine1:
          case kRefine2: {
            const int i = s - kRefine1;
            Refine(r, k, k.g[i], k.r[i], k.b[i], RowPointer(k.g[i + 1].Start(r)), RowPointer(k.r[i + 1].Start(r)),
                   RowPointer(k.b[i + 1].Start(r)));
            break;
          }
          case kRefine3: {
            Refine(r, k, k.g[2], k.r[2], k.b[2], k.lastG.data(), k.lastR.data(), k.lastB.data());
            // Step 7: every plane scaled back; red and blue are then final.
            const auto g = k.scaled.Start(r);
            for (int c = 0; c < fW; ++c) g[c] = ScaleBack(k.lastG[c]);
            if (own) {
              auto ro = red.Row(r), bo = blue.Row(r);
              for (int c = 0; c < fW; ++c) {
                ro[c] = static_cast<uint16_t>(ScaleBack(k.lastR[c]));
                bo[c] = static_cast<uint16_t>(ScaleBack(k.lastB[c]));
              }
            }
            break;
          }
          case kOutput:
            if (own) GreenOutputRow(r, k.scaled, green.Row(r));
            break;
        }
      }
  }

 private:
  // One worker's rows. Sizes: the distance from the newest row a step has written to the oldest
  // row a later step still reads of it.
  struct Rings {
    RowRing vd;                   // vertical difference: read by the smoothing and the fusion
    RowRing dv;                   // smoothed vertical difference
    RowRing g[3], r[3], b[3];     // green, red, blue: after step 5 (completed by step 6), after refinements 1 and 2
    RowRing scaled;               // green scaled back, for its neighbour clamp
    std::vector<float> hd, bs;    // horizontal difference and its smoothing (row-local)
    std::vector<float> dR, dB;    // medians of one refinement row
    std::vector<float> lastG, lastR, lastB;
    std::vector<float> lines[3];  // three rows of differences with a column of padding each side
    explicit Rings(int w) : hd(w), bs(w), dR(w), dB(w), lastG(w), lastR(w), lastB(w) {
      vd.Reset(kLag[kFuse] + kTaps + 1, w);
      dv.Reset(kLag[kFuse] - kLag[kSmooth] + kTaps + 1, w);
      for (RowRing* p : {&g[0], &r[0], &b[0]}) p->Reset(kLag[kRefine1] - kLag[kFuse] + 2, w);
      for (int i = 1; i < 3; ++i)
        for (RowRing* p : {&g[i], &r[i], &b[i]}) p->Reset(3, w);
      scaled.Reset(3, w);
      for (auto& line : lines) line.resize(w + 2);
    }
  };

  float M(int r, int c) const { return static_cast<float>(fMosaic.Row(r)[c]) / fS; }
  bool RedBlue(int r, int c) const {
    const int code = fMap.At(r, c);
    return code == 0 || code == 3;
  }
  // The four diagonal neighbours of column c, on the rows above and below of `rows`.
  float Diagonals(const Near& rows, int c) const {
    const int u = rows[-1], d = rows[1];
    const int l = fCols[c][-1], rt = fCols[c][1];
    return M(u, l) + M(u, rt) + M(d, l) + M(d, rt);
  }
  float ScaleBack(float v) const {
    float x = std::trunc(v * fS + 0.5f);
    return Lim(x, 0.0f, fL);
  }

  // Step 1, vertical half: G/Vd.
  void VerticalDifferenceRow(int r, float* vd) const {
    const Near rows(r, fH);
    for (int c = 0; c < fW; ++c) {
      const bool rb = RedBlue(r, c);
      vd[c] = Difference(rb, M(rows[-2], c), M(rows[-1], c), M(r, c), M(rows[1], c), M(rows[2], c),
                         rb ? Diagonals(rows, c) : 0.0f);
    }
  }

  // Step 1, horizontal half: R/Hd.
  void HorizontalDifferenceRow(int r, float* hd) const {
    const Near rows(r, fH);
    for (int c = 0; c < fW; ++c) {
      const Near& n = fCols[c];
      const bool rb = RedBlue(r, c);
      hd[c] = Difference(rb, M(r, n[-2]), M(r, n[-1]), M(r, c), M(r, n[1]), M(r, n[2]), rb ? Diagonals(rows, c) : 0.0f);
    }
  }

  // Step 2, vertical half: Dv.
  void VerticalSmoothRow(int r, const RowRing& Vd, dng_plane_row<float> dv) const {
    const Near rows(r, fH);
    const auto mid = Vd.Row(r);
    dng_plane_row<const float> up[kTaps + 1];
    dng_plane_row<const float> down[kTaps + 1];
    for (int k = 1; k <= kTaps; ++k) {
      up[k] = Vd.Row(rows[-k]);
      down[k] = Vd.Row(rows[k]);
    }
    for (int c = 0; c < fW; ++c) {
      float s = kH[0] * mid[c];
      for (int k = 1; k <= kTaps; ++k) s += kH[k] * (up[k][c] + down[k][c]);
      dv[c] = s;
    }
  }

  // Steps 1 and 2, horizontal halves (R/Hd and R/Bs, row-local), step 3 at red and blue sites,
  // then step 5: green at every site, red and blue at their own sites.
  void FuseRow(int r, Rings& k) const {
    float* hd = k.hd.data();
    float* bs = k.bs.data();
    HorizontalDifferenceRow(r, hd);
    for (int c = 0; c < fW; ++c) {
      const Near& n = fCols[c];
      float s = kH[0] * hd[c];
      for (int j = 1; j <= kTaps; ++j) s += kH[j] * (hd[n[-j]] + hd[n[j]]);
      bs[c] = s;
    }
    const Near rows(r, fH);
    dng_plane_row<const float> dvRows[2 * kTaps + 1];
    dng_plane_row<const float> vdRows[2 * kTaps + 1];
    for (int j = -kTaps; j <= kTaps; ++j) {
      dvRows[j + kTaps] = k.dv.Row(rows[j]);
      vdRows[j + kTaps] = k.vd.Row(rows[j]);
    }
    // The fused difference goes where blue will be (it is read there only at red and blue sites).
    const auto g = k.g[0].Start(r);
    const auto red = k.r[0].Start(r);
    const auto blue = k.b[0].Start(r);
    for (int c = RedBlue(r, 0) ? 0 : 1; c < fW; c += 2) {
      const Near& n = fCols[c];
      float smooth[2 * kTaps + 1], raw[2 * kTaps + 1];
      for (int j = -kTaps; j <= kTaps; ++j) {
        smooth[j + kTaps] = bs[n[j]];
        raw[j + kTaps] = hd[n[j]];
      }
      float xh, vh, xv, vv;
      Fuse(smooth, raw, xh, vh);
      for (int j = 0; j < 2 * kTaps + 1; ++j) {
        smooth[j] = dvRows[j][c];
        raw[j] = vdRows[j][c];
      }
      Fuse(smooth, raw, xv, vv);
      blue[c] = (xh * vv + xv * vh) / (vh + vv);
    }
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
  void ChromaAtGreenRow(int r, RowRing& G, RowRing& R, RowRing& B) const {
    const int u = BorderIndex(r, -1, fH), d = BorderIndex(r, 1, fH);
    const int first = RedBlue(r, 0) ? 1 : 0;
    if (first >= fW) return;
    const bool redRow = fMap.At(r, first) == 1;
    RowRing& X = redRow ? R : B;
    RowRing& Y = redRow ? B : R;
    const auto g = G.Row(r), gu = G.Row(u), gd = G.Row(d);
    auto x = X.Row(r);
    auto y = Y.Row(r);
    const auto yu = Y.Row(u), yd = Y.Row(d);
    for (int c = first; c < fW; c += 2) {
      const int l = fCols[c][-1], rt = fCols[c][1];
      const float g0 = g[c];
      x[c] = static_cast<float>(g0 + 0.5 * ((x[l] - g[l]) + (x[rt] - g[rt])));
      y[c] = static_cast<float>(g0 + 0.5 * ((yu[c] - gu[c]) + (yd[c] - gd[c])));
    }
  }

  // Step 6, item 2: the opposite chroma at red and blue sites from the four green sites.
  void ChromaAtRedBlueRow(int r, RowRing& G, RowRing& R, RowRing& B) const {
    const int u = BorderIndex(r, -1, fH), d = BorderIndex(r, 1, fH);
    const int first = RedBlue(r, 0) ? 0 : 1;
    if (first >= fW) return;
    RowRing& P = fMap.At(r, first) == 0 ? B : R;
    const auto g = G.Row(r), gu = G.Row(u), gd = G.Row(d);
    auto p = P.Row(r);
    const auto pu = P.Row(u), pd = P.Row(d);
    for (int c = first; c < fW; c += 2) {
      const int l = fCols[c][-1], rt = fCols[c][1];
      p[c] = static_cast<float>(g[c] + 0.25 * ((pu[c] - gu[c]) + (p[l] - g[l]) + (p[rt] - g[rt]) + (pd[c] - gd[c])));
    }
  }

  // Step 6, item 3: the 3 x 3 median of chroma minus green.
  void MedianDifferenceRow(int r, Rings& k, const RowRing& X, const RowRing& G, float* o) const {
    const int rows[3] = {BorderIndex(r, -1, fH), r, BorderIndex(r, 1, fH)};
    for (int i = 0; i < 3; ++i) {
      std::vector<float>& line = k.lines[i];
      const auto x = X.Row(rows[i]);
      const auto g = G.Row(rows[i]);
      for (int c = 0; c < fW; ++c) line[c + 1] = x[c] - g[c];
      line[0] = line[fCols[0][-1] + 1];
      line[fW + 1] = line[fCols[fW - 1][1] + 1];
    }
    const float* a = k.lines[0].data();
    const float* b = k.lines[1].data();
    const float* d = k.lines[2].data();
    for (int c = 0; c < fW; ++c)
      o[c] = Median9(a[c], a[c + 1], a[c + 2], b[c], b[c + 1], b[c + 2], d[c], d[c + 1], d[c + 2]);
  }

  // One refinement of row r from the previous planes into g, red and blue.
  void Refine(int r, Rings& k, const RowRing& G, const RowRing& R, const RowRing& B, float* g, float* red,
              float* blue) const {
    MedianDifferenceRow(r, k, R, G, k.dR.data());
    MedianDifferenceRow(r, k, B, G, k.dB.data());
    std::copy_n(G.Row(r), fW, g);
    std::copy_n(R.Row(r), fW, red);
    std::copy_n(B.Row(r), fW, blue);
    const float* dr = k.dR.data();
    const float* db = k.dB.data();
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

  // Step 7, green: the scaled value clamped by its scaled neighbours.
  void GreenOutputRow(int r, const RowRing& scaled, dng_plane_row<uint16_t> out) const {
    const bool clampRow = r >= 2 && r < fH - 1;
    const auto mid = scaled.Row(r);
    const auto up = clampRow ? scaled.Row(r - 1) : mid;
    const auto down = clampRow ? scaled.Row(r + 1) : mid;
    const int clip = static_cast<int>(fS);
    for (int c = 0; c < fW; ++c) {
      int low = clip, high = 0;
      DNGNegativeBase::DoLocalizationGreen(up, mid, down, r, c, fH, fW, low, high);
      int v = static_cast<int>(mid[c]);
      if (low < clip) v = std::max(v, low);
      if (high > 0 && v > high) v = high;
      out[c] = static_cast<uint16_t>(v);
    }
  }

  const dng_plane_view<const uint16_t> fMosaic;
  const CfaSiteMap fMap;
  const int fH, fW;
  const float fS, fL;
  std::vector<Near> fCols;
};

}  // namespace

void LmmseFirstPassRow(const dng_plane_view<const uint16_t>& mosaic, const CfaSiteMap& map, int clip, int row,
                       float* horizontal, float* vertical) {
  Lmmse(mosaic, map, clip).FirstPassRow(row, horizontal, vertical);
}

bool DNGNegativeBase::InterpolateColorLMMSE(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::LMMSE);
  const int clip = ClipLevel();
  GreenPlane.reset();
  // Every sample of the three planes is written.
  const dng_rect bounds = Stage1Image()->Bounds();
  std::unique_ptr<dng_image> green = NewPlane(bounds), red = NewPlane(bounds), blue = NewPlane(bounds);
  {
    StagePlane mosaic(*Stage1Image()), g(*green), r(*red), b(*blue);
    const Lmmse lmmse(mosaic.Const(), BuildCfaSiteMap(), clip);
    const int h = mosaic.Const().Height(), workers = std::max(1, Workers);
    RunBands(workers, kWorkerWaitMs, [&](int k) {
      const TBand band = SplitBand(h, workers, k);
      lmmse.Band(band.first, band.last, r.Rows(), g.Rows(), b.Rows());
    });
  }
  SetPlanes(std::move(red), std::move(green), std::move(blue), replaceStage1, negativeFilm);
  return true;
}
