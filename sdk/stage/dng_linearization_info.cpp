/*
 * Turns raw stage-1 samples into linear 16-bit codes or 0..1 floats. Parse reads the active and
 * masked areas, linearisation table, black pattern, black deltas and white levels, and rejects
 * inconsistent values. PostParse fills an unset active area from stage 1. Linearize runs bands of
 * active rows in parallel: each sample goes through the table and loses the black for its row and
 * column. It is then scaled so the span from the plane's largest black to white becomes 0..1.
 * Integer sources into 16-bit destinations use per-plane tables built before the bands, while the
 * other combinations compute each row in real64.
 */
#include "sdk/stage/dng_linearization_info.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_parallel_for.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_ifd.h"

namespace {

// Reads count values of a tag's type into a block of real64.
dng_memory_block* ReadRealTable(dng_host& host, dng_stream& stream, uint32 type, uint32 count, uint64 offset) {
  // The block stays owned here until every value has been read and checked. A non-finite value
  // throws, and the block is freed with it.
  AutoPtr<dng_memory_block> block(host.Allocate(size_t(count) * sizeof(real64)));
  stream.SetReadPosition(offset);
  real64* v = block->Buffer_real64();
  for (uint32 i = 0; i < count; ++i) {
    v[i] = stream.TagValue_real64(type);
    if (!std::isfinite(v[i])) ThrowBadFormat("black level delta");
  }
  return block.Release();
}

// Rows per band of the linearisation.
constexpr uint32 kBandRows = 64;

// A linear value (after the table) to its 16-bit code.
inline uint16 LinearCode(real64 v, real64 black, real64 scale) {
  // For v 1000, black 200 and scale 1/3800, the value is 800 / 3800 × 65535, about 13797, before
  // pinning.
  return uint16(PinnedCode((v - black) * scale * 65535.0, 65535.0));
}

// One row: table lookup, black subtraction, scaling to 0..1, then 16-bit codes or floats.
template <typename S, typename D>
void LinearizeRow(const S* s, D* d, uint32 width, const uint16* table, uint32 tableLast, const real64* black,
                  real64 scale) {
  for (uint32 c = 0; c < width; ++c) {
    const uint32 code = uint32(s[c]);
    // Codes past the table's end take its last entry. Without a table, the sample itself is the
    // value.
    const real64 v = table ? real64(table[std::min(code, tableLast)]) : real64(s[c]);
    if constexpr (std::is_same_v<D, real32>) {
      // Float output is not clamped, so samples below their black come out negative.
      d[c] = real32((v - black[c]) * scale);
    } else {
      d[c] = LinearCode(v, black[c], scale);
    }
  }
}

// Float sources ignore the table, because their values are not codes to look up.
template <typename D>
void LinearizeRowAnySource(const dng_pixel_buffer& src, int32 row, int32 col, uint32 plane, D* d, uint32 width,
                           const uint16* table, uint32 tableLast, const real64* black, real64 scale) {
  const void* s = src.ConstPixel(row, col, plane);
  switch (src.fPixelType) {
    case ttByte: LinearizeRow(static_cast<const uint8*>(s), d, width, table, tableLast, black, scale); break;
    case ttShort: LinearizeRow(static_cast<const uint16*>(s), d, width, table, tableLast, black, scale); break;
    case ttLong: LinearizeRow(static_cast<const uint32*>(s), d, width, table, tableLast, black, scale); break;
    default: LinearizeRow(static_cast<const real32*>(s), d, width, nullptr, 0, black, scale); break;
  }
}

}  // namespace

dng_linearization_info::dng_linearization_info() {
  // Each plane's white starts at 65535 until Parse replaces it.
  for (real64& w : fWhiteLevel) w = 65535.0;
}

