#include "app/cache_png.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "platform/core/worker_thread.h"
#include "platform/core/zeroed_block.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned kWaitMs = 60000;
constexpr int kMaxBands = 64;
// Inflated rows held at a time by a decoding band.
constexpr size_t kChunkBytes = size_t{64} << 10;

int BandCount(int height) {
  const int cores = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  return std::clamp(height / 64, 1, cores);
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 24));
  v.push_back(static_cast<uint8_t>(x >> 16));
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Hands one chunk to write; crc covers type and data.
bool PutChunk(const CachePngWriter& write, const char* type, const uint8_t* data, size_t size, uint32_t crc) {
  uint8_t head[8] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                     static_cast<uint8_t>(size)};
  std::memcpy(head + 4, type, 4);
  const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                           static_cast<uint8_t>(crc)};
  return write(head, 8) && (size == 0 || write(data, size)) && write(tail, 4);
}

uint32_t ChunkCrc(const char* type, const uint8_t* data, size_t size) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size) crc = crc32(crc, data, static_cast<uInt>(size));
  return static_cast<uint32_t>(crc);
}

bool PutChunk(const CachePngWriter& write, const char* type, const std::vector<uint8_t>& data) {
  return PutChunk(write, type, data.data(), data.size(), ChunkCrc(type, data.data(), data.size()));
}

// One band: rows filtered with Sub (RGB from the bitmap's BGR) a few at a time and
// raw-deflated from a fresh state; every band but the last ends on a sync flush, the last
// finishes the stream. Its IDAT chunk's CRC is computed here, in the band's worker.
struct EncodedBand {
  tav::ZeroedArray<uint8_t> bytes;  // size is the bound; the first `size` bytes are the data
  size_t size = 0;
  uLong adler = 1;
  uint32_t crc = 0;
  size_t raw = 0;
  bool ok = false;
};

void FilterRows(const TBitmap& b, int first, int count, uint8_t* rows, size_t rowBytes) {
  const int W = b.Width();
  for (int y = first; y < first + count; ++y) {
    uint8_t* d = rows + rowBytes * static_cast<size_t>(y - first);
    const uint8_t* s = b.ScanLine(y);
    d[0] = 1;  // Sub
    uint8_t pr = 0, pg = 0, pb = 0;
    for (int x = 0; x < W; ++x) {
      const uint8_t r = s[3 * x + 2], g = s[3 * x + 1], bl = s[3 * x];
      d[1 + 3 * x] = static_cast<uint8_t>(r - pr);
      d[2 + 3 * x] = static_cast<uint8_t>(g - pg);
      d[3 + 3 * x] = static_cast<uint8_t>(bl - pb);
      pr = r;
      pg = g;
      pb = bl;
    }
  }
}

int ChunkRows(size_t rowBytes) { return static_cast<int>(std::clamp<size_t>(kChunkBytes / rowBytes, 1, 64)); }

void EncodeBand(const TBitmap& b, int first, int last, bool final, EncodedBand& out) {
  const size_t rowBytes = 1 + static_cast<size_t>(b.Width()) * 3;
  const int chunkRows = ChunkRows(rowBytes);
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(chunkRows));
  out.raw = rowBytes * static_cast<size_t>(last - first);
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  try {
    // The bound of one deflate call, plus the few bytes of the closing flush.
    out.bytes.Reset(deflateBound(&z, static_cast<uLong>(out.raw)) + 16);
  } catch (const std::bad_alloc&) {
    deflateEnd(&z);
    return;
  }
  z.next_out = out.bytes.data();
  z.avail_out = static_cast<uInt>(out.bytes.size());
  uLong adler = adler32(0, nullptr, 0);
  int rc = Z_OK;
  bool ok = true;
  for (int y = first; ok && y < last;) {
    const int count = std::min(chunkRows, last - y);
    const size_t bytes = rowBytes * static_cast<size_t>(count);
    FilterRows(b, y, count, rows.data(), rowBytes);
    adler = adler32(adler, rows.data(), static_cast<uInt>(bytes));
    z.next_in = rows.data();
    z.avail_in = static_cast<uInt>(bytes);
    y += count;
    rc = deflate(&z, y < last ? Z_NO_FLUSH : (final ? Z_FINISH : Z_SYNC_FLUSH));
    ok = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END);
  }
  out.ok = ok && (final ? rc == Z_STREAM_END : rc == Z_OK);
  out.size = z.total_out;
  out.adler = adler;
  deflateEnd(&z);
  if (out.ok) out.crc = ChunkCrc("IDAT", out.bytes.data(), out.size);
}

