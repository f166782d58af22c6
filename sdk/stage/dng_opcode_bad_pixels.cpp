/*
 * Repairs bad samples of a 2 by 2 Bayer mosaic for the two bad-pixel opcodes. Each opcode's Apply
 * hands RepairImage a marking function: the constant opcode marks samples equal to a given code,
 * and the list opcode marks listed points and rectangles. RepairImage reads plane 0 into a buffer.
 * RepairPlane then replaces each marked sample with the mean of its unmarked same-colour
 * neighbours, and the plane is written back. Both opcodes serialise a byte count, then their
 * parameters, and reject a Bayer phase above 3 when read from a stream.
 */
#include "sdk/stage/dng_opcode_bad_pixels.h"

#include <algorithm>
#include <limits>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/negative/dng_negative.h"

namespace {

// Same-colour neighbours of a green site: the four diagonals at distance 1 and the four straight
// steps of 2.
constexpr int32 kGreenOffsets[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}};
// Same-colour neighbours of a red or blue site: straight and diagonal steps of 2.
constexpr int32 kRedBlueOffsets[8][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, -2}, {-2, 2}, {2, -2}, {2, 2}};

// Replaces every bad sample (mask set) of plane 0 by the rounded mean of its good
// same-colour neighbours; samples without one are left. Mask and samples are row-major
// over the image bounds.
template <typename T>
void RepairPlane(T* samples, const std::vector<uint8>& mask, uint32 width, uint32 height, uint32 bayerPhase) {
  // Green sites: (row + col) odd for phases 0 and 3, even for 1 and 2.
  const uint32 greenParity = (bayerPhase == 0 || bayerPhase == 3) ? 1 : 0;
  // Fixes are collected first and written after the scan, so a repaired value never feeds another
  // sample's mean.
  std::vector<std::pair<size_t, T>> fixes;
  for (uint32 r = 0; r < height; ++r) {
    for (uint32 c = 0; c < width; ++c) {
      const size_t at = size_t(r) * width + c;
      if (!mask[at]) continue;
      // With phase 0, site (0, 1) has odd parity and is green, so it uses the green offsets.
      const auto& offsets = ((r + c) & 1) == greenParity ? kGreenOffsets : kRedBlueOffsets;
      real64 sum = 0.0;
      uint32 count = 0;
      for (const auto& o : offsets) {
        const int64 rr = int64(r) + o[0], cc = int64(c) + o[1];
        if (rr < 0 || cc < 0 || rr >= height || cc >= width) continue;
        const size_t n = size_t(rr) * width + size_t(cc);
        // Bad neighbours are left out of the mean, as are sites outside the image.
        if (mask[n]) continue;
        sum += real64(samples[n]);
        ++count;
      }
      // Integer types round half up: neighbours 100, 101 and 101 give 100.67 + 0.5, stored as 101,
      // while floats keep the exact mean. A sample with no usable neighbour gets no fix.
      if (count) fixes.emplace_back(at, T(std::is_floating_point_v<T> ? sum / count : sum / count + 0.5));
    }
  }
  for (const auto& [at, v] : fixes) samples[at] = v;
}

// Reads plane 0, lets markBad fill the mask, repairs and writes the plane back.
template <typename MarkFn>
void RepairImage(dng_image& image, uint32 bayerPhase, MarkFn&& markBad) {
  const dng_rect bounds = image.Bounds();
  const uint32 w = bounds.W(), h = bounds.H();
  // An empty image returns before anything is read.
  if (!w || !h) return;
  const uint32 type = image.PixelType();
  if (type != ttShort && type != ttByte && type != ttFloat) ThrowBadFormat("bad-pixel fix pixel type");
  std::vector<uint8> data(size_t(w) * h * image.PixelSize());
  // The buffer covers plane 0 only, over the full bounds, backed by data.
  dng_pixel_buffer buffer(bounds, 0, 1, type, pcPlanar, data.data());
  image.Get(buffer);
  std::vector<uint8> mask(size_t(w) * h, 0);
  const bool any = markBad(buffer, mask);
  // Nothing marked means nothing is written back.
  if (!any) return;
  switch (type) {
    case ttShort: RepairPlane(reinterpret_cast<uint16*>(data.data()), mask, w, h, bayerPhase); break;
    case ttByte: RepairPlane(data.data(), mask, w, h, bayerPhase); break;
    default: RepairPlane(reinterpret_cast<real32*>(data.data()), mask, w, h, bayerPhase); break;
  }
  image.Put(buffer);
}

bool IsBayerNegative(const dng_negative& negative) {
  const dng_mosaic_info* info = negative.GetMosaicInfo();
  // Only a 2 by 2 pattern counts, to match the fixed neighbour offsets.
  return info && info->IsColorFilterArray() && info->fCFAPatternSize == dng_point(2, 2);
}

}  // namespace

dng_opcode_FixBadPixelsConstant::dng_opcode_FixBadPixelsConstant(uint32 constant, uint32 bayerPhase)
    : dng_opcode(dngOpcode_FixBadPixelsConstant, dngVersion_1_3_0_0, kFlag_None),
      fConstant(constant),
      fBayerPhase(bayerPhase & 3) {}

dng_opcode_FixBadPixelsConstant::dng_opcode_FixBadPixelsConstant(dng_stream& stream)
    : dng_opcode(dngOpcode_FixBadPixelsConstant, stream) {
  // The parameters are exactly two 32-bit values.
  if (stream.Get_uint32() != 8) ThrowBadFormat("bad-pixel constant byte count");
  fConstant = stream.Get_uint32();
  fBayerPhase = stream.Get_uint32();
  if (fBayerPhase > 3) ThrowBadFormat("Bayer phase");
}

