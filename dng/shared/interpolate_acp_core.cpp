#include "dng/shared/interpolate_acp_core.h"

#include <algorithm>
#include <cstdlib>

#include "dng/shared/border_index.h"
#include "dng/shared/neighbour_clamps.h"
#include "sdk/base/dng_errors.h"

namespace {

constexpr unsigned kWaitMs = 5000;

inline uint16_t Limited(int v, int limit) { return static_cast<uint16_t>(v < 0 ? 0 : (v > limit ? limit : v)); }


// First column of row r whose site code is red or blue (wantRedBlue) or green.
inline int StartColumn(const CfaSiteMap& map, int r, bool wantRedBlue) {
  const int code = map.At(r, 0);
  const bool redBlue = code == 0 || code == 3;
  return redBlue == wantRedBlue ? 0 : 1;
}

// Narrows an estimate to [low, high] where the clamp found neighbours.
inline int Clamped(int v, int low, int high, int clip) {
  if (low < clip) v = std::max(v, low);
  if (high > 0) v = std::min(v, high);
  return v;
}

// The last four rows of the green table: the mosaic with pass 1's estimates at red and blue sites.
class GreenWindow {
 public:
  explicit GreenWindow(int width) : fRows(4, width) {}
  dng_plane_row<int32_t> Start(int r) {
    fHeld[r & 3] = r;
    return fRows.Row(r & 3);
  }
  dng_plane_row<const int32_t> Row(int r) const {
    if (fHeld[r & 3] != r) ThrowProgramError("a green row the band has not kept");
    return fRows.Row(r & 3);
  }

