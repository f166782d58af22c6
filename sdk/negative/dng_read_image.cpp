/*
 * Reads the strips or tiles of one directory from the stream and decodes them into an image the
 * caller has already allocated. Before decoding, it checks that every chunk lies inside the stream
 * and holds enough bytes for its pixels. A chunk_reader decodes one chunk at a time: straight into
 * the image when the layouts agree, otherwise into a temporary buffer that Scatter copies plane by
 * plane. Read works serially with one reused buffer, or reads every chunk into one block first
 * (the stream serves one thread) and then decodes them with ParallelFor. For compression 34892 it
 * also leaves an MD5 of the per-chunk MD5s and the JPEG tables in fCompressedDigest.
 */
#include "sdk/negative/dng_read_image.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/core/zeroed_block.h"

#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_md5_printer.h"
#include "sdk/base/dng_parallel_for.h"
#include "sdk/base/dng_safe_arith.h"
#include "sdk/base/dng_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_chunk_decoder.h"
#include "sdk/negative/dng_chunk_layout.h"
#include "sdk/tiff/dng_ifd.h"

namespace {

void CheckChunks(const dng_chunk_layout& L, dng_stream& stream) {
  const uint64 length = stream.Length();
  uint64 total = 0;
  for (const dng_chunk& c : L.fChunks) {
    // The end test is written as fByteCount > length - fOffset, and only after fOffset <= length
    // holds, so offset plus count is never summed and cannot wrap; with length 1000 and offset
    // 900, a count of 200 fails because 200 > 100.
    if (c.fByteCount == 0 || c.fOffset > length || c.fByteCount > length - c.fOffset)
      ThrowBadFormat("chunk outside the file");
    // Fewer bytes than the codec needs for the chunk's pixels: the file lies about its size.
    if (c.fByteCount < MinimumChunkBytes(L, c)) ThrowBadFormat("too little data for the chunk");
    total += c.fByteCount;
  }
  // Chunks may share bytes, but not the whole file many times over.
  if (total > 2 * length + (1u << 20)) ThrowBadFormat("chunks overlap");
}

// Decode is const and keeps no per-call state in the struct, which is what lets the parallel path
// share one reader among all workers.
struct chunk_reader {
  const dng_chunk_layout& L;
  dng_image& image;
  std::vector<uint8> tables;
  bool bigEndian;

  void Decode(const dng_chunk& c, const uint8* data, size_t size) const {
    dng_chunk_source src;
    src.fData = data;
    src.fSize = size;
    // Without tables the decoder gets a null pointer and a size of 0.
    src.fJPEGTables = tables.empty() ? nullptr : tables.data();
    src.fJPEGTablesSize = tables.size();
    src.fBigEndian = bigEndian;

    dng_dirty_tile_buffer tile(image, c.fArea);
    // Direct decoding needs a single-plane chunk with the full chunk width, every stored row
    // inside its area, and image pixels that are adjacent in memory. The image's own row step is
    // then the decoder's stride. Cropped edge chunks and multi-plane chunks take the copy path
    // below.
    const bool direct = L.fChunkPlanes == 1 && c.fArea.W() == L.fChunkWidth && L.StoredRows(c) == c.fArea.H() &&
                        tile.fColStep == 1;
    if (direct) {
      DecodeChunk(L, c, src, tile.DirtyPixel(c.fArea.t, c.fArea.l, c.fPlane), tile.fRowStep);
      return;
    }
    // The temporary holds every stored row at a stride of rowSamples, even rows beyond the area's
    // height, because the decoder writes the whole chunk; Scatter copies only the area's rows.
    const uint32 rowSamples = L.RowSamples();
    const size_t count = SafeSizetMult(L.StoredRows(c), rowSamples);
    // Float layouts decode to real32 and all others to uint16, the same split ImagePixelType
    // makes, which Read has already checked against the image.
    if (L.fIsFloat) {
      std::vector<real32> tmp(count);
      DecodeChunk(L, c, src, tmp.data(), rowSamples);
      Scatter(tile, c, tmp.data());
    } else {
      std::vector<uint16> tmp(count);
      DecodeChunk(L, c, src, tmp.data(), rowSamples);
      Scatter(tile, c, tmp.data());
    }
  }

  // Copies the used part of the decoded chunk into the image, one plane at a time.
  template <typename T>
  void Scatter(dng_pixel_buffer& tile, const dng_chunk& c, const T* rows) const {
    // Within a decoded row the planes are interleaved, so sample x of plane p in row r sits at
    // rows[r * rowSamples + x * planes + p]. Writing with the tile's fColStep lets the image
    // interleave differently from the chunk.
    const uint32 rowSamples = L.RowSamples(), planes = L.fChunkPlanes, w = c.fArea.W();
    for (uint32 p = 0; p < planes; ++p)
      for (uint32 r = 0; r < c.fArea.H(); ++r) {
        const T* s = rows + size_t(r) * rowSamples + p;
        T* d = static_cast<T*>(tile.DirtyPixel(c.fArea.t + int32(r), c.fArea.l, c.fPlane + p));
        const int64 step = tile.fColStep;
        for (uint32 x = 0; x < w; ++x) d[x * step] = s[size_t(x) * planes];
      }
  }
};

}  // namespace

dng_read_image::dng_read_image() : fThreadCount(DefaultDecodeThreads()) {}

