#pragma once
// Test helper: DNGs whose raw directory claims far more pixels than the file holds. A small fixture
// is written, then its raw directory is rewritten in place: new image and tile sizes, a
// compression (deflate of 16-bit samples unless told), and every tile pointing at the same few
// bytes; optionally the default crop is the whole raw, so that a render is made at its size.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/base/dng_stream.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/tiff/dng_tag_codes.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/jpeg_fixture.h"

namespace tavtest {

// The zlib stream of a tile of side x side zero samples of 16 bits: deflate's best case
// (151 bytes for 256 x 256).
inline std::vector<uint8_t> ZeroTileStream(uint32_t side) {
  const std::vector<uint8_t> zeros(size_t(side) * side * 2, 0);
  uLongf n = compressBound(zeros.size());
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, zeros.data(), zeros.size(), 9);
  out.resize(n);
  return out;
}

// A lossless JPEG (one component of 16 bits) of a tile of side x side zero samples: one bit a
// sample, the least the reader takes for it.
inline std::vector<uint8_t> ZeroLosslessTile(uint32_t side) {
  const std::vector<uint16> zeros(size_t(side) * side, 0);
  std::vector<uint8_t> out;
  dng_lossless_jpeg_encoder(side, side, 1, 16).Encode(zeros.data(), side, out);
  return out;
}

// A baseline JPEG tile of side x side for a three-plane LinearRaw of 8-bit samples.
inline std::vector<uint8_t> LossyTile(uint32_t side) {
  JpegShape shape;
  shape.width = shape.height = int(side);
  return MakeJpeg(shape);
}

struct oversized_raw {
  uint32_t width, height, tileSide;
  std::vector<uint8_t> tile;  // the bytes every tile points at
  uint32_t compression = 8;   // 8 deflate, 7 lossless JPEG (both 16-bit CFA), 34892 lossy (LinearRaw)
  bool wholeCrop = false;     // the default crop is the whole raw, not the fixture's 64 x 48
};

// Writes a fixture of `model` to path with its raw image replaced by `raw`; returns the path.
inline std::string WriteOversizedDNG(const oversized_raw& raw, const std::string& model, const std::string& path) {
  dng_fixture_spec spec;
  spec.fWidth = 64;
  spec.fHeight = 48;
  spec.fBitsPerSample = 16;
  spec.fTileSize = 16;
  spec.fModel = model;
  if (raw.compression == 34892) {
    spec.fCFA = false;
    spec.fPlanes = 3;
    spec.fBitsPerSample = 8;
    spec.fCompression = 1;
    spec.fSamples.assign(size_t(spec.fWidth) * spec.fHeight * 3, 128);
  }
  WriteFixtureDNG(spec, path);
  std::vector<uint8_t> file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  dng_host host;
  dng_stream stream(file.data(), file.size());
  dng_info info;
  info.Parse(host, stream);
  info.PostParse(host);
  const dng_ifd& ifd = *info.fIFD[size_t(info.fMainIndex)];

  // The fixtures are little-endian.
  auto put = [&](uint64_t at, uint32_t v, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; ++k) file[at + k] = uint8_t(v >> (8 * k));
  };
  const uint32_t across = (raw.width + raw.tileSide - 1) / raw.tileSide;
  const uint32_t tiles = across * ((raw.height + raw.tileSide - 1) / raw.tileSide);
  const uint32_t tileAt = uint32_t(file.size());
  file.insert(file.end(), raw.tile.begin(), raw.tile.end());
  // Offsets and counts become arrays of LONG at the end of the file.
  auto appendArray = [&](const dng_tiff_entry& e, uint32_t value) {
    if (file.size() % 2) file.push_back(0);
    const uint32_t at = uint32_t(file.size());
    file.resize(file.size() + 4 * size_t(tiles));
    for (uint32_t i = 0; i < tiles; ++i) put(at + 4 * i, value, 4);
    put(e.fEntryOffset + 2, 4, 2);
    put(e.fEntryOffset + 4, tiles, 4);
    put(e.fEntryOffset + 8, at, 4);
  };
  for (const dng_tiff_entry& e : ifd.fEntries) {
    const uint32_t size = e.fType == 3 ? 2 : 4;
    switch (e.fCode) {
      case tcImageWidth: put(e.fOffset, raw.width, size); break;
      case tcImageLength: put(e.fOffset, raw.height, size); break;
      case tcTileWidth:
      case tcTileLength: put(e.fOffset, raw.tileSide, size); break;
      case tcCompression: put(e.fOffset, raw.compression, size); break;
      case tcDefaultCropSize:  // two RATIONALs
        if (raw.wholeCrop && e.fType == 5) {
          put(e.fOffset, raw.width, 4), put(e.fOffset + 4, 1, 4);
          put(e.fOffset + 8, raw.height, 4), put(e.fOffset + 12, 1, 4);
        }
        break;
      case tcTileOffsets: appendArray(e, tileAt); break;
      case tcTileByteCounts: appendArray(e, uint32_t(raw.tile.size())); break;
      default: break;
    }
  }
  // Some bulk, as the 3 MB original had, so that the shared tiles do not count as overlap (more
  // for tiles as large as a lossless JPEG's).
  file.resize(file.size() + std::max<size_t>(1u << 20, size_t(tiles) * raw.tile.size() / 2), 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

// The hostile files and one good one made the same way, each with what the readers must answer.
struct oversized_case {
  const char* name;
  oversized_raw raw;
  bool refused;
};

inline std::vector<oversized_case> OversizedCases() {
  const std::vector<uint8_t> zeros256 = ZeroTileStream(256);
  return {
      // 2^30 samples from a 3 MB file: every tile decodes, but the image is beyond any sensor.
      {"32768 x 32768 from one 151-byte tile", {32768, 32768, 256, zeros256}, true},
      // Under the sample limit, but a 4096 x 4096 tile cannot come out of 151 bytes.
      {"4096 x 4096 tiles of 151 bytes", {16384, 12288, 4096, zeros256}, true},
      // The same best-case stream at a size it can hold: an image like any other.
      {"512 x 384 from one 151-byte tile", {512, 384, 256, zeros256}, false},
  };
}

// Raws that claim far more pixels than their file holds but pass the reader's own limits (each
// codec's least bytes, 2^29 samples), with the whole raw as the default crop or the fixture's
// small one: what a render or a conversion would hold is gigabytes.
struct hostile_case {
  const char* name;
  oversized_raw raw;
};

inline std::vector<hostile_case> HostileRaws() {
  const std::vector<uint8_t> zeros = ZeroTileStream(256);
  return {
      {"deflate 20000 x 26000, whole crop", {20000, 26000, 256, zeros, 8, true}},
      {"deflate 20000 x 26000, 64 x 48 crop", {20000, 26000, 256, zeros, 8, false}},
      {"deflate 24000 x 16000, whole crop", {24000, 16000, 256, zeros, 8, true}},
      {"lossless JPEG 24000 x 16000, whole crop", {24000, 16000, 256, ZeroLosslessTile(256), 7, true}},
      {"lossy JPEG LinearRaw 13300 x 13300, whole crop", {13300, 13300, 256, LossyTile(256), 34892, true}},
  };
}

}  // namespace tavtest
