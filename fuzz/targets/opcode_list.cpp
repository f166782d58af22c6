// An opcode list as a DNG stores it (count, then each opcode's ID, version, flags, byte count and
// parameters, big-endian), after three bytes that shape the image it is applied to: planes, pixel
// type, mosaic, scale and preview from the first, rows and columns from the next two. What parses
// must write back the bytes it was read from, and applying it must leave an image inside the
// original bounds with the same planes and type.
#include <algorithm>
#include <vector>

#include "fuzz/targets.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_memory_stream.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/stage/dng_mosaic_info.h"
#include "sdk/stage/dng_opcode_list.h"

namespace tavfuzz {

namespace {

constexpr uint32 kTypes[] = {ttShort, ttFloat, ttByte, ttShort};
constexpr real64 kScales[] = {1.0, 0.5, 2.0, 1.0 / 3.0};

std::vector<uint8> Written(dng_host& host, const dng_opcode_list& list) {
  dng_memory_stream s(host.Allocator());
  list.PutData(s);
  AutoPtr<dng_memory_block> block(s.AsMemoryBlock(host.Allocator()));
  return std::vector<uint8>(block->Buffer_uint8(), block->Buffer_uint8() + block->LogicalSize());
}

// Samples that vary along both axes and between planes, inside every type's range.
void Fill(dng_image& image) {
  dng_pixel_buffer& b = static_cast<dng_simple_image&>(image).Buffer();
  const dng_rect area = image.Bounds();
  for (uint32 p = 0; p < image.Planes(); ++p)
    for (int32 r = area.t; r < area.b; ++r)
      for (int32 c = area.l; c < area.r; ++c) {
        const uint32 v = uint32(r * 37 + c * 11 + p * 5) & 0xFF;
        switch (image.PixelType()) {
          case ttShort: *b.DirtyPixel_uint16(r, c, p) = uint16(v * 257); break;
          case ttByte: *b.DirtyPixel_uint8(r, c, p) = uint8(v); break;
          default: *b.DirtyPixel_real32(r, c, p) = real32(v) / 255.0f; break;
        }
      }
}

}  // namespace

int Run_opcode_list(const uint8_t* data, size_t size) {
  InputHeader h(data, size);
  const uint8_t shape = h.Byte();
  const uint32 rows = 1 + h.Byte() % 64, cols = 1 + h.Byte() % 64;
  const uint32 planes = 1 + (shape & 3);
  const uint32 type = kTypes[(shape >> 2) & 3];
  const bool mosaic = shape & 0x10;
  const real64 scale = kScales[(shape >> 5) & 3];
  const bool preview = shape & 0x80;

  dng_host host;
  dng_opcode_list list(planes == 1 && mosaic ? 1 : 3);
  const uint32 byteCount = uint32(std::min<size_t>(h.RestSize(), 1 << 20));
  try {
    dng_stream stream(h.Rest(), byteCount);
    list.Parse(host, stream, byteCount, 0);
  } catch (const dng_exception&) {
    return 0;
  }
  // The writer gives back the reader's bytes, so a converted file carries the source's lists.
  const std::vector<uint8> written = Written(host, list);
  Expect(written.size() <= byteCount && std::equal(written.begin(), written.end(), h.Rest()),
         "opcode list: written bytes differ from the parsed ones");

  AutoPtr<dng_negative> negative(dng_negative::Make(host));
  negative->SetColorChannels(planes == 1 && mosaic ? 3 : planes);
  if (mosaic) {
    negative->NeedMosaicInfo();
    dng_mosaic_info& m = *negative->GetMosaicInfo();
    m.fCFAPatternSize = dng_point(2, 2);
    m.fCFAPattern[0][1] = m.fCFAPattern[1][0] = 1;
    m.fCFAPattern[1][1] = 2;
    m.fColorPlanes = 3;
  }
  negative->SetRawToFullScale(scale, scale);
  negative->SetIsPreview(preview);
  AutoPtr<dng_image> image(host.Make_dng_image(dng_rect(rows, cols), planes, type));
  Fill(*image);
  const dng_rect bounds = image->Bounds();
  try {
    host.ApplyOpcodeList(list, *negative, image);
  } catch (const dng_exception&) {
    return 0;
  }
  Expect(image.Get() != nullptr, "opcode list: no image after applying");
  Expect(!image->Bounds().IsEmpty() && (image->Bounds() & bounds) == image->Bounds(),
         "opcode list: image outside its bounds");
  Expect(image->Planes() == planes && image->PixelType() == type, "opcode list: planes or type changed");
  return 0;
}

}  // namespace tavfuzz
