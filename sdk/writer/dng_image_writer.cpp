/*
 * Turns a negative's stage-1 image into interleaved 16-bit raw samples, gathers its tag fields and
 * the previews, and passes them with layout options to WriteDNGFile, which emits the bytes through
 * a callback into the stream. Both WriteDNG overloads funnel into Write and differ only in whether
 * a thumbnail comes before the list's previews. The byte order is the stream's, and the tile size
 * is fRawTileSize.
 */
#include "sdk/writer/dng_image_writer.h"

#include <algorithm>
#include <vector>

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_stream.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_pixel_buffer.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/writer/dng_file_writer.h"
#include "sdk/writer/dng_preview.h"

void dng_image_writer::WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative,
                                const dng_preview_list* previewList, uint32 maxBackwardVersion, bool uncompressed) {
  Write(host, stream, negative, nullptr, previewList, maxBackwardVersion, uncompressed);
}

void dng_image_writer::WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative,
                                const dng_preview& thumbnail, const dng_preview_list* previewList,
                                uint32 maxBackwardVersion, bool uncompressed) {
  Write(host, stream, negative, &thumbnail, previewList, maxBackwardVersion, uncompressed);
}

void dng_image_writer::Write(dng_host&, dng_stream& stream, const dng_negative& negative, const dng_preview* thumbnail,
                             const dng_preview_list* previewList, uint32 maxBackwardVersion, bool uncompressed) {
  const dng_image* image = negative.Stage1Image();
  if (!image) ThrowProgramError("negative without a stage-1 image");
  // Only 8- and 16-bit integer images are written; any other pixel type throws before the stream
  // is touched.
  if (image->PixelType() != ttShort && image->PixelType() != ttByte) ThrowNotYetImplemented("float raw images");

  // The raw samples, interleaved, as 16 bits: a one-plane 16-bit image in memory is used as it
  // stands, anything else is copied out.
  const uint32 planes = image->Planes();
  dng_raw_samples raw;
  raw.fWidth = image->Width();
  raw.fHeight = image->Height();
  raw.fPlanes = planes;
  std::vector<uint16> samples;
  const dng_simple_image* simple = dynamic_cast<const dng_simple_image*>(image);
  // A one-plane 16-bit simple image already has the needed layout, so raw points at its first
  // pixel with the buffer's own row step, and no copy is made.
  if (simple && planes == 1 && image->PixelType() == ttShort) {
    const dng_pixel_buffer& b = simple->Buffer();
    raw.fData = b.ConstPixel_uint16(b.fArea.t, b.fArea.l);
    raw.fRowStep = b.fRowStep;
  } else {
    samples.resize((size_t)image->Width() * image->Height() * planes);
    dng_pixel_buffer buffer(image->Bounds(), 0, planes, ttShort, pcInterleaved, samples.data());
    if (image->PixelType() == ttShort) {
      image->Get(buffer);
    } else {
      // Bytes are widened value by value, not rescaled: sample 200 stays 200.
      std::vector<uint8> bytes(samples.size());
      dng_pixel_buffer b8(image->Bounds(), 0, planes, ttByte, pcInterleaved, bytes.data());
      image->Get(b8);
      std::copy(bytes.begin(), bytes.end(), samples.begin());
    }
    raw.fData = samples.data();
    // Copied samples are packed, so the row step is width x planes, e.g. 768 for 256 pixels of
    // three planes.
    raw.fRowStep = (ptrdiff_t)image->Width() * planes;
  }

  dng_write_fields fields;
  GatherWriteFields(negative, fields);

  std::vector<const dng_preview*> previews;
  if (thumbnail) previews.push_back(thumbnail);
  if (previewList)
    for (uint32 i = 0; i < previewList->Count(); i++) previews.push_back(&previewList->Preview(i));

  dng_file_write_options options;
  options.fMaxBackwardVersion = maxBackwardVersion;
  options.fUncompressed = uncompressed;
  options.fTileSize = fRawTileSize;
  options.fBigEndian = stream.BigEndian();

  // TIFF offsets count from the header, which starts the stream.
  stream.SetWritePosition(0);
  // raw may point into samples or into the negative's buffer, and both stay alive for the whole
  // call.
  WriteDNGFile(raw, fields, previews, options, [&](const void* data, size_t count) { stream.Put(data, count); });
  stream.Flush();
}
