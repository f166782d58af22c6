#pragma once
// Colour and tone state of one render and the per-pixel transform the bitmap workers apply:
// linearisation tables, camera white, camera -> linear ProPhoto -> output matrices, the
// exposure ramp, tone curve and encoding gamma tables, and the profile's hue/sat map.
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/colour/dng_1d_table.h"
#include "sdk/colour/dng_hue_sat_map.h"

// What the linearisation tables are built from (plane 0 of the linearisation information).
struct LinearizationSource {
  double whiteLevel = 65535.0;
  double maxBlackLevel = 0.0;
  int repeatRows = 1;
  int repeatCols = 1;
  std::vector<double> blackLevel;  // repeatRows x repeatCols, plane 0
  std::vector<double> deltaH;      // empty when absent
  std::vector<double> deltaV;      // empty when absent
  int activeWidth = 0;
  int activeHeight = 0;
  double Black(int row, int col) const { return blackLevel.empty() ? 0.0 : blackLevel[row * repeatCols + col]; }
};

// Keeps a value within 0 to 1 (NaN becomes 0).
inline float LimitUnit(float x) {
  const bool above = x > 0.0f, below = x < 1.0f;  // both tested, so that the choice needs no branch
  return above ? (below ? x : 1.0f) : 0.0f;
}
// A 0..1 value to its output byte: truncate(x * 255 + 0.5).
inline uint8_t UnitToByte(float x) { return static_cast<uint8_t>(static_cast<int>(x * 255.0f + 0.5f)); }

class LinearizationTables {
 public:
  // Throws the bad-format error when the white level is not above the largest black level.
  void Build(const LinearizationSource& src);
  // One linearised 16-bit value at a stage-3 position (plus crop origin).
  float Linearize(uint16_t value, int row, int col) const {
    if (!HasBlackTables()) return fScale16[value];
    int64_t x = fScale32[value];
    x -= fRows1D ? fBlack1D[row % fRows1D] - 128 : -128;
    if (fRows2D) x -= fBlack2D[static_cast<size_t>(row % fRows2D) * fCols2D + col % fCols2D];
    x >>= 8;
    return static_cast<float>(x < 0 ? 0 : (x > 65535 ? 65535 : x));
  }
  // Linearize over a run of one stage-3 row: values[k * step] at (row, col + k) into out[k].
  void LinearizeRun(const uint16_t* values, int32_t step, uint32_t count, int row, int col, float* out) const;
  bool HasBlackTables() const { return fRows2D != 0 || fRows1D != 0; }
  int Rows2D() const { return fRows2D; }
  int Cols2D() const { return fCols2D; }
  int Rows1D() const { return fRows1D; }
  float Scale() const { return fScale; }

 private:
  int fRows2D = 0, fCols2D = 0, fRows1D = 0;
  float fScale = 1.0f;
  bool fIdentity16 = false;  // the 16-bit scale table maps every value to itself
  std::vector<int32_t> fBlack2D, fBlack1D, fScale32;
  std::vector<uint16_t> fScale16;
};

// The hue/sat map with the lookup parameters of the baseline map.
struct HueSatLookup {
  std::unique_ptr<dng_hue_sat_map> map;
  uint32_t hueDivisions = 0, satDivisions = 0, valDivisions = 0;
  float hueScale = 0, satScale = 0, valScale = 0;
  int maxHueIndex0 = 0, maxSatIndex0 = 0, maxValIndex0 = 0;
  int hueStep = 0, valStep = 0;
  void Set(std::unique_ptr<dng_hue_sat_map> m);
  // One pixel of the baseline hue/sat map (linear encoding).
  void Apply(float r, float g, float b, float& rr, float& gg, float& bb) const;
};

struct BitmapShowingState {
  bool monochrome = false;
  float cameraWhite[3] = {1, 1, 1};
  float cameraToProPhoto[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float proPhotoToOutput[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows 2 and 3 zero for gray spaces
  dng_1d_table exposureRamp, toneCurve, encodeGamma;
  HueSatLookup hueSat;
  LinearizationTables linearization;

  // Set when the output space has one channel (its matrix from the PCS has one row).
  bool grayOutput = false;

  // The per-pixel transform: values[0..2] (values[0] only for one channel) at stage-3 position
  // (row, col) to blue, green, red bytes.
  void TransformPixel(const uint16_t* values, int row, int col, uint8_t* bgr) const;

  // TransformPixel over `count` pixels of one stage-3 row from (row, col): planes[p][k * step]
  // (planes[0] only for one channel) to bgr[3k..3k+2], the same bytes, a block at a time.
  void TransformRun(const uint16_t* const* planes, int32_t step, uint32_t count, int row, int col,
                    uint8_t* bgr) const;
};

// The RGB tone operation on one pixel: the table on the largest and smallest channel, the middle
// keeping its place between them.
void BaselineRGBTone(float r, float g, float b, float& rr, float& gg, float& bb, const dng_1d_table& table);