void dng_linearization_info::Parse(dng_host& host, dng_stream& stream, const dng_ifd& ifd) {
  const dng_rect bounds = ifd.Bounds();

  // A missing active area means the whole image. One that is empty or reaches outside the image
  // throws.
  fActiveArea = ifd.fActiveArea.IsEmpty() ? bounds : ifd.fActiveArea;
  if (!bounds.Contains(fActiveArea) || fActiveArea.IsEmpty()) ThrowBadFormat("active area outside the image");

  // Masked areas beyond kMaxMaskedAreas are dropped.
  fMaskedAreaCount = std::min(ifd.fMaskedAreaCount, kMaxMaskedAreas);
  for (uint32 i = 0; i < fMaskedAreaCount; ++i) fMaskedArea[i] = ifd.fMaskedArea[i];

  fLinearizationTable.Reset();
  if (ifd.fLinearizationTableCount) {
    const uint32 count = ifd.fLinearizationTableCount;
    // At most 65536 entries, one per 16-bit code. Each entry is read as uint32 and truncated to 16
    // bits.
    if (count > 65536) ThrowBadFormat("linearization table too long");
    fLinearizationTable.Reset(host.Allocate(size_t(count) * sizeof(uint16)));
    stream.SetReadPosition(ifd.fLinearizationTableOffset);
    uint16* t = fLinearizationTable->Buffer_uint16();
    for (uint32 i = 0; i < count; ++i) t[i] = uint16(stream.TagValue_uint32(ifd.fLinearizationTableType));
  }

  fBlackLevelRepeatRows = ifd.fBlackLevelRepeatRows;
  fBlackLevelRepeatCols = ifd.fBlackLevelRepeatCols;
  // Both repeat sizes must lie in 1..kMaxBlackPattern, because later loops index fBlackLevel with
  // them.
  if (fBlackLevelRepeatRows < 1 || fBlackLevelRepeatRows > kMaxBlackPattern || fBlackLevelRepeatCols < 1 ||
      fBlackLevelRepeatCols > kMaxBlackPattern)
    ThrowBadFormat("black level repeat");
  // The plane count is clamped to 1..kMaxSamplesPerPixel. Planes past the file's count reuse the
  // last plane's bits and white.
  const uint32 planes = std::min(std::max(ifd.fSamplesPerPixel, 1u), kMaxSamplesPerPixel);
  for (uint32 r = 0; r < kMaxBlackPattern; ++r)
    for (uint32 c = 0; c < kMaxBlackPattern; ++c)
      for (uint32 p = 0; p < kMaxSamplesPerPixel; ++p) {
        const real64 v = ifd.fBlackLevel[r][c][p];
        // Non-finite black levels become 0.
        fBlackLevel[r][c][p] = std::isfinite(v) ? v : 0.0;
      }

  // Deltas that do not match the active area are ignored rather than misapplied.
  fBlackDeltaH.Reset();
  fBlackDeltaV.Reset();
  // The horizontal delta table is read only when it has exactly one entry per active column, and
  // the vertical table only with one per active row.
  if (ifd.fBlackLevelDeltaHCount && ifd.fBlackLevelDeltaHCount == fActiveArea.W())
    fBlackDeltaH.Reset(ReadRealTable(host, stream, ifd.fBlackLevelDeltaHType, ifd.fBlackLevelDeltaHCount,
                                     ifd.fBlackLevelDeltaHOffset));
  if (ifd.fBlackLevelDeltaVCount && ifd.fBlackLevelDeltaVCount == fActiveArea.H())
    fBlackDeltaV.Reset(ReadRealTable(host, stream, ifd.fBlackLevelDeltaVType, ifd.fBlackLevelDeltaVCount,
                                     ifd.fBlackLevelDeltaVOffset));

  const bool isFloat = ifd.fSampleFormat[0] == 3;
  for (uint32 p = 0; p < kMaxSamplesPerPixel; ++p) {
    const uint32 bits = ifd.fBitsPerSample[std::min(p, planes - 1)];
    real64 white = ifd.fWhiteLevel[std::min(p, planes - 1)];
    // A zero, negative, NaN or infinite white counts as absent.
    if (!(white > 0.0) || !std::isfinite(white)) {
      // Absent: the largest code (after the table, its largest entry).
      if (isFloat) white = 1.0;
      else if (fLinearizationTable) {
        const uint16* t = fLinearizationTable->Buffer_uint16();
        white = *std::max_element(t, t + LinearizationTableCount());
      } else {
        // With 12 bits the white is 4095. A bit count of 0 or of 32 and above falls back to 65535.
        white = bits >= 1 && bits < 32 ? real64((uint64(1) << bits) - 1) : 65535.0;
      }
    }
    fWhiteLevel[p] = white;
  }
}

