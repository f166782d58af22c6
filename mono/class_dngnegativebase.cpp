/*
 * Shared state and building blocks of the library's demosaic drivers, kept on the stage negative.
 * Construction sizes the three highlight tables, and BuildHRTable refills the one matching the
 * bit-depth flags. SetVariables records image, active-area and crop sizes; the CFA and Bayer tests
 * decide CanInterpolate. The decompression steps rewrite stage 1 in place, FillTemp copies rows on
 * five workers, the clamp helpers widen a range from neighbours, and SetPlanes installs a driver's
 * results.
 */
#include "mono/class_dngnegativebase.h"

#include <algorithm>
#include <cmath>

#include "dng/shared/class_supportedcameras.h"
#include "dng/shared/neighbour_clamps.h"
#include "mono/plane_access.h"
#include "platform/core/worker_thread.h"
#include "platform/core/zeroed_block.h"
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/stage/dng_linearization_info.h"
#include "sdk/stage/dng_mosaic_info.h"

float GreenImbalanceCompensation = 1.0f;

namespace {

constexpr int kFillWorkers = 5;

// Each worker copies the rows of its band; a row with unit column step is passed straight from the
// image, otherwise it is gathered into a vector first, so store always sees w contiguous samples.
template <class Store>
void FillBands(int height, int width, const dng_plane_view<const uint16_t>& source, const Store& store) {
  RunBands(kFillWorkers, kWorkerWaitMs, [&](int k) {
    const TBand b = SplitBand(height, kFillWorkers, k);
    for (int r = b.first; r < b.last; ++r) {
      if (source.ColStep() == 1) {
        store(r, RowPointer(source.Row(r)), width);
      } else {
        std::vector<uint16_t> row(width);
        for (int c = 0; c < width; ++c) row[c] = source(r, c);
        store(r, row.data(), width);
      }
    }
  });
}

}  // namespace

DNGNegativeBase::DNGNegativeBase(dng_host& host)
    : SBLMStageNegative(host),
      HRTable14(kHRTable14Size), HRTable16(kHRTable16Size), HRTable12(kHRTable12Size),
      fHost(host) {
  // No bit-depth flag is set yet, so only HRTable14 is filled here, with black 0; the other two
  // hold zeros until a later BuildHRTable.
  BuildHRTable(0.0f);
}

DNGNegativeBase::~DNGNegativeBase() = default;

bool DNGNegativeBase::SetVariables(const dng_image& image) {
  const dng_rect& b = image.Bounds();
  // Widths are rounded down to a multiple of 4 and negative extents count as 0: width 6026 gives
  // 6024.
  ImageWidth = std::max(0, b.r - b.l) & ~3;
  ImageHeight = std::max(0, b.b - b.t);
  if (const dng_linearization_info* info = GetLinearizationInfo()) {
    ActiveLeft = info->fActiveArea.l;
    ActiveTop = info->fActiveArea.t;
    ActiveRight = info->fActiveArea.r;
    ActiveBottom = info->fActiveArea.b;
  }
  CropOriginH = static_cast<int32_t>(DefaultCropOriginH().As_real64());
  CropOriginV = static_cast<int32_t>(DefaultCropOriginV().As_real64());
  // Crop sizes are truncated, then rounded down to a multiple of 4, so 4005.6 gives 4004; the
  // origins are only truncated.
  CropWidth = static_cast<int32_t>(DefaultCropSizeH().As_real64()) & ~3;
  CropHeight = static_cast<int32_t>(DefaultCropSizeV().As_real64()) & ~3;
  return true;
}

void DNGNegativeBase::SetOffsetCompensationForPixels(int rowParity, int columnParity) {
  RowOffset = rowParity;
  ColumnOffset = columnParity;
}

CfaSiteMap DNGNegativeBase::BuildCfaSiteMap() const {
  CfaSiteMap map;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      uint16_t code = map.code[r][c];
      // The tests run in this order, so a later match overrides an earlier one, and a cell no test
      // matches keeps the map's default code.
      if (IsPixelRed(r, c)) code = 0;
      if (IsPixelGreenOnRedRow(r, c)) code = 1;
      if (IsPixelGreenOnBlueRow(r, c)) code = 2;
      if (IsPixelBlue(r, c)) code = 3;
      map.code[r][c] = code;
    }
  return map;
}

