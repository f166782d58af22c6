/*
 * Builds a synthetic scene as a pure function of pixel position and frame size, so any pixel can
 * be computed without the others. SyntheticSceneRGB picks the region a pixel falls in (hue and
 * grey gradients along the bottom, the chart on the left, the zone plate and star on the right)
 * and returns linear sRGB. SyntheticMosaic maps that value through the camera matrix to one raw
 * sample per site, or to luminance for a one-channel sensor, adds position-seeded noise, and
 * splits rows into bands across threads. SyntheticPreviewRGB encodes the same scene to 8-bit sRGB,
 * so the preview shows what the raw samples hold.
 */
#include "sdk/writer/dng_synthetic_scene.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr real64 kPi = 3.14159265358979323846;

// Linear sRGB primaries -> XYZ (D65).
constexpr real64 kSRGBToXYZ[3][3] = {
    {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};

// The usual 24-patch chart as 8-bit sRGB, row by row.
constexpr uint8 kChart[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

// Inverse sRGB transfer curve, from encoded 0..1 to linear; for example 0.5 decodes to about
// 0.214.
real64 DecodeSRGB(real64 c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

uint8 EncodeSRGB(real64 v) {
  // Clamping first keeps the byte result in 0..255; linear 0.18 encodes to 0.461, which rounds to
  // 118.
  v = Pin(0.0, v, 1.0);
  const real64 c = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return (uint8)std::lround(c * 255.0);
}

struct ChartTable {
  real64 linear[24][3];
  ChartTable() {
    for (int i = 0; i < 24; i++)
      for (int c = 0; c < 3; c++) linear[i][c] = DecodeSRGB(kChart[i][c] / 255.0);
  }
};
// Built once on first use; function-local static initialisation is thread-safe in C++11, so the
// mosaic's worker threads may call this at the same time.
const ChartTable& Chart() {
  static const ChartTable table;
  return table;
}

void HueToRGB(real64 hue, real64 sat, real64 value, real64 rgb[3]) {
  for (int c = 0; c < 3; c++) {
    // Each primary peaks a third of the circle apart; a raised cosine keeps it smooth.
    real64 d = std::fabs(std::fmod(hue - c / 3.0 + 1.5, 1.0) - 0.5);
    // For hue 0, red has d 0 and weight 1, while green and blue have d 1/3, where the cosine
    // weight falls to exactly 0, so the curve is continuous at the cutoff; sat 0 gives grey at
    // value, and sat 1 gives the pure weights.
    real64 w = d < 1.0 / 3.0 ? 0.5 + 0.5 * std::cos(d * 3.0 * kPi) : 0.0;
    rgb[c] = value * (1.0 - sat + sat * w);
  }
}

// Mixes both coordinates into 32 bits with wrapping unsigned multiplies and xor-shifts; the same
// (x, y) always gives the same value, so the noise does not depend on how rows are split into
// bands.
uint32 Hash(uint32 x, uint32 y) {
  uint32 h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Zero-mean noise of roughly unit spread (sum of two uniforms), fixed by the position.
real64 Noise(uint32 x, uint32 y) {
  const uint32 h = Hash(x, y);
  // Each 16-bit half is uniform on 0..65535, so their sum divided by 65535 spans 0..2, and the
  // result lies in -1..1 with a triangular distribution peaking at 0.
  return ((h & 0xFFFF) + (h >> 16)) / 65535.0 - 1.0;
}

}  // namespace

void dng_synthetic_camera::Neutral(real64 neutral[3]) const {
  // D65 white in XYZ with Y 1; the matrix applied to it is divided by its largest component, so
  // that component becomes exactly 1.
  const real64 white[3] = {0.9505, 1.0, 1.0890};
  real64 m = 0;
  for (int r = 0; r < 3; r++) {
    neutral[r] = 0;
    for (int c = 0; c < 3; c++) neutral[r] += fColorMatrix[r][c] * white[c];
    m = std::max(m, neutral[r]);
  }
  for (int r = 0; r < 3; r++) neutral[r] /= m;
}

void SyntheticSceneRGB(uint32 x, uint32 y, uint32 width, uint32 height, real64 rgb[3]) {
  // Pixel centres as fractions of the frame; max(…, 1) avoids a division by zero for an empty
  // dimension. The 0.18 grey set below fills every gap between features.
  const real64 u = (x + 0.5) / std::max<uint32>(width, 1);
  const real64 v = (y + 0.5) / std::max<uint32>(height, 1);
  rgb[0] = rgb[1] = rgb[2] = 0.18;

  // Bottom band: v 0.66 to 0.86 is a hue sweep whose saturation rises from 0 to 1 going down, and
  // v 0.88 to 0.97 is a grey ramp raised to the power 2.2; the other rows stay mid grey.
  if (v >= 0.66) {
    if (v < 0.86) {
      HueToRGB(u, (v - 0.66) / 0.2, 0.65, rgb);
    } else if (v >= 0.88 && v < 0.97) {
      rgb[0] = rgb[1] = rgb[2] = std::pow(u, 2.2);
    }
    return;
  }
  if (u < 0.62) {
    // The chart spans u 0.03 to 0.61 and v 0.04 to 0.60 as a 6 x 4 grid of cells; for example u
    // 0.35 and v 0.35 give cu 3.31 and cv 2.21, which is patch 2 * 6 + 3 = 15.
    const real64 cu = (u - 0.03) / 0.58 * 6.0, cv = (v - 0.04) / 0.56 * 4.0;
    if (cu < 0 || cv < 0 || cu >= 6.0 || cv >= 4.0) return;
    const real64 fu = cu - std::floor(cu), fv = cv - std::floor(cv);
    // The outer 8% of each cell on every side is a dark 0.03 border between patches.
    if (fu < 0.08 || fu > 0.92 || fv < 0.08 || fv > 0.92) {
      rgb[0] = rgb[1] = rgb[2] = 0.03;
      return;
    }
    const real64* p = Chart().linear[(int)cv * 6 + (int)cu];
    for (int c = 0; c < 3; c++) rgb[c] = p[c];
    return;
  }

  // Fine detail in pixel units, so that every size reaches the sampling limit.
  const real64 px = x + 0.5, py = y + 0.5;
  const real64 zcx = 0.805 * width, zcy = 0.22 * height;
  // The radius is the smaller of 0.15 of the width and 0.18 of the height, so the plate stays
  // round at any aspect ratio; zr > 1 leaves it out of tiny frames.
  const real64 zr = std::min(0.15 * width, 0.18 * height);
  const real64 zd2 = (px - zcx) * (px - zcx) + (py - zcy) * (py - zcy);
  if (zr > 1 && zd2 < zr * zr) {
    // Local frequency r / (2 zr) cycles per pixel: half a cycle per pixel at the rim.
    rgb[0] = rgb[1] = rgb[2] = 0.4 + 0.35 * std::cos(kPi * zd2 / (2.0 * zr));
    return;
  }
  const real64 scx = 0.805 * width, scy = 0.52 * height;
  const real64 sr = std::min(0.15 * width, 0.11 * height);
  const real64 sd2 = (px - scx) * (px - scx) + (py - scy) * (py - scy);
  if (sr > 1 && sd2 < sr * sr) {
    const real64 a = std::atan2(py - scy, px - scx);
    // sin(36a) changes sign 72 times around the circle, giving 36 light and 36 dark sectors that
    // narrow below a pixel toward the centre.
    const bool on = std::sin(a * 36.0) > 0;
    rgb[0] = rgb[1] = rgb[2] = on ? 0.8 : 0.02;
  }
}

void SyntheticMosaic(const dng_synthetic_camera& camera, uint32 width, uint32 height, uint16* out, uint32 rowStep,
                     uint32 threads) {
  // sRGB -> camera, scaled so that a white reflector reaches fExposure of the range.
  real64 toCamera[3][3];
  // toCamera = fColorMatrix x sRGB-to-XYZ, so a linear sRGB triple maps straight to camera RGB.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      toCamera[r][c] = 0;
      for (int k = 0; k < 3; k++) toCamera[r][c] += camera.fColorMatrix[r][k] * kSRGBToXYZ[k][c];
    }
  real64 whiteCam = 0;
  // Each row sum is that channel's response to sRGB white (1, 1, 1); the largest sets the scale.
  // For example, largest 0.8 with range 16383 and exposure 0.85 gives scale 17407, so white
  // reaches 13926 in that channel.
  for (int r = 0; r < 3; r++) whiteCam = std::max(whiteCam, toCamera[r][0] + toCamera[r][1] + toCamera[r][2]);
  const real64 range = (real64)camera.fWhite - camera.fBlack;
  const real64 scale = range * camera.fExposure / (whiteCam > 0 ? whiteCam : 1.0);
  const bool mono = camera.fChannels == 1;

  auto band = [&](uint32 r0, uint32 r1) {
    for (uint32 y = r0; y < r1; y++) {
      uint16* row = out + (size_t)y * rowStep;
      for (uint32 x = 0; x < width; x++) {
        real64 rgb[3];
        SyntheticSceneRGB(x, y, width, height, rgb);
        real64 s;
        if (mono) {
          // Uses only the Y row of the sRGB matrix, so sRGB white (Y 1) reaches exactly fExposure
          // of the range without the colour matrix.
          s = range * camera.fExposure * (kSRGBToXYZ[1][0] * rgb[0] + kSRGBToXYZ[1][1] * rgb[1] + kSRGBToXYZ[1][2] * rgb[2]);
        } else {
          // The site colour comes from fCFA by row and column parity; % 3 keeps any entry inside
          // toCamera's three rows.
          const real64* m = toCamera[camera.fCFA[(y & 1) * 2 + (x & 1)] % 3];
          s = scale * (m[0] * rgb[0] + m[1] * rgb[1] + m[2] * rgb[2]);
        }
        // Shot noise grows with the signal; a small floor stands for read noise, which, as on
        // a real sensor, also reaches below the black level.
        if (camera.fNoise) s += Noise(x, y) * std::sqrt(std::max(s, 0.0) * range / 65535.0 * 2.0 + range / 65535.0 * 16.0);
        // Black is added after the noise; rounding and pinning to 0..fWhite let read noise dip
        // below fBlack but never below 0.
        row[x] = (uint16)Pin(0.0, std::round(s + camera.fBlack), (real64)camera.fWhite);
      }
    }
  };

  uint32 n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
  // At most one band per 16 rows, and always at least one band.
  n = std::min(n, std::max(1u, height / 16));
  std::vector<std::thread> pool;
  for (uint32 i = 0; i < n; i++) {
    // 64-bit products keep height * i from overflowing; the bands cover 0..height without gaps or
    // overlaps, e.g. height 100 and n 3 give rows 0-33, 33-66 and 66-100.
    const uint32 r0 = (uint32)((uint64)height * i / n), r1 = (uint32)((uint64)height * (i + 1) / n);
    // The last band runs on the calling thread, so n bands start only n - 1 threads; each band
    // writes only its own rows of out.
    if (i + 1 == n)
      band(r0, r1);
    else
      pool.emplace_back(band, r0, r1);
  }
  // Joining before returning guarantees every row of out is written when the caller reads it.
  for (std::thread& t : pool) t.join();
}

std::vector<uint8> SyntheticPreviewRGB(uint32 width, uint32 height) {
  // Single-threaded; tightly packed RGB triplets, row-major, with no row padding.
  std::vector<uint8> out((size_t)width * height * 3);
  for (uint32 y = 0; y < height; y++)
    for (uint32 x = 0; x < width; x++) {
      real64 rgb[3];
      SyntheticSceneRGB(x, y, width, height, rgb);
      uint8* p = &out[((size_t)y * width + x) * 3];
      for (int c = 0; c < 3; c++) p[c] = EncodeSRGB(rgb[c]);
    }
  return out;
}
