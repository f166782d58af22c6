// Lossless JPEG decode and encode speed on the tiles of real DNGs: one thread, and tiles spread
// over threads; LibRaw's unpack of the same file for comparison.
// Usage: bench_ljpeg [FILE.dng ...] [--threads N] [--repeat N]
#include <libraw/libraw.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/dng_check.h"
#include "sdk/base/dng_errors.h"
#include "sdk/codecs/dng_lossless_jpeg_decoder.h"
#include "sdk/codecs/dng_lossless_jpeg_encoder.h"
#include "tests/sdk/tiff_tile_walk.h"

namespace {

// Seconds on the steady clock; only differences between two calls mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs job(i) for i in 0..count-1 on `threads` threads; returns the wall time.
template <typename F>
double Spread(size_t count, unsigned threads, F&& job) {
  // The shared atomic counter hands out job indices, so threads take jobs until the count is
  // passed. Threads beyond the number of jobs find none and end. The returned time includes
  // starting and joining the threads.
  std::atomic<size_t> next{0};
  const double t0 = Now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    });
  for (auto& th : pool) th.join();
  return Now() - t0;
}

// data points into the file buffer read in Bench, which must outlive the tiles. pixels receives
// the decode and encoded the re-encode.
struct tile {
  const uint8_t* data;
  size_t size;
  uint32_t width, height, comps, precision;
  std::vector<uint16_t> pixels;
  std::vector<uint8_t> encoded;
};

