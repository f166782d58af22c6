#pragma once
// Base of the opcodes that rewrite samples where they are (maps, gains, deltas, scales,
// vignette): the image is walked in row bands, each read, processed and written back.
#include "sdk/base/dng_rect.h"
#include "sdk/stage/dng_opcode.h"

class dng_pixel_buffer;

class dng_inplace_opcode : public dng_opcode {
 public:
  void Apply(dng_host& host, dng_negative& negative, AutoPtr<dng_image>& image) override;

 protected:
  using dng_opcode::dng_opcode;

  // ttFloat: ProcessArea sees samples normalised to 0..1 (integer samples divided by their
  // range, pinned and rounded back afterwards). Any other value: the image's own samples.
  virtual uint32 BufferPixelType(uint32 /*imagePixelType*/) const { return ttFloat; }
  // Rows and columns the opcode may change.
  virtual dng_rect ModifiedBounds(const dng_rect& imageBounds) const { return imageBounds; }
  // First plane and plane count the opcode may change (inside the image's planes).
  virtual void ModifiedPlanes(uint32 imagePlanes, uint32& plane, uint32& planes) const {
    plane = 0;
    planes = imagePlanes;
  }
  // Called once per image before the bands (tables that depend on the image).
  virtual void Prepare(dng_negative& /*negative*/, const dng_image& /*image*/) {}
  // Rewrites the samples of buffer (planar, one band of the modified area).
  virtual void ProcessArea(dng_negative& negative, dng_pixel_buffer& buffer, const dng_rect& imageBounds) = 0;
};

#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/stage/dng_area_spec.h"

// An in-place opcode restricted to an area spec: its rows, columns (by pitch) and planes.
class dng_area_spec_opcode : public dng_inplace_opcode {
 public:
  const dng_area_spec& AreaSpec() const { return fAreaSpec; }

 protected:
  dng_area_spec_opcode(uint32 opcodeID, uint32 minVersion, uint32 flags, const dng_area_spec& spec)
      : dng_inplace_opcode(opcodeID, minVersion, flags), fAreaSpec(spec) {}
  // Reads the header, the parameter byte count (kept in fParamBytes) and the area spec.
  dng_area_spec_opcode(uint32 opcodeID, dng_stream& stream);

  dng_rect ModifiedBounds(const dng_rect& imageBounds) const override { return fAreaSpec.Overlap(imageBounds); }
  void ModifiedPlanes(uint32 imagePlanes, uint32& plane, uint32& planes) const override {
    plane = fAreaSpec.fPlane;
    planes = fAreaSpec.PlanesWithin(imagePlanes);
  }

  // Calls fn(row, firstColumn) for each row of the band on the row pitch, and gives the
  // column range; the caller steps columns by the column pitch from firstColumn.
  template <typename Fn>
  void ForEachRow(const dng_rect& band, Fn&& fn) const {
    const dng_rect& a = fAreaSpec.fArea;
    const int64 rowOff = (int64(band.t) - a.t) % fAreaSpec.fRowPitch;
    const int64 firstRow = rowOff ? band.t + (fAreaSpec.fRowPitch - rowOff) : band.t;
    const int64 colOff = (int64(band.l) - a.l) % fAreaSpec.fColPitch;
    const int64 firstCol = colOff ? band.l + (fAreaSpec.fColPitch - colOff) : band.l;
    for (int64 r = firstRow; r < band.b; r += fAreaSpec.fRowPitch) fn(int32(r), int32(firstCol));
  }

  // Calls fn(sample, row, column, plane index within the buffer) for every sample of the
  // buffer on the spec's pitch.
  template <typename T, typename Fn>
  void ForEachSample(dng_pixel_buffer& buffer, Fn&& fn) const {
    const int32 left = buffer.fArea.l;
    ForEachRow(buffer.fArea, [&](int32 row, int32 firstCol) {
      for (uint32 p = 0; p < buffer.fPlanes; ++p) {
        T* d = static_cast<T*>(buffer.DirtyPixel(row, left, buffer.fPlane + p));
        for (int64 c = firstCol; c < buffer.fArea.r; c += fAreaSpec.fColPitch) fn(d[c - left], row, int32(c), p);
      }
    });
  }

  void PutAreaSpec(dng_stream& stream, uint32 byteCount) const;

  dng_area_spec fAreaSpec;
  // Declared parameter byte count of an opcode read from a file.
  uint32 fParamBytes = 0;
};
