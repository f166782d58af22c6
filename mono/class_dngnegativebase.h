#pragma once
// The library's negative base: what every demosaic driver of the library shares (CFA position
// tests' offset compensation, the three interpolated planes, camera white, crop and
// active-area variables, camera table link, highlight tables, lens values) and the drivers'
// building blocks (lookup decompression, the five-worker mosaic copy, clip level, site map,
// neighbour clamps, the diverging-green median filter).
#include <cstdint>
#include <memory>
#include <vector>

#include "dng/shared/mosaic_rows.h"
#include "dng/shared/sblm_stage_builders.h"
#include "sdk/image/dng_image.h"

class SupportedCameras;
class Camera;

// The camera's divergence weight of the running interpolation, set by every driver's median gate.
// One value for the whole process: conversions must not overlap (the export serialises them).
extern float GreenImbalanceCompensation;

// float32 row tables, as MosaicRows is for int32.
using FloatRows = OwnedPlane<float>;

class DNGNegativeBase : public SBLMStageNegative {
 public:
  ~DNGNegativeBase() override;

  // Smallest stage-1 height and width the filters and interpolations accept.
  static constexpr int kMinimumSide = 4;

  // 1. Offset compensation: active-area top and left, each modulo 2 (held by the base, which
  // reads them in its colour-filter tests).
  using SBLMStageNegative::ColumnOffset;
  using SBLMStageNegative::RowOffset;
  // 2. Bit depth of the source samples (set by the converter, read by the highlight tables).
  bool Is12Bit = false;
  bool Is16Bit = false;
  // 3. The interpolated planes (one plane, 16-bit, stage 1's bounds); null until an interpolation
  // has run. Declared so that destruction frees blue, red, then green.
  std::unique_ptr<dng_image> GreenPlane;
  std::unique_ptr<dng_image> RedPlane;
  std::unique_ptr<dng_image> BluePlane;
  // 4. The colour spec's CameraWhite, written by CreateSpec.
  float CameraWhiteR = 1.0f;
  float CameraWhiteG = 1.0f;
  float CameraWhiteB = 1.0f;
  // 5. Image variables (SetVariables).
  int32_t ImageHeight = 0;
  int32_t ImageWidth = 0;
  int32_t CropOriginH = 0;
  int32_t CropOriginV = 0;
  int32_t CropWidth = 0;
  int32_t CropHeight = 0;
  int32_t ActiveLeft = 0;
  int32_t ActiveTop = 0;
  int32_t ActiveRight = 0;
  int32_t ActiveBottom = 0;
  // 6. Highlight tables: 14-bit (scale 16383), 16-bit (scale 65535), 12-bit (scale 4096).
  static constexpr size_t kHRTable14Size = 32766;
  static constexpr size_t kHRTable16Size = 131070;
  static constexpr size_t kHRTable12Size = 8192;
  std::vector<float> HRTable14;
  std::vector<float> HRTable16;
  std::vector<float> HRTable12;
  // 7. The converter's camera table (not owned) and the open file's camera type.
  SupportedCameras* CameraTable = nullptr;
  int16_t CameraType = 0;
  // 8. Lens-distortion values of the Sony and the Fujifilm readers.
  float SonyLensDistort[4] = {0, 0, 0, 0};
  float FujiLensDistort[4] = {0, 0, 0, 0};

  // Image variables of `image` and of the linearization info (which must exist); always true.
  bool SetVariables(const dng_image& image);
  void SetOffsetCompensationForPixels(int rowParity, int columnParity);

  // The CFA position tests at a stage-1 position are the base's (offset compensation applied).
  // 2 x 2 site codes (0 red, 1 green on a red row, 2 green on a blue row, 3 blue).
  CfaSiteMap BuildCfaSiteMap() const;

  // True when the mosaic is a 2 x 2 Bayer pattern: one red, one blue, two greens on opposite rows.
  bool IsBayerMosaic() const;
  // True when stage 1 can be filtered and interpolated: a one-plane 16-bit Bayer mosaic of at
  // least kMinimumSide rows and columns. Every driver refuses (returns false) otherwise.
  bool CanInterpolate() const;