// Un-filters rows of a band (filter None or Sub, RGB) into the bitmap's BGR rows, through
// scratch and transform when one is given. False on another filter type.
bool UnfilterRows(const uint8_t* rows, size_t rowBytes, int count, TBitmap& out, int firstRow,
                  const CacheRowTransform& transform, uint8_t* scratch) {
  const int W = out.Width();
  for (int i = 0; i < count; ++i) {
    const uint8_t* s = rows + rowBytes * static_cast<size_t>(i);
    uint8_t* d = transform ? scratch : out.ScanLine(firstRow + i);
    if (s[0] == 1) {
      uint8_t r = 0, g = 0, b = 0;
      for (int x = 0; x < W; ++x) {
        r = static_cast<uint8_t>(r + s[1 + 3 * x]);
        g = static_cast<uint8_t>(g + s[2 + 3 * x]);
        b = static_cast<uint8_t>(b + s[3 + 3 * x]);
        d[3 * x] = b;
        d[3 * x + 1] = g;
        d[3 * x + 2] = r;
      }
    } else if (s[0] == 0) {
      for (int x = 0; x < W; ++x) {
        d[3 * x] = s[3 + 3 * x];
        d[3 * x + 1] = s[2 + 3 * x];
        d[3 * x + 2] = s[1 + 3 * x];
      }
    } else {
      return false;  // only None and Sub keep the bands independent
    }
    // While the row is still in the cache.
    if (transform) transform(scratch, out.ScanLine(firstRow + i), W);
  }
  return true;
}

// Inflates one band's raw deflate data into rows [first, last) of out. The data must give
// exactly those rows and nothing more; the final band must end the stream.
bool InflateBand(const uint8_t* data, uint32_t size, bool finalBand, TBitmap& out, int first, int last, int chunkRows,
                 const CacheRowTransform& transform) {
  const size_t rowBytes = 1 + static_cast<size_t>(out.Width()) * 3;
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(chunkRows));
  std::vector<uint8_t> scratch(transform ? rowBytes : 0);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = size;
  bool ok = true;
  int rc = Z_OK;
  for (int y = first; ok && y < last;) {
    const int count = std::min(chunkRows, last - y);
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rowBytes * static_cast<size_t>(count));
    rc = inflate(&z, Z_SYNC_FLUSH);
    const bool ended = rc == Z_STREAM_END;
    ok = z.avail_out == 0 && (rc == Z_OK || rc == Z_BUF_ERROR || (ended && y + count == last));
    if (ok) ok = UnfilterRows(rows.data(), rowBytes, count, out, y, transform, scratch.data());
    y += count;
  }
  inflateEnd(&z);
  return ok && (finalBand ? rc == Z_STREAM_END : rc != Z_STREAM_END) && z.avail_in == 0;
}

}  // namespace

bool EncodeCachePng(const TBitmap& bitmap, const CachePngWriter& write) {
  const int W = bitmap.Width(), H = bitmap.Height();
  if (W <= 0 || H <= 0) return false;
  const int n = BandCount(H);
  std::vector<EncodedBand> bands(n);
  std::atomic<bool> failed{false};
  try {
    RunBands(n, kWaitMs, [&](int k) {
      const TBand band = SplitBand(H, n, k);
      EncodeBand(bitmap, band.first, band.last, k == n - 1, bands[k]);
      if (!bands[k].ok) failed = true;
    });
  } catch (...) {
    return false;
  }
  if (failed) return false;

  if (!write(kSignature, 8)) return false;
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(W));
  Put32(ihdr, static_cast<uint32_t>(H));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  if (!PutChunk(write, "IHDR", ihdr)) return false;
  // The band list: count, then rows and compressed length of each band.
  std::vector<uint8_t> list;
  Put32(list, static_cast<uint32_t>(n));
  for (int k = 0; k < n; ++k) {
    const TBand band = SplitBand(H, n, k);
    Put32(list, static_cast<uint32_t>(band.last - band.first));
    Put32(list, static_cast<uint32_t>(bands[k].size));
  }
  if (!PutChunk(write, "tvBn", list)) return false;
  // The zlib header opens the first IDAT, the checksum of the whole stream closes the last.
  uLong adler = adler32(0, nullptr, 0);
  for (int k = 0; k < n; ++k) adler = adler32_combine(adler, bands[k].adler, static_cast<z_off_t>(bands[k].raw));
  if (!PutChunk(write, "IDAT", {0x78, 0x01})) return false;
  for (int k = 0; k < n; ++k)
    if (!PutChunk(write, "IDAT", bands[k].bytes.data(), bands[k].size, bands[k].crc)) return false;
  std::vector<uint8_t> trailer;
  Put32(trailer, static_cast<uint32_t>(adler));
  return PutChunk(write, "IDAT", trailer) && PutChunk(write, "IEND", {});
}