// False when the file has no lossless JPEG raw tiles to time.
bool Bench(const std::string& path, unsigned threads, int repeat) {
  const auto file = tifftest::ReadFile(path);
  tifftest::raw_tiles t;
  // Only files whose raw tiles use TIFF compression 7 (JPEG) are timed.
  if (!tifftest::tiff_walk(file).Find(t) || t.compression != 7 || t.offsets.empty()) {
    std::fprintf(stderr, "bench_ljpeg: %s: no lossless JPEG raw tiles\n", path.c_str());
    return false;
  }
  std::vector<tile> tiles;
  double mp = 0;
  for (size_t k = 0; k < t.offsets.size(); ++k) {
    // This refuses a missing byte count or a tile that runs past the end of the file before any
    // decoder reads it.
    if (k >= t.counts.size() || t.offsets[k] + t.counts[k] > file.size()) {
      std::fprintf(stderr, "bench_ljpeg: %s: a tile past the end of the file\n", path.c_str());
      return false;
    }
    dng_lossless_jpeg_decoder d(file.data() + t.offsets[k], t.counts[k]);
    // The header is read once here to size the buffers. Each timed decode makes a new decoder and
    // reads it again.
    d.ReadHeader();
    tiles.push_back({file.data() + t.offsets[k], t.counts[k], d.Width(), d.Height(), d.Components(), d.Precision(), {}, {}});
    tiles.back().pixels.resize((size_t)d.RowSamples() * d.Height());
    // mp sums RowSamples times height over the tiles; every MP/s figure below divides it by a
    // time.
    mp += (double)d.RowSamples() * d.Height() / 1e6;
  }
  auto decode = [&](size_t i) {
    tile& x = tiles[i];
    dng_lossless_jpeg_decoder d(x.data, x.size);
    d.Decode(x.pixels.data(), (ptrdiff_t)x.width * x.comps);
  };
  auto encode = [&](size_t i) {
    tile& x = tiles[i];
    x.encoded.clear();
    dng_lossless_jpeg_encoder(x.width, x.height, x.comps, x.precision).Encode(x.pixels.data(), (ptrdiff_t)x.width * x.comps, x.encoded);
  };
  // Each job is timed `repeat` times and the shortest wall time is kept.
  auto best = [&](unsigned n, auto& job) {
    double b = 1e9;
    for (int r = 0; r < repeat; ++r) b = std::min(b, Spread(tiles.size(), n, job));
    return b;
  };
  // Decoding goes first because the encode works from the pixels the decode left in each tile.
  const double dec1 = best(1, decode), decN = best(threads, decode);
  const double enc1 = best(1, encode), encN = best(threads, encode);
  // encodedBytes comes from the last encode run, for comparison with the file's own tile sizes.
  size_t encodedBytes = 0, sourceBytes = 0;
  for (auto& x : tiles) {
    encodedBytes += x.encoded.size();
    sourceBytes += x.size;
  }

  // A new LibRaw object is made for each repeat and only unpack is timed. If opening or unpacking
  // fails the loop stops, and while libraw is still 1e9 the LibRaw lines are not printed.
  double libraw = 1e9;
  for (int r = 0; r < repeat; ++r) {
    auto lr = std::make_unique<LibRaw>();
    if (lr->open_file(path.c_str()) != LIBRAW_SUCCESS) break;
    const double t0 = Now();
    if (lr->unpack() != LIBRAW_SUCCESS) break;
    libraw = std::min(libraw, Now() - t0);
  }

  // Only the part after the last '/' is printed, or the whole path when it has none.
  const char* name = std::strrchr(path.c_str(), '/');
  std::printf("%s: %zu tiles %ux%u, %u comp, %u bits, %.1f MP\n", name ? name + 1 : path.c_str(), tiles.size(),
              t.tileWidth, t.tileHeight, tiles[0].comps, tiles[0].precision, mp);
  std::printf("  decode  1 thread : %8.1f MP/s\n", mp / dec1);
  std::printf("  decode %2u threads: %8.1f MP/s\n", threads, mp / decN);
  std::printf("  encode  1 thread : %8.1f MP/s\n", mp / enc1);
  std::printf("  encode %2u threads: %8.1f MP/s  (%zu bytes; the file's tiles: %zu bytes)\n", threads, mp / encN,
              encodedBytes, sourceBytes);
  if (libraw < 1e9) {
    std::printf("  LibRaw unpack    : %8.1f MP/s\n", mp / libraw);
    // Each figure is LibRaw's time divided by ours, so a value above 1 means our decode was
    // faster.
    std::printf("  ours, %u threads, vs LibRaw: %.1fx; one thread: %.1fx\n", threads, libraw / decN, libraw / dec1);
  }
  return true;
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_ljpeg [FILE.dng ...] [--threads N] [--repeat N]\n"
    "  lossless JPEG decode and encode speed on the raw tiles of the DNGs (default: two samples of\n"
    "  ../shared/testdata), on one thread and on N (default 8), best of --repeat (default 5), beside\n"
    "  LibRaw's unpack of the same file\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_ljpeg", kUsage);
  unsigned threads = 8;
  int repeat = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // Value moves i onto the option's value, so the loop goes on after it.
    if (!std::strcmp(argv[i], "--threads")) threads = unsigned(args.Int(args.Value(argc, argv, i), 1, 256, "--threads"));
    else if (!std::strcmp(argv[i], "--repeat")) repeat = args.Int(args.Value(argc, argv, i), 1, 1000, "--repeat");
    else {
      args.NoOption(argv[i]);
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    // Default: the samples beside the repository (build/bin/../../../shared/testdata).
    const char* env = std::getenv("TAVROLIN_TESTDATA");
    std::string dir;
    if (env) {
      dir = env;
    } else {
      char exe[4096] = {};
      // The buffer is zeroed and readlink may fill at most one byte less than its size, so the
      // text always ends in a zero.
      if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) dir = std::string(exe);
      dir = dir.substr(0, dir.rfind('/')) + "/../../../shared/testdata";
    }
    files = {dir + "/dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng", dir + "/dng/nikon-d850-cfa-linearizationtable-ljpeg12.dng"};
  }
  // Every file is checked before any timing starts, so a bad later file ends the driver before
  // time is spent on earlier ones.
  for (const auto& f : files) bench::RequireDng(args, f);
  bool all = true;
  for (const auto& f : files) {
    try {
      // Bench is called before && all, so the remaining files are still timed after one has
      // failed.
      all = Bench(f, threads, repeat) && all;
    } catch (const dng_exception& e) {
      std::fprintf(stderr, "bench_ljpeg: %s: error %d\n", f.c_str(), int(e.ErrorCode()));
      all = false;
    }
  }
  // Any file without usable tiles, or one that threw, gives status 2.
  return all ? 0 : 2;
}