void dng_linearization_info::PostParse(dng_host&, dng_negative& negative) {
  // Only an active area still empty here is changed, to stage 1's bounds.
  if (fActiveArea.IsEmpty()) {
    if (const dng_image* stage1 = negative.Stage1Image()) fActiveArea = stage1->Bounds();
  }
}

dng_rect dng_linearization_info::ActiveAreaWithin(const dng_rect& imageBounds) const {
  // An empty active area stands for the whole image. Otherwise the result is clipped to the bounds
  // and may be empty.
  if (fActiveArea.IsEmpty()) return imageBounds;
  return fActiveArea & imageBounds;
}

real64 dng_linearization_info::MaxBlackLevel(uint32 plane) const {
  // The plane is clamped so that any index reads the last stored plane.
  plane = std::min(plane, kMaxSamplesPerPixel - 1);
  real64 pattern = fBlackLevel[0][0][plane];
  for (uint32 r = 0; r < fBlackLevelRepeatRows; ++r)
    for (uint32 c = 0; c < fBlackLevelRepeatCols; ++c) pattern = std::max(pattern, fBlackLevel[r][c][plane]);
  auto maxOf = [](const AutoPtr<dng_memory_block>& block, uint32 count) {
    if (!block || !count) return 0.0;
    const real64* v = block->Buffer_real64();
    return *std::max_element(v, v + count);
  };
  // Adding the three separate maxima gives a value that is never below any pixel's black, though
  // no single pixel may reach it.
  return pattern + maxOf(fBlackDeltaH, BlackDeltaHCount()) + maxOf(fBlackDeltaV, BlackDeltaVCount());
}