bool EncodeCachePng(const TBitmap& bitmap, std::vector<uint8_t>& png) {
  png.clear();
  const bool ok = EncodeCachePng(bitmap, [&png](const uint8_t* data, size_t size) {
    png.insert(png.end(), data, data + size);
    return true;
  });
  if (!ok) png.clear();
  return ok;
}

bool CachePngMarked(const uint8_t* data, size_t size, bool partial) {
  // The bytes EncodeCachePng writes first; '?' where they vary (sizes and CRCs).
  static const char kMark[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR????????\x08\x02\0\0\0????????tvBn";
  static_assert(sizeof kMark - 1 == kCachePngMarkBytes);
  if (size < kCachePngMarkBytes && !partial) return false;
  for (size_t i = 0; i < std::min(size, kCachePngMarkBytes); ++i)
    if (kMark[i] != '?' && static_cast<uint8_t>(kMark[i]) != data[i]) return false;
  return true;
}

bool DecodeCachePng(const uint8_t* data, size_t size, TBitmap& bitmap, int maxSide, const CacheRowTransform& transform) {
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  struct Chunk {
    const uint8_t* type;
    const uint8_t* body;
    uint32_t length;
  };
  std::vector<Chunk> chunks;
  for (size_t pos = 8; pos < size;) {
    if (size - pos < 12) return false;
    const uint32_t len = Get32(data + pos);
    if (len > size - pos - 12) return false;
    chunks.push_back({data + pos + 4, data + pos + 8, len});
    pos += 12 + static_cast<size_t>(len);
  }
  // IHDR, tvBn, IDAT (header), one IDAT per band, IDAT (checksum), IEND: nothing else.
  auto is = [](const Chunk& c, const char* t) { return std::memcmp(c.type, t, 4) == 0; };
  if (chunks.size() < 6 || !is(chunks[0], "IHDR") || !is(chunks[1], "tvBn") || chunks[0].length != 13) return false;
  const uint8_t* h = chunks[0].body;
  const uint32_t W = Get32(h), H = Get32(h + 4);
  if (W == 0 || H == 0 || W > static_cast<uint32_t>(maxSide) || H > static_cast<uint32_t>(maxSide)) return false;
  if (h[8] != 8 || h[9] != 2 || h[10] != 0 || h[11] != 0 || h[12] != 0) return false;
  const Chunk& list = chunks[1];
  if (list.length < 4) return false;
  const uint32_t n = Get32(list.body);
  if (n == 0 || n > kMaxBands || list.length != 4 + 8 * n || chunks.size() != 5 + n) return false;
  for (size_t i = 2; i < chunks.size() - 1; ++i)
    if (!is(chunks[i], "IDAT")) return false;
  if (!is(chunks.back(), "IEND") || chunks[2].length != 2 || chunks[chunks.size() - 2].length != 4) return false;
  std::vector<int> firstRow(n + 1, 0);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t rows = Get32(list.body + 4 + 8 * k);
    if (rows == 0 || rows > H || Get32(list.body + 8 + 8 * k) != chunks[3 + k].length) return false;
    firstRow[k + 1] = firstRow[k] + static_cast<int>(rows);
    if (firstRow[k + 1] > static_cast<int>(H)) return false;
  }
  if (firstRow[n] != static_cast<int>(H)) return false;
  // Every chunk's CRC, in the bands' workers for the band chunks.
  auto crcOk = [](const Chunk& c) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, c.type, static_cast<uInt>(c.length + 4)));
    return crc == Get32(c.body + c.length);
  };
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, chunks.size() - 2, chunks.size() - 1})
    if (!crcOk(chunks[i])) return false;
  if (chunks[2].body[0] != 0x78 || ((chunks[2].body[0] << 8) | chunks[2].body[1]) % 31 != 0) return false;

  TBitmap out(static_cast<int>(W), static_cast<int>(H));
  const size_t rowBytes = 1 + static_cast<size_t>(W) * 3;
  // Rows are inflated a few at a time into a small buffer and un-filtered straight into the
  // bitmap: no band-sized buffer to allocate, fill and fault in.
  const int chunkRows = ChunkRows(rowBytes);
  std::atomic<bool> bad{false};
  try {
    RunBands(static_cast<int>(n), kWaitMs, [&](int k) {
      const Chunk& c = chunks[3 + k];
      if (!crcOk(c) || !InflateBand(c.body, c.length, k == static_cast<int>(n) - 1, out, firstRow[k],
                                    firstRow[k + 1], chunkRows, transform))
        bad = true;
    });
  } catch (...) {
    return false;
  }
  if (bad) return false;
  bitmap = std::move(out);
  return true;
}