 private:
  MosaicRows fRows;
  int fHeld[4] = {-1, -1, -1, -1};
};

// Pass 1 for row r: its green row, and the green plane when the row is the band's own.
template <typename T>
void GreenRow(const AcpSetup& s, const dng_plane_view<const T>& c, int r, GreenWindow& g,
              const dng_plane_view<uint16_t>& greenPlane, bool write) {
  const int h = c.Height(), w = c.Width(), limit = s.Limit();
  const auto cm2 = c.Row(BorderIndex(r, -2, h));
  const auto cm1 = c.Row(BorderIndex(r, -1, h));
  const auto c0 = c.Row(r);
  const auto cp1 = c.Row(BorderIndex(r, 1, h));
  const auto cp2 = c.Row(BorderIndex(r, 2, h));
  const auto g0 = g.Start(r);
  std::copy(c0, c0 + w, g0);
  for (int j = StartColumn(s.map, r, true); j < w; j += 2) {
    const int jm2 = BorderIndex(j, -2, w), jm1 = BorderIndex(j, -1, w), jp1 = BorderIndex(j, 1, w),
              jp2 = BorderIndex(j, 2, w);
    const int v = c0[j];
    const int curveH = 2 * v - c0[jm2] - c0[jp2];
    const int curveV = 2 * v - cm2[j] - cp2[j];
    int d;
    if (s.directional) {
      const int dh = std::abs(c0[jm1] - c0[jp1]), dv = std::abs(cm1[j] - cp1[j]);
      const int gn = 2 * std::abs(v - cm2[j]) + dv, gs = 2 * std::abs(v - cp2[j]) + dv;
      const int ge = 2 * std::abs(v - c0[jp2]) + dh, gw = 2 * std::abs(v - c0[jm2]) + dh;
      const int m = std::min({gn, ge, gs, gw});
      if (gn == m && ge == m && gs == m && gw == m)
        d = (c0[jm1] + c0[jp1] + cm1[j] + cp1[j]) / 4 + (curveH + curveV) / 8;
      else if (ge == m)
        d = (3 * c0[jp1] + c0[jm1] + v - c0[jp2]) / 4;
      else if (gn == m)
        d = (3 * cm1[j] + cp1[j] + v - cm2[j]) / 4;
      else if (gs == m)
        d = (3 * cp1[j] + cm1[j] + v - cp2[j]) / 4;
      else
        d = (3 * c0[jm1] + c0[jp1] + v - c0[jm2]) / 4;
    } else {
      const int gh = std::abs(curveH) + std::abs(c0[jm1] - c0[jp1]);
      const int gv = std::abs(curveV) + std::abs(cm1[j] - cp1[j]);
      if (gh < gv) {
        d = (c0[jm1] + c0[jp1]) / 2 + curveH / 2;
      } else if (gv < gh) {
        d = (cm1[j] + cp1[j]) / 2 + curveV / 2;
      } else {
        d = (c0[jm1] + c0[jp1] + cm1[j] + cp1[j]) / 4 + (curveH + curveV) / 8;
      }
    }
    // The direct neighbours of a red or blue site are mosaic greens, the same in both tables.
    int low = s.clip, high = 0;
    DoLocalization(c, r, j, s.map.At(r, j), h, w, low, high);
    d = Clamped(d, low, high, s.clip);
    g0[j] = d;
    if (write) greenPlane(r, j) = Limited(d, limit);
  }
}

// Pass 2 for row r: red and blue at its green sites.
template <typename T>
void ChromaAtGreenRow(const AcpSetup& s, const dng_plane_view<const T>& c, const GreenWindow& g, int r,
                      const AcpOutput& out) {
  const int h = c.Height(), w = c.Width(), limit = s.Limit();
  const int up = BorderIndex(r, -1, h), down = BorderIndex(r, 1, h);
  const auto cm1 = c.Row(up), c0 = c.Row(r), cp1 = c.Row(down);
  const auto gm1 = g.Row(up), g0 = g.Row(r), gp1 = g.Row(down);
  for (int j = StartColumn(s.map, r, false); j < w; j += 2) {
    const int jm1 = BorderIndex(j, -1, w), jp1 = BorderIndex(j, 1, w);
    const int code = s.map.At(r, j);
    int eh = (c0[jm1] + c0[jp1]) / 2 + (2 * g0[j] - g0[jm1] - g0[jp1]) / 2;
    int ev = (cm1[j] + cp1[j]) / 2 + (2 * g0[j] - gm1[j] - gp1[j]) / 2;
    if (s.clampChroma) {
      int low = s.clip, high = 0;
      DoLocalizationRedBlueSide(c, r, j, h, w, low, high);
      eh = Clamped(eh, low, high, s.clip);
      low = s.clip, high = 0;
      DoLocalizationRedBlueTop(c, r, j, code, h, w, low, high);  // red and blue sites only: no-op here
      ev = Clamped(ev, low, high, s.clip);
    }
    const bool redRow = code == 1;
    out.red(r, j) = Limited(redRow ? eh : ev, limit);
    out.blue(r, j) = Limited(redRow ? ev : eh, limit);
  }
}

// Pass 3 for row r: the opposite chroma at its red and blue sites.
template <typename T>
void ChromaAtRedBlueRow(const AcpSetup& s, const dng_plane_view<const T>& c, const GreenWindow& g, int r,
                        const AcpOutput& out) {
  const int h = c.Height(), w = c.Width(), limit = s.Limit();
  const int up = BorderIndex(r, -1, h), down = BorderIndex(r, 1, h);
  const auto cm1 = c.Row(up), cp1 = c.Row(down);
  const auto gm1 = g.Row(up), g0 = g.Row(r), gp1 = g.Row(down);
  for (int j = StartColumn(s.map, r, true); j < w; j += 2) {
    const int jm1 = BorderIndex(j, -1, w), jp1 = BorderIndex(j, 1, w);
    const int twice = 2 * g0[j];
    // The chroma terms add the two samples (not their difference).
    const int g1 = std::abs(twice - gm1[jm1] - gp1[jp1]) + std::abs(cm1[jm1] + cp1[jp1]);
    const int g2 = std::abs(twice - gm1[jp1] - gp1[jm1]) + std::abs(cm1[jp1] + cp1[jm1]);
    int e;
    if (g2 < g1) {
      e = (cm1[jp1] + cp1[jm1]) / 2 + (twice - gm1[jp1] - gp1[jm1]) / 2;
    } else if (g1 < g2) {
      e = (cm1[jm1] + cp1[jp1]) / 2 + (twice - gm1[jm1] - gp1[jp1]) / 2;
    } else {
      e = (cm1[jm1] + cm1[jp1] + cp1[jm1] + cp1[jp1]) / 4 +
          (2 * twice - gm1[jm1] - gm1[jp1] - gp1[jm1] - gp1[jp1]) / 4;
    }
    const dng_plane_view<uint16_t>& plane = s.map.At(r, j) == 0 ? out.blue : out.red;
    plane(r, j) = Limited(e, limit);
  }
}

template <typename T>
void Band(const AcpSetup& s, const dng_plane_view<const T>& c, int first, int end, const AcpOutput& out) {
  const int h = c.Height();
  first = std::max(first, 0);
  end = std::min(end, h);
  if (first >= end) return;
  GreenWindow g(c.Width());
  // Green rows are computed one ahead of the row the later passes write (from the row above the
  // band on), so each row's passes find the rows above and below it.
  int next = std::max(0, first - 1);
  for (int r = first; r < end; ++r) {
    for (const int need = std::min(h - 1, r + 1); next <= need; ++next)
      GreenRow(s, c, next, g, out.green, next >= first && next < end);
    ChromaAtGreenRow(s, c, g, r, out);
    ChromaAtRedBlueRow(s, c, g, r, out);
  }
}

}  // namespace

void AcpBand(const AcpSetup& s, int first, int end, const AcpOutput& out) {
  if (s.mosaic16.Height() > 0)
    Band(s, s.mosaic16, first, end, out);
  else
    Band(s, s.mosaic, first, end, out);
}

void InterpolateACPBands(const AcpSetup& s, const std::vector<TBand>& bands, const AcpOutput& out) {
  RunBands(static_cast<int>(bands.size()), kWaitMs, [&](int k) { AcpBand(s, bands[k].first, bands[k].last, out); });
}
