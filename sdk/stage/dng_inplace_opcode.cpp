/*
 * Applies an in-place opcode to an image one row band at a time. Each band of the modified area
 * and planes is read into a planar buffer and handed to ProcessArea, then written back. When the
 * opcode asks for float and the image is 8- or 16-bit, the band is first converted to 0..1 floats
 * and converted back afterwards. Prepare runs once before the first band. Area-spec opcodes also
 * read and write their parameter byte count and area spec.
 */
#include "sdk/stage/dng_inplace_opcode.h"

#include <algorithm>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"

namespace {

// Samples per band: large enough to amortise the copies, small enough to stay in cache.
constexpr uint64 kBandSamples = uint64(1) << 20;

// Copies each plane and row of src's area into dst as real32 times scale. Both buffers must cover
// the same area and plane count.
template <typename T>
void ToFloat(const dng_pixel_buffer& src, dng_pixel_buffer& dst, real32 scale) {
  const dng_rect& a = src.fArea;
  for (uint32 p = 0; p < src.fPlanes; ++p)
    for (int32 r = a.t; r < a.b; ++r) {
      const T* s = static_cast<const T*>(src.ConstPixel(r, a.l, src.fPlane + p));
      real32* d = dst.DirtyPixel_real32(r, a.l, dst.fPlane + p);
      for (uint32 c = 0; c < a.W(); ++c) d[c] = real32(s[c]) * scale;
    }
}

// Reverses ToFloat: each float times range is passed through PinnedCode with that range before the
// cast to T.
template <typename T>
void FromFloat(const dng_pixel_buffer& src, dng_pixel_buffer& dst, real32 range) {
  const dng_rect& a = src.fArea;
  for (uint32 p = 0; p < src.fPlanes; ++p)
    for (int32 r = a.t; r < a.b; ++r) {
      const real32* s = src.ConstPixel_real32(r, a.l, src.fPlane + p);
      T* d = static_cast<T*>(dst.DirtyPixel(r, a.l, dst.fPlane + p));
      for (uint32 c = 0; c < a.W(); ++c) d[c] = T(PinnedCode(s[c] * range, range));
    }
}

}  // namespace

void dng_inplace_opcode::Apply(dng_host&, dng_negative& negative, AutoPtr<dng_image>& image) {
  if (!image) return;
  dng_image& img = *image;
  const dng_rect bounds = img.Bounds();
  // Intersecting with the bounds clips any part of the opcode's area that lies outside the image.
  const dng_rect area = ModifiedBounds(bounds) & bounds;
  uint32 plane = 0, planes = 0;
  ModifiedPlanes(img.Planes(), plane, planes);
  // With nothing to change, or planes reaching past the image, the image is left untouched.
  if (area.IsEmpty() || planes == 0 || plane + planes > img.Planes()) return;

  const uint32 imageType = img.PixelType();
  if (imageType != ttByte && imageType != ttShort && imageType != ttFloat) ThrowBadFormat("opcode pixel type");
  // Float images go to ProcessArea as they are, since they already hold floats.
  const bool convert = BufferPixelType(imageType) == ttFloat && imageType != ttFloat;
  const real32 range = imageType == ttByte ? 255.0f : 65535.0f;

  Prepare(negative, img);

  const uint64 rowSamples = uint64(area.W()) * planes;
  // A 4000-column area with 3 planes has 12000 samples per row, so 1048576 / 12000 gives 87 rows
  // per band. The clamp keeps at least one row for very wide areas and at most the area's height.
  const uint32 bandRows = uint32(std::clamp<uint64>(kBandSamples / rowSamples, 1, area.H()));
  const size_t bandSamples = size_t(rowSamples) * bandRows;
  // The native buffer uses the image's own sample size. The float buffer is allocated only when
  // converting.
  std::vector<uint8> native(bandSamples * img.PixelSize());
  std::vector<real32> floats(convert ? bandSamples : 0);

  // The last band is cut short at area.b.
  for (int32 top = area.t; top < area.b; top += int32(bandRows)) {
    const dng_rect band(top, area.l, std::min<int32>(area.b, top + int32(bandRows)), area.r);
    dng_pixel_buffer buffer(band, plane, planes, imageType, pcPlanar, native.data());
    img.Get(buffer);
    if (convert) {
      dng_pixel_buffer fb(band, plane, planes, ttFloat, pcPlanar, floats.data());
      if (imageType == ttByte) ToFloat<uint8>(buffer, fb, 1.0f / range);
      else ToFloat<uint16>(buffer, fb, 1.0f / range);
      ProcessArea(negative, fb, bounds);
      if (imageType == ttByte) FromFloat<uint8>(fb, buffer, range);
      else FromFloat<uint16>(fb, buffer, range);
    } else {
      ProcessArea(negative, buffer, bounds);
    }
    // The whole band is written back, including samples the opcode's pitch skipped.
    img.Put(buffer);
  }
}

// A byte count smaller than the area spec's fixed size throws. A larger count is accepted, and
// only the spec is read here.
dng_area_spec_opcode::dng_area_spec_opcode(uint32 opcodeID, dng_stream& stream)
    : dng_inplace_opcode(opcodeID, stream) {
  fParamBytes = stream.Get_uint32();
  if (fParamBytes < dng_area_spec::kDataSize) ThrowBadFormat("opcode parameters too short");
  fAreaSpec.GetData(stream);
}

// The caller passes a byteCount that covers the spec plus its own parameters.
void dng_area_spec_opcode::PutAreaSpec(dng_stream& stream, uint32 byteCount) const {
  stream.Put_uint32(byteCount);
  fAreaSpec.PutData(stream);
}
