#include "app/cache_png.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "platform/core/worker_thread.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned kWaitMs = 60000;
constexpr int kMaxBands = 64;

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

// Appends a chunk; the CRC covers type and data.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  Put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// One band: rows filtered with Sub (RGB from the bitmap's BGR) and raw-deflated from a fresh
// state; every band but the last ends on a sync flush, the last finishes the stream.
struct EncodedBand {
  std::vector<uint8_t> bytes;
  uLong adler = 1;
  size_t raw = 0;
  bool ok = false;
};

void EncodeBand(const TBitmap& b, int first, int last, bool final, EncodedBand& out) {
  const int W = b.Width();
  const size_t rowBytes = 1 + static_cast<size_t>(W) * 3;
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(last - first));
  for (int y = first; y < last; ++y) {
    uint8_t* d = rows.data() + rowBytes * static_cast<size_t>(y - first);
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
  out.raw = rows.size();
  out.adler = adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()));
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  out.bytes.resize(deflateBound(&z, static_cast<uLong>(rows.size())) + 16);
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = out.bytes.data();
  z.avail_out = static_cast<uInt>(out.bytes.size());
  const int rc = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
  out.ok = final ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  out.bytes.resize(z.total_out);
  deflateEnd(&z);
}

}  // namespace

bool EncodeCachePng(const TBitmap& bitmap, std::vector<uint8_t>& png) {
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

  png.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(W));
  Put32(ihdr, static_cast<uint32_t>(H));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PutChunk(png, "IHDR", ihdr.data(), ihdr.size());
  // The band list: count, then rows and compressed length of each band.
  std::vector<uint8_t> list;
  Put32(list, static_cast<uint32_t>(n));
  for (int k = 0; k < n; ++k) {
    const TBand band = SplitBand(H, n, k);
    Put32(list, static_cast<uint32_t>(band.last - band.first));
    Put32(list, static_cast<uint32_t>(bands[k].bytes.size()));
  }
  PutChunk(png, "tvBn", list.data(), list.size());
  // The zlib header opens the first IDAT, the checksum of the whole stream closes the last.
  uLong adler = adler32(0, nullptr, 0);
  for (int k = 0; k < n; ++k) adler = adler32_combine(adler, bands[k].adler, static_cast<z_off_t>(bands[k].raw));
  const uint8_t header[2] = {0x78, 0x01};
  PutChunk(png, "IDAT", header, 2);
  for (int k = 0; k < n; ++k) PutChunk(png, "IDAT", bands[k].bytes.data(), bands[k].bytes.size());
  std::vector<uint8_t> trailer;
  Put32(trailer, static_cast<uint32_t>(adler));
  PutChunk(png, "IDAT", trailer.data(), trailer.size());
  PutChunk(png, "IEND", nullptr, 0);
  return true;
}

bool DecodeCachePng(const uint8_t* data, size_t size, TBitmap& bitmap, int maxSide) {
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
  std::atomic<bool> bad{false};
  try {
    RunBands(static_cast<int>(n), kWaitMs, [&](int k) {
      const Chunk& c = chunks[3 + k];
      if (!crcOk(c)) {
        bad = true;
        return;
      }
      const int first = firstRow[k], last = firstRow[k + 1];
      std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(last - first));
      z_stream z{};
      if (inflateInit2(&z, -15) != Z_OK) {
        bad = true;
        return;
      }
      z.next_in = const_cast<Bytef*>(c.body);
      z.avail_in = c.length;
      z.next_out = rows.data();
      z.avail_out = static_cast<uInt>(rows.size());
      const int rc = inflate(&z, Z_SYNC_FLUSH);
      const bool finalBand = k == static_cast<int>(n) - 1;
      const bool full = z.avail_out == 0 && (finalBand ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR));
      inflateEnd(&z);
      if (!full) {
        bad = true;
        return;
      }
      for (int y = first; y < last; ++y) {
        const uint8_t* s = rows.data() + rowBytes * static_cast<size_t>(y - first);
        uint8_t* d = out.ScanLine(y);
        if (s[0] > 1) {  // only None and Sub keep the bands independent
          bad = true;
          return;
        }
        uint8_t r = 0, g = 0, b = 0;
        for (uint32_t x = 0; x < W; ++x) {
          if (s[0] == 1) {
            r = static_cast<uint8_t>(r + s[1 + 3 * x]);
            g = static_cast<uint8_t>(g + s[2 + 3 * x]);
            b = static_cast<uint8_t>(b + s[3 + 3 * x]);
          } else {
            r = s[1 + 3 * x];
            g = s[2 + 3 * x];
            b = s[3 + 3 * x];
          }
          d[3 * x] = b;
          d[3 * x + 1] = g;
          d[3 * x + 2] = r;
        }
      }
    });
  } catch (...) {
    return false;
  }
  if (bad) return false;
  bitmap = std::move(out);
  return true;
}
