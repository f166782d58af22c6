/*
 * Runs the SDK's reading sequence for tests and produces a digest of the result. ReadDNG parses
 * the TIFF structure into SampleRead's info. Only when that is a valid DNG does it make the
 * negative through the host, parse it, and optionally read and digest-check the stage-1 image.
 * ReadDNGFile wraps a path in a file stream with a 4096-byte buffer, and Stage1Md5 hashes plane 0
 * of an image.
 */
#include "tests/sdk/dng_sample_reader.h"

#include <vector>

#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_md5_printer.h"
#include "sdk/image/dng_tile_buffer.h"

namespace tavtest {

void ReadDNG(dng_stream& stream, SampleRead& out, bool readImage) {
  out.info.Parse(out.host, stream);
  out.info.PostParse(out.host);
  out.valid = out.info.IsValidDNG();
  // Returns before any negative is made, so callers must check valid before touching negative.
  if (!out.valid) return;
  out.negative.Reset(out.host.Make_dng_negative());
  out.negative->Parse(out.host, stream, out.info);
  out.negative->PostParse(out.host, stream, out.info);
  if (readImage) {
    out.negative->ReadStage1Image(out.host, stream, out.info);
    out.negative->ValidateRawImageDigest(out.host);
  }
}

void ReadDNGFile(const std::string& path, SampleRead& out, bool readImage) {
  dng_file_stream stream(path.c_str(), false, 4096);
  ReadDNG(stream, out, readImage);
}

std::string Stage1Md5(const dng_image& image) {
  dng_const_tile_buffer t(image, image.Bounds());
  const dng_rect b = image.Bounds();
  dng_md5_printer md5;
  std::vector<uint8> row(size_t(b.W()) * 2);
  for (int32 r = b.t; r < b.b; ++r) {
    const uint16* s = t.ConstPixel_uint16(r, b.l, 0);
    for (uint32 c = 0; c < b.W(); ++c) {
      // High byte first: a sample 0x1234 becomes the bytes 0x12, 0x34.
      row[2 * c] = uint8(s[c] >> 8);
      row[2 * c + 1] = uint8(s[c]);
    }
    md5.Process(row.data(), row.size());
  }
  std::string hex = md5.Result().ToHexString();
  for (char& ch : hex) ch = char(std::tolower(ch));
  return hex;
}

}  // namespace tavtest