void dng_linearization_info::Linearize(dng_host& host, const dng_image& srcImage, dng_image& dstImage) const {
  const dng_rect active = ActiveAreaWithin(srcImage.Bounds());
  if (active.IsEmpty()) ThrowBadFormat("empty active area");
  // The destination must start at 0, 0 and have exactly the active area's size.
  if (dstImage.Bounds() != dng_rect(active.H(), active.W())) ThrowProgramError("stage 2 size");
  const uint32 srcType = srcImage.PixelType();
  const uint32 dstType = dstImage.PixelType();
  if (srcType != ttByte && srcType != ttShort && srcType != ttLong && srcType != ttFloat)
    ThrowBadFormat("raw pixel type");
  if (dstType != ttShort && dstType != ttFloat) ThrowProgramError("stage 2 pixel type");

  const uint32 planes = std::min(srcImage.Planes(), dstImage.Planes());
  const uint32 width = active.W();
  const uint32 height = active.H();
  const uint16* table = fLinearizationTable ? fLinearizationTable->Buffer_uint16() : nullptr;
  const uint32 tableLast = table ? LinearizationTableCount() - 1 : 0;
  // A delta table is used only when it matches this image's clipped active area. Otherwise it is
  // ignored entirely.
  const real64* deltaH = fBlackDeltaH && BlackDeltaHCount() == width ? fBlackDeltaH->Buffer_real64() : nullptr;
  const real64* deltaV = fBlackDeltaV && BlackDeltaVCount() == height ? fBlackDeltaV->Buffer_real64() : nullptr;
  const uint32 repeatRows = std::clamp<uint32>(fBlackLevelRepeatRows, 1, kMaxBlackPattern);
  const uint32 repeatCols = std::clamp<uint32>(fBlackLevelRepeatCols, 1, kMaxBlackPattern);

  // The range between white and the plane's largest black maps to 0..1.
  real64 scale[kMaxSamplesPerPixel];
  // With white 4095 and largest black 256, the range is 3839 and the scale is 1/3839. A range of
  // zero or less falls back to a scale of 1.
  for (uint32 p = 0; p < planes && p < kMaxSamplesPerPixel; ++p) {
    const real64 range = fWhiteLevel[p] - MaxBlackLevel(p);
    scale[p] = range > 0.0 ? 1.0 / range : 1.0;
  }

  // Integer samples to 16-bit codes. A constant black on 16-bit samples is one exact table of
  // codes. Otherwise the scaled value and the black are both kept in fixed point with 8
  // fraction bits and subtracted: a black that varies by column (pattern or column deltas)
  // comes from a 2D table, one that varies by row from a 1D table.
  const bool integerPath = dstType == ttShort && (srcType == ttShort || srcType == ttByte);
  const bool has2D = deltaH || repeatCols > 1;
  // A byte source with a constant black still takes the fixed-point path, with a one-entry 1D
  // table. The exact lut therefore serves only 16-bit sources.
  const bool has1D = deltaV || (!has2D && (repeatRows > 1 || srcType != ttShort));
  const uint32 codes = srcType == ttByte ? 256 : 65536;
  // With column deltas, the 2D table is one full active row wide and folds the pattern by column
  // modulo repeatCols.
  const uint32 rows2D = repeatRows, cols2D = deltaH ? width : repeatCols;
  const uint32 rows1D = deltaV ? height : repeatRows;
  struct PlaneTables {
    std::vector<uint16> lut;     // exact codes (constant black)
    std::vector<int64> scaled;   // value x scale in 1/256 codes
    std::vector<int64> black2D;  // rows2D x cols2D
    std::vector<int64> black1D;  // rows1D
  };
  std::vector<PlaneTables> tables(integerPath ? planes : 0);
  // Value × scale × kFix is the code in 1/256 steps. A scaled value of 0.5 gives 0.5 × 65535 × 256
  // = 8388480, which is code 32767.5.
  constexpr real64 kFix = 65535.0 * 256.0;
  // Rounds half away from zero.
  auto fixed = [](real64 x) { return int64(x > 0.0 ? x + 0.5 : x - 0.5); };
  for (uint32 p = 0; p < tables.size(); ++p) {
    const uint32 bp = std::min(p, kMaxSamplesPerPixel - 1);
    PlaneTables& t = tables[p];
    auto value = [&](uint32 code) { return real64(table ? table[std::min(code, tableLast)] : code); };
    if (!has2D && !has1D) {
      t.lut.resize(codes);
      for (uint32 code = 0; code < codes; ++code) t.lut[code] = LinearCode(value(code), fBlackLevel[0][0][bp], scale[bp]);
      continue;
    }
    t.scaled.resize(codes);
    // Every possible source code gets an entry, so s[c] below always indexes inside the table.
    for (uint32 code = 0; code < codes; ++code) t.scaled[code] = fixed(value(code) * scale[bp] * kFix);
    if (has2D) {
      t.black2D.resize(size_t(rows2D) * cols2D);
      for (uint32 j = 0; j < rows2D; ++j)
        for (uint32 k = 0; k < cols2D; ++k)
          t.black2D[size_t(j) * cols2D + k] =
              fixed((fBlackLevel[j][k % repeatCols][bp] + (deltaH ? deltaH[k] : 0.0)) * scale[bp] * kFix);
    }
    if (has1D) {
      t.black1D.resize(rows1D);
      for (uint32 j = 0; j < rows1D; ++j)
        t.black1D[j] =
            fixed(((has2D ? 0.0 : fBlackLevel[j % repeatRows][0][bp]) + (deltaV ? deltaV[j] : 0.0)) * scale[bp] * kFix);
    }
  }

  auto integerRow = [&](const PlaneTables& t, const void* sp, uint16* d, uint32 ar) {
    auto run = [&](const auto* s) {
      if (!t.lut.empty()) {
        for (uint32 c = 0; c < width; ++c) d[c] = t.lut[s[c]];
        return;
      }
      // With vertical deltas, rows1D equals the height, so ar % rows1D is ar itself. Otherwise it
      // picks the pattern row.
      const int64 b1 = t.black1D.empty() ? 0 : t.black1D[ar % rows1D];
      const int64* b2 = t.black2D.empty() ? nullptr : t.black2D.data() + size_t(ar % rows2D) * cols2D;
      for (uint32 c = 0; c < width; ++c) {
        // Adding 128 before the shift rounds to the nearest code: 8388480 becomes 32768. Results
        // below 0 or above 65535 are clamped.
        const int64 x = (t.scaled[s[c]] - b1 - (b2 ? b2[c % cols2D] : 0) + 128) >> 8;
        d[c] = uint16(std::clamp<int64>(x, 0, 65535));
      }
    };
    if (srcType == ttShort) run(static_cast<const uint16*>(sp));
    else run(static_cast<const uint8*>(sp));
  };

  // Images held in memory with contiguous rows are read and written in place; others go
  // through band copies.
  const dng_pixel_buffer* srcInPlace = RowContiguousBuffer(srcImage);
  dng_pixel_buffer* dstInPlace = RowContiguousBuffer(dstImage);
  const bool direct = srcInPlace && dstInPlace;

  const uint32 bands = (height + kBandRows - 1) / kBandRows;
  // Each band builds its own scratch vectors and copies. The bands share only the read-only tables
  // and scales.
  ParallelFor(bands, DefaultDecodeThreads(), [&](uint32 band) {
    host.SniffForAbort();
    const uint32 row0 = band * kBandRows;
    // With height 150, there are 3 bands and the last one has 22 rows.
    const uint32 rows = std::min(kBandRows, height - row0);
    const dng_rect srcBand(active.t + int32(row0), active.l, active.t + int32(row0 + rows), active.r);
    const dng_rect dstBand(int32(row0), 0, int32(row0 + rows), int32(width));
    std::vector<uint8> srcData, dstData;
    std::vector<real64> black(width);
    dng_pixel_buffer srcCopy, dstCopy;
    if (!direct) {
      // The copies are planar and cover only this band's rows and planes.
      srcData.resize(size_t(srcBand.Area()) * planes * srcImage.PixelSize());
      dstData.resize(size_t(dstBand.Area()) * planes * dstImage.PixelSize());
      srcCopy = dng_pixel_buffer(srcBand, 0, planes, srcType, pcPlanar, srcData.data());
      dstCopy = dng_pixel_buffer(dstBand, 0, planes, dstType, pcPlanar, dstData.data());
      srcImage.Get(srcCopy);
    }
    const dng_pixel_buffer& src = direct ? *srcInPlace : srcCopy;
    dng_pixel_buffer& dst = direct ? *dstInPlace : dstCopy;
    for (uint32 p = 0; p < planes; ++p) {
      const uint32 bp = std::min(p, kMaxSamplesPerPixel - 1);
      for (uint32 r = 0; r < rows; ++r) {
        const uint32 ar = row0 + r;  // row within the active area, where the pattern starts
        const void* sp = src.ConstPixel(srcBand.t + int32(r), srcBand.l, p);
        void* d = dst.DirtyPixel(dstBand.t + int32(r), 0, p);
        if (integerPath) {
          integerRow(tables[p], sp, static_cast<uint16*>(d), ar);
          continue;
        }
        const real64 dv = deltaV ? deltaV[ar] : 0.0;
        for (uint32 c = 0; c < width; ++c)
          black[c] = fBlackLevel[ar % repeatRows][c % repeatCols][bp] + dv + (deltaH ? deltaH[c] : 0.0);
        if (dstType == ttShort)
          LinearizeRowAnySource(src, srcBand.t + int32(r), srcBand.l, p, static_cast<uint16*>(d), width, table,
                                tableLast, black.data(), scale[bp]);
        else
          LinearizeRowAnySource(src, srcBand.t + int32(r), srcBand.l, p, static_cast<real32*>(d), width, table,
                                tableLast, black.data(), scale[bp]);
      }
    }
    // Only band copies need writing back; direct buffers were written in place.
    if (!direct) dstImage.Put(dst);
  });
}
