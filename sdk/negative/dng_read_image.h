#pragma once
// Reads the pixels of one image directory (strips or tiles, any supported compression) into an image
// whose bounds are the directory's. Integer samples become 16-bit, floating-point samples 32-bit float.
#include <vector>

#include "sdk/base/dng_fingerprint.h"
#include "sdk/base/dng_rect.h"
#include "sdk/base/dng_types.h"

class dng_host;
class dng_ifd;
class dng_image;
class dng_stream;

class dng_read_image {
 public:
  dng_read_image();
  virtual ~dng_read_image() = default;

  // Workers that decode compressed chunks in parallel (1: everything on the calling thread).
  void SetThreadCount(uint32 threads) { fThreadCount = threads ? threads : 1; }
  uint32 ThreadCount() const { return fThreadCount; }

  // Throws the bad-format error unless the directory's layout is one this reader handles and its
  // chunks lie inside the stream and could hold the image. Nothing is allocated for the pixels.
  void CheckLayout(const dng_ifd& ifd, dng_stream& stream) const;

  // Pixel type of the image Read expects: ttShort for integer data, ttFloat for floats.
  static uint32 ImagePixelType(const dng_ifd& ifd);

  // Reads every chunk into image (bounds = the directory's, planes = SamplesPerPixel).
  virtual void Read(dng_host& host, const dng_ifd& ifd, dng_stream& stream, dng_image& image);

  // After Read of lossy JPEG data: the digest of the compressed chunks (and tables) that
  // NewRawImageDigest holds for such files; null otherwise.
  const dng_fingerprint& CompressedDigest() const { return fCompressedDigest; }

 private:
  uint32 fThreadCount;
  dng_fingerprint fCompressedDigest;
};