bool DNGNegativeBase::IsBayerMosaic() const {
  const dng_mosaic_info* m = GetMosaicInfo();
  if (!m || m->fCFAPatternSize.v != 2 || m->fCFAPatternSize.h != 2) return false;
  const auto& p = m->fCFAPattern;
  // The greens (value 1) must sit on one diagonal with 0 and 2 on the other: {{0,1},{1,2}} passes,
  // {{0,1},{2,1}} fails.
  const bool greensOnDiagonal = p[0][0] == 1 && p[1][1] == 1;
  const bool greensOnAntiDiagonal = p[0][1] == 1 && p[1][0] == 1;
  if (greensOnDiagonal) return (p[0][1] == 0 && p[1][0] == 2) || (p[0][1] == 2 && p[1][0] == 0);
  if (greensOnAntiDiagonal) return (p[0][0] == 0 && p[1][1] == 2) || (p[0][0] == 2 && p[1][1] == 0);
  return false;
}

bool DNGNegativeBase::CanInterpolate() const {
  const dng_image* stage1 = Stage1Image();
  if (!stage1 || stage1->PixelType() != ttShort || stage1->Planes() != 1) return false;
  if (static_cast<int>(stage1->Height()) < kMinimumSide || static_cast<int>(stage1->Width()) < kMinimumSide)
    return false;
  return IsBayerMosaic();
}

int DNGNegativeBase::ClipLevel() {
  NeedLinearizationInfo();
  double white = GetLinearizationInfo()->fWhiteLevel[0];
  // Example: white 15000 gives 16383, 4000 gives 4095, 16384 gives 16383 and 20000 gives 65535.
  if (white == 16384.0) white = 16383.0;
  if (white <= 4095.0) return 4095;
  if (white > 16383.0) return 65535;
  return 16383;
}

void DNGNegativeBase::DecompressLookup() {
  const dng_linearization_info* info = GetLinearizationInfo();
  dng_image* stage1 = Stage1Image();
  // Stage 1 is left as it is without info, table or stage 1, with an empty table, or when stage 1
  // is not 16-bit.
  if (!info || !info->fLinearizationTable || !stage1) return;
  const uint32 count = info->LinearizationTableCount();
  if (count == 0 || stage1->PixelType() != ttShort) return;
  const uint16* table = info->fLinearizationTable->Buffer_uint16();
  StagePlane plane(*stage1);
  const dng_plane_view<uint16_t> s = plane.Rows();
  const int h = s.Height(), w = s.Width();
  // Mapped into new rows first and written back after, so that no sample is looked up twice.
  // From the kernel: a freed heap block this large would make the allocator keep such blocks.
  tav::ZeroedArray<uint16_t> mapped(static_cast<size_t>(h) * w);
  for (int r = 0; r < h; ++r) {
    const auto src = s.Row(r);
    uint16_t* dst = mapped.data() + static_cast<size_t>(r) * w;
    // Samples past the table end take its last entry: with 4096 entries, 5000 maps through entry
    // 4095.
    for (int c = 0; c < w; ++c) dst[c] = table[std::min<uint32>(src[c], count - 1)];
  }
  for (int r = 0; r < h; ++r) std::copy_n(mapped.data() + static_cast<size_t>(r) * w, w, s.Row(r));
}

void DNGNegativeBase::DecompressSquare() {
  dng_image* stage1 = Stage1Image();
  if (!stage1 || stage1->PixelType() != ttShort) return;
  StagePlane plane(*stage1);
  const dng_plane_view<uint16_t> s = plane.Rows();
  for (int r = 0; r < s.Height(); ++r) {
    auto row = s.Row(r);
    // The product is formed in 32 bits, where 65535 squared still fits; the cast keeps the low 16
    // bits, so 400 becomes 40000.
    for (int c = 0; c < s.Width(); ++c) row[c] = static_cast<uint16_t>((uint32_t(row[c]) * row[c]) >> 2);
  }
}

void DNGNegativeBase::FillTemp(MosaicRows& rows, int height, int width, const dng_plane_view<const uint16_t>& source) {
  FillBands(height, width, source, [&](int r, const uint16_t* src, int w) { std::copy_n(src, w, rows.Row(r)); });
}

void DNGNegativeBase::FillTemp(MosaicRows& rows, MosaicRows& second, int height, int width,
                               const dng_plane_view<const uint16_t>& source) {
  // One pass over the source fills both tables, so the source is read once.
  FillBands(height, width, source, [&](int r, const uint16_t* src, int w) {
    std::copy_n(src, w, rows.Row(r));
    std::copy_n(src, w, second.Row(r));
  });
}

