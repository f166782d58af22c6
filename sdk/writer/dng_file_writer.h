#pragma once
// Lays out and writes a whole DNG from raw samples, the fields to record and the previews:
// IFD 0 holds the first preview (or, without previews, the raw image itself) and the IFD-0
// DNG and EXIF tags; the raw image and further previews follow as SubIFDs.
#include <cstddef>
#include <functional>
#include <vector>

#include "sdk/writer/dng_write_fields.h"

class dng_preview;

struct dng_raw_samples {
  const uint16* fData = nullptr;  // rows of width x planes interleaved samples
  ptrdiff_t fRowStep = 0;         // in samples
  uint32 fWidth = 0, fHeight = 0, fPlanes = 1;
};

struct dng_file_write_options {
  uint32 fMaxBackwardVersion = 0x01040000;
  bool fUncompressed = false;
  uint32 fTileSize = 256;  // 0: strips
  bool fBigEndian = false;
  uint32 fThreads = 0;     // 0: all cores
};

void WriteDNGFile(const dng_raw_samples& raw, const dng_write_fields& fields, const std::vector<const dng_preview*>& previews,
                  const dng_file_write_options& options, const std::function<void(const void*, size_t)>& put);
