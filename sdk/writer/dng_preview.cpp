/*
 * Builds the TIFF directory and single strip of data for two preview kinds: an uncompressed 8-bit
 * image copied out of a dng_image, or JPEG bytes stored as given. Both use AddImageTags for size
 * and sample layout and AddInfoTags for the DNG preview tags. The writer adds strip offsets
 * afterwards.
 */
#include "sdk/writer/dng_preview.h"

#include "sdk/base/dng_errors.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/tiff/dng_tag_codes.h"

void dng_preview::AddInfoTags(dng_tiff_directory& ifd) const {
  // Text and digest tags are added only when set; PreviewColorSpace is always added.
  if (fInfo.fApplicationName.NotEmpty()) ifd.AddAscii(tcPreviewApplicationName, fInfo.fApplicationName.Text());
  if (fInfo.fApplicationVersion.NotEmpty()) ifd.AddAscii(tcPreviewApplicationVersion, fInfo.fApplicationVersion.Text());
  if (fInfo.fSettingsName.NotEmpty()) ifd.AddAscii(tcPreviewSettingsName, fInfo.fSettingsName.Text());
  if (fInfo.fSettingsDigest.IsValid()) ifd.AddBytes(tcPreviewSettingsDigest, fInfo.fSettingsDigest.data, 16);
  ifd.AddLong(tcPreviewColorSpace, fInfo.fColorSpace);
  if (fInfo.fDateTime.NotEmpty()) ifd.AddAscii(tcPreviewDateTime, fInfo.fDateTime.Text());
}

void dng_preview::AddImageTags(dng_tiff_directory& ifd, uint32 width, uint32 height, uint32 planes, uint32 compression,
                               uint32 photometric) {
  ifd.AddLong(tcNewSubFileType, 1);
  ifd.AddLong(tcImageWidth, width);
  ifd.AddLong(tcImageLength, height);
  const uint16 bits[3] = {8, 8, 8};
  // Every preview sample is 8 bits; planes picks one or three of these values.
  ifd.AddShorts(tcBitsPerSample, bits, planes);
  ifd.AddShort(tcCompression, (uint16)compression);
  ifd.AddShort(tcPhotometricInterpretation, (uint16)photometric);
  ifd.AddShort(tcSamplesPerPixel, (uint16)planes);
  // RowsPerStrip equal to the height keeps the whole preview in one strip, the single data block
  // of dng_preview_encoding.
  ifd.AddLong(tcRowsPerStrip, height);
  ifd.AddShort(tcPlanarConfiguration, 1);
}

dng_image_preview::dng_image_preview() = default;
dng_image_preview::~dng_image_preview() = default;

void dng_image_preview::Encode(dng_preview_encoding& out) const {
  if (!fImage) ThrowProgramError("preview without an image");
  const dng_image& image = *fImage;
  const uint32 planes = image.Planes();
  if ((planes != 1 && planes != 3) || image.PixelType() != ttByte) ThrowProgramError("preview must be 8-bit grey or RGB");
  const uint32 w = image.Width(), h = image.Height();

  out.fData.assign((size_t)w * h * planes, 0);
  dng_pixel_buffer buffer(image.Bounds(), 0, planes, ttByte, pcInterleaved, out.fData.data());
  image.Get(buffer);

  // Compression 1 is uncompressed; photometric is 2 for RGB and 1 for grey.
  AddImageTags(out.fIFD, w, h, planes, 1, planes == 3 ? 2 : 1);
  AddInfoTags(out.fIFD);
}

void dng_jpeg_preview::Encode(dng_preview_encoding& out) const {
  if (fCompressedData.empty() || fPreviewSize.v <= 0 || fPreviewSize.h <= 0) ThrowProgramError("empty JPEG preview");
  // Only photometric 6 (YCbCr) is treated as three components; any other value is tagged as one
  // plane.
  const bool colour = fPhotometricInterpretation == 6;
  out.fData = fCompressedData;
  AddImageTags(out.fIFD, (uint32)fPreviewSize.h, (uint32)fPreviewSize.v, colour ? 3 : 1, 7, fPhotometricInterpretation);
  if (colour) {
    // The YCbCr tags give the JPEG colour transform: luma weights 0.299, 0.587 and 0.114, and a
    // 0..255 range with chroma centred on 128.
    const dng_urational coefficients[3] = {{299, 1000}, {587, 1000}, {114, 1000}};
    out.fIFD.AddURationals(tcYCbCrCoefficients, coefficients, 3);
    const uint16 sub[2] = {(uint16)fYCbCrSubSampling.h, (uint16)fYCbCrSubSampling.v};
    out.fIFD.AddShorts(tcYCbCrSubSampling, sub, 2);
    out.fIFD.AddShort(tcYCbCrPositioning, 1);  // centred, as baseline JPEG samples chroma
    const dng_urational blackWhite[6] = {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}};
    out.fIFD.AddURationals(tcReferenceBlackWhite, blackWhite, 6);
  }
  AddInfoTags(out.fIFD);
}