void DNGNegativeBase::FillTemp(FloatRows& rows, int height, int width, const dng_plane_view<const uint16_t>& source) {
  FillBands(height, width, source, [&](int r, const uint16_t* src, int w) { std::copy_n(src, w, rows.Row(r)); });
}

void DNGNegativeBase::DoLocalization(const dng_plane_view<const uint16_t>& p, int row, int col, int code, int& low,
                                     int& high) {
  ::DoLocalization(p, row, col, code, p.Height(), p.Width(), low, high);
}

void DNGNegativeBase::DoLocalization(const FloatRows& p, int row, int col, int& low, int& high) const {
  const int cell = CfaCell(row, col);
  // Only cells for which CfaCell gives 0 or 2 are widened; elsewhere low and high are left
  // untouched.
  if (cell != 0 && cell != 2) return;
  DoLocalizationGreen(p, row, col, low, high);
}

void DNGNegativeBase::DoLocalizationGreen(const FloatRows& p, int row, int col, int& low, int& high) {
  if (!neighbour_clamps::Inside(row, col, p.Height(), p.Width())) return;
  DoLocalizationGreen(p.Row(row - 1), p.Row(row), p.Row(row + 1), row, col, p.Height(), p.Width(), low, high);
}

void DNGNegativeBase::DoLocalizationGreen(dng_plane_row<const float> up, dng_plane_row<const float> mid,
                                          dng_plane_row<const float> down, int row, int col, int height, int width,
                                          int& low, int& high) {
  if (!neighbour_clamps::Inside(row, col, height, width)) return;
  const int a = static_cast<int>(mid[col - 1]), b = static_cast<int>(mid[col + 1]);
  const int c = static_cast<int>(up[col]), d = static_cast<int>(down[col]);
  // Float samples are truncated to int: with low and high at 500, neighbours 480, 510, 495 and 530
  // give low 480 and high 530.
  low = std::min({low, a, b, c, d});
  high = std::max({high, a, b, c, d});
}

void DNGNegativeBase::BuildHRTable(float x) {
  // The exponent falls by a tenth of x and never drops below 1: x 8 gives 2.8, x 30 gives 1, a
  // straight line.
  double p = x != 0.0f ? 3.6 - x / 10.0 : 3.6;
  p = std::max(p, 1.0);
  // At construction the negative has no linearization info yet: black counts as 0 then.
  int black = 0;
  // A nonzero x makes the linearization info exist before its black level is read.
  if (GetLinearizationInfo() || x != 0.0f) {
    NeedLinearizationInfo();
    black = static_cast<int>(GetLinearizationInfo()->MaxBlackLevel(0));
  }
  std::vector<float>* table = &HRTable14;
  double scale = 16383.0;
  if (Is12Bit) {
    table = &HRTable12;
    scale = 4096.0;
  } else if (Is16Bit) {
    table = &HRTable16;
    scale = 65535.0;
  }
  for (size_t i = 0; i < table->size(); ++i) {
    float v;
    // Indices below black map to 0, indices above the scale saturate at it, and the rest follow (i
    // / scale)^p * scale: in the 14-bit table with p 2, index 8192 gives about 4096.
    if (static_cast<double>(i) < black)
      v = 0.0f;
    else if (static_cast<double>(i) > scale)
      v = static_cast<float>(scale);
    else
      v = static_cast<float>(std::pow(static_cast<double>(i) / scale, p) * scale);
    (*table)[i] = v;
  }
}

std::unique_ptr<dng_image> DNGNegativeBase::NewPlane(const dng_rect& bounds) const {
  return std::unique_ptr<dng_image>(fHost.Make_dng_image(bounds, 1, ttShort));
}

void DNGNegativeBase::SetPlanes(std::unique_ptr<dng_image> red, std::unique_ptr<dng_image> green,
                                std::unique_ptr<dng_image> blue, bool replaceStage1, bool negativeFilm) {
  RedPlane.reset();
  RedPlane = std::move(red);
  BluePlane.reset();
  // With negativeFilm the blue plane is a clone of green and the blue passed in is dropped with
  // its parameter; green must be non-null then, as with replaceStage1.
  BluePlane = negativeFilm ? std::unique_ptr<dng_image>(green->Clone()) : std::move(blue);
  if (replaceStage1) {
    ClearStage1Image();
    AutoPtr<dng_image> copy(green->Clone());
    SetStage1Image(copy);
  }
  // Green moves into GreenPlane only after both clones have been taken from it.
  GreenPlane.reset();
  GreenPlane = std::move(green);
}
