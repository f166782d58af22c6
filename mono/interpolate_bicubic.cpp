// The library's bicubic demosaic: fixed cubic-convolution weights over same-colour samples.
#include <array>

#include "dng/shared/class_supportedcameras.h"
#include "mono/class_dngnegativebase.h"
#include "mono/plane_access.h"
#include "platform/core/worker_thread.h"

namespace {

constexpr int kReach = 3;  // the formulas read up to three rows and columns away
constexpr float kScale = 0.00390625f;

// Neighbour index i + k mirrored into [0, n) across the edge sample (-k becomes k, n - 1 + k
// becomes n - 1 - k). A mirror moves an index by an even step, so the tap keeps its colour; the
// centre's own index, two or three away, would land on the other colour.
int MirrorIndex(int i, int k, int n) {
  if (n < 2) return 0;
  int j = i + k;
  while (j < 0 || j >= n) j = j < 0 ? -j : 2 * (n - 1) - j;
  return j;
}

// Neighbour indices of one row or column for offsets -kReach..kReach.
struct Offsets {
  std::array<int, 2 * kReach + 1> at;
  Offsets(int i, int n) {
    for (int k = -kReach; k <= kReach; ++k) at[k + kReach] = MirrorIndex(i, k, n);
  }
  int operator[](int k) const { return at[k + kReach]; }
};

inline uint16_t Limited(int sum, float limit) {
  float v = static_cast<float>(sum) * kScale;
  v = v > limit ? limit : v;
  v = v < 0.0f ? 0.0f : v;
  return static_cast<uint16_t>(static_cast<int>(v));
}

// The three loops for one row.
void BicubicRow(const dng_plane_view<const uint16_t>& t, const std::vector<Offsets>& cols, const CfaSiteMap& map,
                float limit, int row, dng_plane_row<uint16_t> G, dng_plane_row<uint16_t> R,
                dng_plane_row<uint16_t> B) {
  const int h = t.Height(), w = t.Width();
  const Offsets rows(row, h);
  auto p = [&](int i, int j, int c) { return t.Row(rows[i])[cols[c][j]]; };
  const int first = (map.At(row, 0) == 0 || map.At(row, 0) == 3) ? 0 : 1;
  // Loop 1, green at red and blue sites.
  for (int c = first; c < w; c += 2) {
    const int sum = 81 * (p(-1, 0, c) + p(1, 0, c) + p(0, -1, c) + p(0, 1, c)) -
                    9 * (p(-1, -2, c) + p(-2, -1, c) + p(-2, 1, c) + p(-1, 2, c) + p(1, -2, c) + p(2, -1, c) +
                         p(2, 1, c) + p(1, 2, c)) +
                    p(-3, 0, c) + p(0, -3, c) + p(0, 3, c) + p(3, 0, c);
    G[c] = Limited(sum, limit);
  }
  // Loop 2, red and blue at green sites.
  for (int c = 1 - first; c < w; c += 2) {
    const int eh = 144 * (p(0, -1, c) + p(0, 1, c)) -
                   9 * (p(-2, -1, c) + p(-2, 1, c) + p(2, -1, c) + p(2, 1, c)) + p(-2, -3, c) + p(-2, 3, c) +
                   p(2, -3, c) + p(2, 3, c);
    const int ev = 144 * (p(-1, 0, c) + p(1, 0, c)) -
                   9 * (p(-1, -2, c) + p(-1, 2, c) + p(1, -2, c) + p(1, 2, c)) + p(-3, -2, c) + p(-3, 2, c) +
                   p(3, -2, c) + p(3, 2, c);
    const bool redRow = map.At(row, c) == 1;
    R[c] = Limited(redRow ? eh : ev, limit);
    B[c] = Limited(redRow ? ev : eh, limit);
  }
  // Loop 3, the opposite chroma at red and blue sites.
  for (int c = first; c < w; c += 2) {
    const int e = 81 * (p(-1, -1, c) + p(-1, 1, c) + p(1, -1, c) + p(1, 1, c)) -
                  9 * (p(-3, -1, c) + p(-3, 1, c) + p(-1, -3, c) + p(-1, 3, c) + p(1, -3, c) + p(1, 3, c) +
                       p(3, -1, c) + p(3, 1, c)) +
                  p(-3, -3, c) + p(-3, 3, c) + p(3, -3, c) + p(3, 3, c);
    (map.At(row, c) == 0 ? B : R)[c] = Limited(e, limit);
  }
}

}  // namespace

bool DNGNegativeBase::InterpolateColorBicubic(bool replaceStage1, bool negativeFilm) {
  if (!CanInterpolate()) return false;
  MedianGate(&Camera::BC);
  std::unique_ptr<dng_image> green = CopyImage(*Stage1Image()), red = CopyImage(*Stage1Image()),
                             blue = CopyImage(*Stage1Image());
  const float limit = ClipLevel() == 65535 ? 65535.0f : 16383.0f;
  GreenPlane.reset();
  {
    // The loops read stage 1 itself: an integer copy of it would hold the same values.
    StagePlane mosaic(*Stage1Image()), g(*green), r(*red), b(*blue);
    const dng_plane_view<const uint16_t> t = mosaic.Const();
    const int h = t.Height(), w = t.Width();
    const CfaSiteMap map = BuildCfaSiteMap();
    std::vector<Offsets> cols;
    cols.reserve(w);
    for (int c = 0; c < w; ++c) cols.emplace_back(c, w);

    // Every value is a function of the mosaic alone, so row bands give the same planes as one pass.
    const int bands = std::max(1, Workers);
    RunBands(bands, kWorkerWaitMs, [&](int band) {
      const TBand rows = SplitBand(h, bands, band);
      for (int row = rows.first; row < rows.last; ++row)
        BicubicRow(t, cols, map, limit, row, g.Rows().Row(row), r.Rows().Row(row), b.Rows().Row(row));
    });
  }
  SetPlanes(std::move(red), std::move(green), std::move(blue), replaceStage1, negativeFilm);
  return true;
}
