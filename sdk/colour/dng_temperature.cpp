#include "sdk/colour/dng_temperature.h"

#include <cmath>

namespace {

// Robertson's isotherms: reciprocal megakelvin, 1960 u, v on the locus, isotherm slope dv/du.
// The 325 entry carries the corrected u of Wyszecki and Stiles' table.
struct Isotherm {
  real64 r, u, v, t;
};

constexpr Isotherm kIsotherms[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45}};

constexpr int kCount = sizeof(kIsotherms) / sizeof(kIsotherms[0]);
constexpr real64 kTintScale = -3000.0;

// Unit vector along isotherm i, pointing to larger v (towards green).
void Direction(int i, real64& du, real64& dv) {
  const real64 len = std::sqrt(1.0 + kIsotherms[i].t * kIsotherms[i].t);
  du = -1.0 / len;
  dv = -kIsotherms[i].t / len;
}

// Point on the locus and unit isotherm direction a fraction f from isotherm i - 1 to isotherm i.
void LocusAt(int i, real64 f, real64& lu, real64& lv, real64& tu, real64& tv) {
  lu = kIsotherms[i - 1].u + f * (kIsotherms[i].u - kIsotherms[i - 1].u);
  lv = kIsotherms[i - 1].v + f * (kIsotherms[i].v - kIsotherms[i - 1].v);
  real64 du0, dv0, du1, dv1;
  Direction(i - 1, du0, dv0);
  Direction(i, du1, dv1);
  tu = du0 + f * (du1 - du0);
  tv = dv0 + f * (dv1 - dv0);
  const real64 len = std::sqrt(tu * tu + tv * tv);
  tu /= len;
  tv /= len;
}

}  // namespace

void dng_temperature::Set_xy_coord(const dng_xy_coord& xy) {
  const real64 den = 1.5 - xy.x + 6.0 * xy.y;
  const real64 u = den != 0.0 ? 2.0 * xy.x / den : 0.0;
  const real64 v = den != 0.0 ? 3.0 * xy.y / den : 0.0;

  // Signed distance to each isotherm; the white lies between the two where it changes sign.
  real64 lastDist = 0.0;
  for (int i = 0; i < kCount; i++) {
    real64 du, dv;
    Direction(i, du, dv);
    // Distance measured along the locus normal to the isotherm line.
    const real64 dist = (u - kIsotherms[i].u) * dv - (v - kIsotherms[i].v) * du;
    if (i > 0 && (dist <= 0.0 || i == kCount - 1)) {
      real64 f = (lastDist - dist) != 0.0 ? lastDist / (lastDist - dist) : 0.0;
      f = Pin(0.0, f, 1.0);  // beyond the table's ends the end temperature stays
      const real64 r = kIsotherms[i - 1].r + f * (kIsotherms[i].r - kIsotherms[i - 1].r);
      fTemperature = 1.0e6 / std::max(r, 1.0e-6);
      if (fTemperature > 1.0e6) fTemperature = 1.0e6;

      real64 lu, lv, tu, tv;
      LocusAt(i, f, lu, lv, tu, tv);
      fTint = ((u - lu) * tu + (v - lv) * tv) * kTintScale;
      return;
    }
    lastDist = dist;
  }
}

dng_xy_coord dng_temperature::Get_xy_coord() const {
  const real64 r = 1.0e6 / std::max(fTemperature, 1.0);
  const real64 offset = fTint / kTintScale;
  int i = 1;
  while (i < kCount - 1 && r >= kIsotherms[i].r) i++;
  real64 f = (r - kIsotherms[i - 1].r) / (kIsotherms[i].r - kIsotherms[i - 1].r);
  f = Pin(0.0, f, 1.0);
  real64 lu, lv, tu, tv;
  LocusAt(i, f, lu, lv, tu, tv);
  const real64 u = lu + offset * tu;
  const real64 v = lv + offset * tv;
  // 1960 uv back to xy.
  const real64 den = u - 4.0 * v + 2.0;
  return {1.5 * u / den, v / den};
}
