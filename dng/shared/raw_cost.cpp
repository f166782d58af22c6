#include "dng/shared/raw_cost.h"

#include <algorithm>

#include "sdk/base/dng_parallel_for.h"
#include "sdk/negative/dng_chunk_layout.h"
#include "sdk/negative/dng_read_image.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_info.h"

RawReadCost RawReadCostOf(const dng_info& info, dng_stream& stream) {
  RawReadCost cost;
  if (info.fMainIndex < 0 || uint32(info.fMainIndex) >= info.IFDCount()) return cost;
  const dng_ifd& raw = *info.fIFD[size_t(info.fMainIndex)];
  dng_chunk_layout L;
  try {
    // The read's own checks first (each layout may list millions of chunks: one at a time).
    dng_read_image().CheckLayout(raw, stream);
    L = BuildChunkLayout(raw);
  } catch (...) {  // the read itself refuses the layout the same way
    return cost;
  }
  cost.Known = true;
  cost.Width = L.fImageWidth;
  cost.Height = L.fImageLength;
  cost.Planes = L.fSamplesPerPixel;
  cost.SampleBytes = dng_read_image::ImagePixelType(raw) == ttFloat ? 4 : 2;
  cost.Stage1 = cost.ImageBytes(L.fImageWidth, L.fImageLength, L.fSamplesPerPixel);
  // The layout caps the chunk count; a byte count past the file is refused by the read itself.
  uint64 all = 0, largest = 0;
  for (const dng_chunk& c : L.fChunks) {
    const uint64 n = std::min<uint64>(c.fByteCount, uint64(1) << 40);
    all += n;
    largest = std::max(largest, n);
  }
  const uint32 threads = DefaultDecodeThreads();
  const bool parallel = threads > 1 && L.fChunks.size() > 1 && L.fCompression != 1;
  // A chunk that does not land straight in the image (interleaved planes, an edge tile) is decoded
  // into a buffer of its own.
  const bool straight = L.fSamplesPerPixel == 1 &&
                        (L.fStrips || (L.fImageWidth % L.fChunkWidth == 0 && L.fImageLength % L.fChunkLength == 0));
  const uint64 chunkBuffer =
      straight ? 0 : uint64(L.fChunkWidth) * L.fChunkLength * L.fChunkPlanes * cost.SampleBytes;
  cost.Reading = parallel ? all + threads * chunkBuffer : largest + chunkBuffer;
  return cost;
}