  // 4095, 16383 or 65535 from the white level of plane 0 (16384 counts as 16383). Makes sure the
  // linearization info exists.
  int ClipLevel();

  // Stage 1 mapped in place through the LinearizationTable (nothing without one).
  void DecompressLookup();
  // Every stage-1 sample v becomes (v * v) >> 2, kept to 16 bits (nothing calls this).
  void DecompressSquare();

  // Copies `height` x `width` samples of the source into the row tables on five workers.
  static void FillTemp(MosaicRows& rows, int height, int width, const dng_plane_view<const uint16_t>& source);
  static void FillTemp(MosaicRows& rows, MosaicRows& second, int height, int width,
                       const dng_plane_view<const uint16_t>& source);
  static void FillTemp(FloatRows& rows, int height, int width, const dng_plane_view<const uint16_t>& source);

  // Neighbour clamps: widen [low, high] by the direct neighbours where 2 <= row < H - 1 and
  // 2 <= col < W - 1. The 16-bit form is the program's own (dng/shared/neighbour_clamps.h).
  static void DoLocalization(const dng_plane_view<const uint16_t>& plane, int row, int col, int code, int& low,
                             int& high);
  void DoLocalization(const FloatRows& plane, int row, int col, int& low, int& high) const;
  static void DoLocalizationGreen(const FloatRows& plane, int row, int col, int& low, int& high);
  // The same on three rows of a plane of the given size: row - 1, row and row + 1 (the outer two
  // are read only where the clamp applies).
  static void DoLocalizationGreen(dng_plane_row<const float> up, dng_plane_row<const float> mid,
                                  dng_plane_row<const float> down, int row, int col, int height, int width, int& low,
                                  int& high);

  // Rebuilds the highlight table that matches the bit-depth flags for exponent 3.6 - x / 10.
  void BuildHRTable(float x);

  // The median gate of every driver: the camera's divergence value of the family (a Camera member
  // such as &Camera::VNG) becomes GreenImbalanceCompensation, and above 0.9 the filter runs.
  void MedianGate(float Camera::*family);
  // The diverging-green median filter, in place on stage 1, ten workers.
  void MedianFilterForDivergingGreen(bool redOverspill, bool blueOverspill);
  // The rule for one green on a blue row.
  void MedianFilterForDivergingGreenPixel(int row, int col, int width, int height,
                                          const dng_plane_view<uint16_t>& stage1, bool redOverspill,
                                          bool blueOverspill) const;

  // Interpolation drivers. Each fills GreenPlane, RedPlane and BluePlane (BluePlane a copy of
  // green with negativeFilm) and, with replaceStage1, makes stage 1 a copy of green. Each returns
  // false, touching nothing, when CanInterpolate() does not hold; the converter then fails the
  // conversion. VNG, LMMSE and bicubic are the library negative's drivers, kept here beside the
  // others so that all five share the base's building blocks.
  bool InterpolateColorVNG(bool replaceStage1, bool negativeFilm);
  bool InterpolateColorACP(bool replaceStage1, bool negativeFilm);
  bool InterpolateColorACPD(bool replaceStage1, bool negativeFilm);
  bool InterpolateColorLMMSE(bool replaceStage1, bool negativeFilm);
  bool InterpolateColorBicubic(bool replaceStage1, bool negativeFilm);

  // Worker count of the ten-band steps; tests set 1 to compare against the bands.
  int Workers = 10;

 protected:
  explicit DNGNegativeBase(dng_host& host);

  // A new image of the given bounds, one plane, 16-bit (zero-filled).
  std::unique_ptr<dng_image> NewPlane(const dng_rect& bounds) const;
  // The three planes from the working images (red, blue, green order), then stage 1. The old
  // stage 1 goes before its replacement is made, so the two never exist at once.
  void SetPlanes(std::unique_ptr<dng_image> red, std::unique_ptr<dng_image> green, std::unique_ptr<dng_image> blue,
                 bool replaceStage1, bool negativeFilm);

 private:
  // ACP and ACP-D after their gate.
  void RunAcp(bool directional, bool replaceStage1, bool negativeFilm);

  dng_host& fHost;
};