// A TIFF SampleFormat of 3 means floating point. Only the first sample's format is looked at, and
// any other value gives 16-bit integers.
uint32 dng_read_image::ImagePixelType(const dng_ifd& ifd) { return ifd.fSampleFormat[0] == 3 ? ttFloat : ttShort; }

void dng_read_image::CheckLayout(const dng_ifd& ifd, dng_stream& stream) const {
  CheckChunks(BuildChunkLayout(ifd), stream);
}

void dng_read_image::Read(dng_host& host, const dng_ifd& ifd, dng_stream& stream, dng_image& image) {
  const dng_chunk_layout L = BuildChunkLayout(ifd);
  CheckChunks(L, stream);
  // Chunks are placed by their areas in directory coordinates, so the image must match the
  // layout's bounds, planes and pixel type before any chunk is written.
  if (image.Bounds() != dng_rect(L.fImageLength, L.fImageWidth) || image.Planes() != L.fSamplesPerPixel ||
      image.PixelType() != ImagePixelType(ifd))
    ThrowProgramError("stage image does not match the directory");

  chunk_reader reader{L, image, {}, stream.BigEndian()};
  // The same wrap-free bounds test as in CheckChunks, applied to the JPEGTables block.
  if (L.fCompression == 34892 && ifd.fJPEGTablesCount) {
    if (ifd.fJPEGTablesOffset > stream.Length() || ifd.fJPEGTablesCount > stream.Length() - ifd.fJPEGTablesOffset)
      ThrowBadFormat("JPEGTables outside the file");
    reader.tables.resize(ifd.fJPEGTablesCount);
    stream.SetReadPosition(ifd.fJPEGTablesOffset);
    stream.Get(reader.tables.data(), reader.tables.size());
  }

  const uint32 count = uint32(L.fChunks.size());
  // Cleared before anything else so that a read of another compression, or one that throws, does
  // not return the digest of an earlier Read.
  fCompressedDigest.Clear();
  // Lossy data cannot be re-encoded exactly, so its digest covers the compressed bytes: one MD5
  // per chunk (then one of the tables), and the MD5 of those digests.
  std::vector<dng_fingerprint> chunkDigests(L.fCompression == 34892 ? count : 0);
  // The index is the chunk's position in fChunks, so both paths store the digests in chunk order.
  auto noteDigest = [&](uint32 i, const uint8* bytes, size_t size) {
    if (chunkDigests.empty()) return;
    dng_md5_printer p;
    p.Process(bytes, size);
    chunkDigests[i] = p.Result();
  };
  // The tables' digest is appended after all chunk digests, and the final MD5 runs over the
  // 16-byte digests in that order.
  auto finishDigest = [&] {
    if (chunkDigests.empty()) return;
    if (!reader.tables.empty()) {
      dng_md5_printer p;
      p.Process(reader.tables.data(), reader.tables.size());
      chunkDigests.push_back(p.Result());
    }
    dng_md5_printer all;
    for (const dng_fingerprint& d : chunkDigests) all.Process(d.data, 16);
    fCompressedDigest = all.Result();
  };
  // Uncompressed data (compression 1), single chunks and a thread count of 1 stay on the calling
  // thread.
  const bool parallel = fThreadCount > 1 && count > 1 && L.fCompression != 1;
  if (!parallel) {
    // From the kernel, as the block below: no heap block of megabytes outlives the read.
    tav::ZeroedArray<uint8> bytes;
    for (const dng_chunk& c : L.fChunks) {
      const size_t n = size_t(c.fByteCount);
      // The buffer only grows: a later, smaller chunk reuses the larger block and uses only its
      // first n bytes.
      if (bytes.size() < n) {
        try {
          bytes.Reset(n);
        } catch (const std::bad_alloc&) {
          ThrowMemoryFull("compressed raw data");
        }
      }
      stream.SetReadPosition(c.fOffset);
      stream.Get(bytes.data(), n);
      // The chunk's index is found from its address in fChunks, because the range loop gives no
      // counter.
      noteDigest(uint32(&c - L.fChunks.data()), bytes.data(), n);
      reader.Decode(c, bytes.data(), n);
      // Checked after each chunk, so the host can stop a long serial read between chunks.
      host.SniffForAbort();
    }
    finishDigest();
    return;
  }
  // The stream serves one thread: read every chunk first, into one block that goes back to the
  // system as a whole afterwards, then decode them side by side.
  std::vector<size_t> start(count + 1, 0);
  // start is a running sum, and chunk i occupies data[start[i], start[i+1]); byte counts of 100,
  // 50 and 70 give starts 0, 100, 150 and 220 and a block of 220 bytes.
  for (uint32 i = 0; i < count; ++i) start[i + 1] = SafeSizetAdd(start[i], size_t(L.fChunks[i].fByteCount));
  tav::ZeroedArray<uint8> data;
  try {
    data.Reset(start[count]);
  } catch (const std::bad_alloc&) {
    ThrowMemoryFull("compressed raw data");
  }
  // All stream reads and digests happen here on the calling thread; the workers below only read
  // data, which no longer changes.
  for (uint32 i = 0; i < count; ++i) {
    const dng_chunk& c = L.fChunks[i];
    stream.SetReadPosition(c.fOffset);
    stream.Get(data.data() + start[i], start[i + 1] - start[i]);
    noteDigest(i, data.data() + start[i], start[i + 1] - start[i]);
  }
  finishDigest();
  host.SniffForAbort();
  ParallelFor(count, fThreadCount,
              [&](uint32 i) { reader.Decode(L.fChunks[i], data.data() + start[i], start[i + 1] - start[i]); });
}
