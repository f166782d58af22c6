#pragma once
// The area task that renders a negative's stage-3 pixels into the final space.
#include <memory>

#include "sdk/base/dng_area_task.h"
#include "sdk/colour/dng_1d_table.h"
#include "sdk/colour/dng_hue_sat_map.h"
#include "sdk/colour/dng_matrix.h"

class dng_image;
class dng_negative;
class dng_pixel_buffer;
class dng_render;

class dng_render_task : public dng_area_task {
 public:
  // Pixel (r, c) of dstImage comes from (r, c) + srcOffset of srcImage. The destination has
  // 1 or 3 planes of ttByte or ttShort.
  dng_render_task(const dng_image& srcImage, dng_image& dstImage, const dng_negative& negative,
                  const dng_render& params, const dng_point& srcOffset);

  dng_rect RepeatingTile1() const override;
  dng_rect RepeatingTile2() const override;

  // Builds the colour state and the exposure, tone and encoding tables.
  void Start(uint32 threadCount, const dng_point& tileSize, dng_memory_allocator* allocator,
             dng_abort_sniffer* sniffer) override;
  void Process(uint32 threadIndex, const dng_rect& tile, dng_abort_sniffer* sniffer) override;

  // One area: src holds the source planes over the destination area moved by srcOffset.
  virtual void ProcessArea(uint32 threadIndex, dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer);
  // The same render with the output planes blue, green, red (plane 0 blue), without the look
  // table, and with the RGB tone curve only when fApplyToneCurveBGR is set.
  virtual void ProcessAreaBGR(uint32 threadIndex, dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer);

  const dng_vector& CameraWhite() const { return fCameraWhite; }
  const dng_matrix& CameraToRGB() const { return fCameraToRGB; }
  const dng_matrix& RGBtoFinal() const { return fRGBtoFinal; }
  real64 Exposure() const { return fExposure; }

 protected:
  void RenderArea(dng_pixel_buffer& srcBuffer, dng_pixel_buffer& dstBuffer, bool bgr, bool useLookTable,
                  bool useToneCurve);

  const dng_image& fSrcImage;
  dng_image& fDstImage;
  const dng_negative& fNegative;
  const dng_render& fParams;
  dng_point fSrcOffset;

  uint32 fSrcPlanes;
  dng_vector fCameraWhite;
  dng_matrix fCameraToRGB;  // camera to linear ProPhoto
  std::unique_ptr<dng_hue_sat_map> fHueSatMap;
  std::unique_ptr<dng_1d_table> fHueSatMapEncode, fHueSatMapDecode;
  std::unique_ptr<dng_hue_sat_map> fLookTable;
  std::unique_ptr<dng_1d_table> fLookTableEncode, fLookTableDecode;
  real64 fExposure = 0.0;
  dng_1d_table fExposureRamp;
  dng_1d_table fToneCurve;
  dng_matrix fRGBtoFinal;  // linear ProPhoto to the final space (1 row for gray)
  dng_1d_table fEncodeGamma;
  bool fApplyToneCurveBGR;  // read only by ProcessAreaBGR
};
