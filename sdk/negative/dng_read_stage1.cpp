/*
 * Loads the main directory's raw pixels into a new stage 1 image, checking the chunk layout before
 * the image is allocated, then records the floating-point flag and the compressed digest Read
 * left.
 */
#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/negative/dng_read_image.h"
#include "sdk/tiff/dng_info.h"

void dng_negative::ReadStage1Image(dng_host& host, dng_stream& stream, dng_info& info) {
  if (info.fMainIndex < 0 || uint32(info.fMainIndex) >= info.IFDCount()) ThrowBadFormat("no main image");
  const dng_ifd& raw = *info.fIFD[size_t(info.fMainIndex)];
  dng_read_image reader;
  // Refuse impossible layouts before the image is allocated.
  reader.CheckLayout(raw, stream);
  const uint32 pixelType = dng_read_image::ImagePixelType(raw);
  // AutoPtr owns the image until Read returns, so a throw frees it and leaves fStage1Image as it
  // was.
  AutoPtr<dng_image> image(host.Make_dng_image(raw.Bounds(), raw.fSamplesPerPixel, pixelType));
  reader.Read(host, raw, stream, *image);
  fFloatingPoint = pixelType == ttFloat;
  fCompressedRawDigest = reader.CompressedDigest();
  fStage1Image.Reset(image.Release());
}