bool dng_opcode_FixBadPixelsConstant::IsValidForNegative(const dng_negative& negative) const {
  return IsBayerNegative(negative);
}

void dng_opcode_FixBadPixelsConstant::Apply(dng_host&, dng_negative&, AutoPtr<dng_image>& image) {
  if (!image) return;
  RepairImage(*image, fBayerPhase, [&](const dng_pixel_buffer& buffer, std::vector<uint8>& mask) {
    bool any = false;
    const size_t n = mask.size();
    for (size_t i = 0; i < n; ++i) {
      uint32 v;
      if (buffer.fPixelType == ttShort) v = static_cast<const uint16*>(buffer.fData)[i];
      else if (buffer.fPixelType == ttByte) v = static_cast<const uint8*>(buffer.fData)[i];
      else v = PinnedCode(static_cast<const real32*>(buffer.fData)[i] * 65535.0f, 65535.0f);
      // Index i runs over plane 0 only, since the mask has one entry per pixel.
      if (v == fConstant) mask[i] = 1, any = true;
    }
    return any;
  });
}

void dng_opcode_FixBadPixelsConstant::PutParameters(dng_stream& stream) const {
  stream.Put_uint32(8);
  stream.Put_uint32(fConstant);
  stream.Put_uint32(fBayerPhase);
}

dng_opcode_FixBadPixelsList::dng_opcode_FixBadPixelsList(uint32 bayerPhase, const std::vector<dng_point>& points,
                                                         const std::vector<dng_rect>& rects)
    : dng_opcode(dngOpcode_FixBadPixelsList, dngVersion_1_3_0_0, kFlag_None),
      fBayerPhase(bayerPhase & 3),
      fPoints(points),
      fRects(rects) {}

dng_opcode_FixBadPixelsList::dng_opcode_FixBadPixelsList(dng_stream& stream)
    : dng_opcode(dngOpcode_FixBadPixelsList, stream) {
  const uint32 byteCount = stream.Get_uint32();
  if (byteCount < 12) ThrowBadFormat("bad-pixel list too short");
  fBayerPhase = stream.Get_uint32();
  const uint32 pointCount = stream.Get_uint32();
  const uint32 rectCount = stream.Get_uint32();
  if (fBayerPhase > 3) ThrowBadFormat("Bayer phase");
  // Sizes are summed in 64 bits, so large counts cannot wrap to a matching byte count; for
  // example, 2 points and 1 rectangle need 12 + 16 + 16 = 44 bytes.
  if (uint64(byteCount) != 12 + uint64(pointCount) * 8 + uint64(rectCount) * 16) ThrowBadFormat("bad-pixel list size");
  // The rest of the parameters must be in the stream before the vectors reserve room for the
  // counts.
  if (!stream.CanRead(uint64(byteCount) - 12)) ThrowBadFormat("bad-pixel list past the end");
  constexpr uint32 kMax = uint32(std::numeric_limits<int32>::max());
  auto coord = [&]() {
    const uint32 v = stream.Get_uint32();
    // Values above the int32 maximum are rejected, so the signed coordinates stay non-negative.
    if (v > kMax) ThrowBadFormat("bad-pixel coordinate");
    return int32(v);
  };
  fPoints.reserve(pointCount);
  for (uint32 i = 0; i < pointCount; ++i) {
    const int32 row = coord();
    const int32 col = coord();
    fPoints.emplace_back(row, col);
  }
  fRects.reserve(rectCount);
  for (uint32 i = 0; i < rectCount; ++i) {
    // Rectangles are read as top, left, bottom, right.
    const int32 t = coord(), l = coord(), b = coord(), r = coord();
    fRects.emplace_back(t, l, b, r);
  }
}

bool dng_opcode_FixBadPixelsList::IsValidForNegative(const dng_negative& negative) const {
  return IsBayerNegative(negative);
}

void dng_opcode_FixBadPixelsList::Apply(dng_host&, dng_negative&, AutoPtr<dng_image>& image) {
  if (!image) return;
  const dng_rect bounds = image->Bounds();
  RepairImage(*image, fBayerPhase, [&](const dng_pixel_buffer&, std::vector<uint8>& mask) {
    bool any = false;
    const uint32 w = bounds.W();
    // Coordinates are relative to the image's top-left corner.
    const dng_rect local(0, 0, int32(bounds.H()), int32(w));
    for (const dng_point& p : fPoints) {
      // Points outside the image are ignored.
      if (!local.Contains(p)) continue;
      mask[size_t(p.v) * w + size_t(p.h)] = 1;
      any = true;
    }
    for (const dng_rect& r : fRects) {
      // Rectangles are clipped to the image, with bottom and right exclusive, so (0, 0, 2, 3)
      // marks 6 samples.
      const dng_rect in = r & local;
      for (int32 row = in.t; row < in.b; ++row)
        for (int32 col = in.l; col < in.r; ++col) mask[size_t(row) * w + size_t(col)] = 1, any = true;
    }
    return any;
  });
}

void dng_opcode_FixBadPixelsList::PutParameters(dng_stream& stream) const {
  stream.Put_uint32(12 + uint32(fPoints.size()) * 8 + uint32(fRects.size()) * 16);
  stream.Put_uint32(fBayerPhase);
  stream.Put_uint32(uint32(fPoints.size()));
  stream.Put_uint32(uint32(fRects.size()));
  for (const dng_point& p : fPoints) {
    stream.Put_uint32(uint32(p.v));
    stream.Put_uint32(uint32(p.h));
  }
  for (const dng_rect& r : fRects) {
    stream.Put_uint32(uint32(r.t));
    stream.Put_uint32(uint32(r.l));
    stream.Put_uint32(uint32(r.b));
    stream.Put_uint32(uint32(r.r));
  }
}
