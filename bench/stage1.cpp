// Stage-1 reading speed of a tiled lossless-JPEG DNG: our reader on one thread and with tiles in
// parallel, against LibRaw's unpack of the same file, in megapixels per second.
// Usage: bench_stage1 [FILE.dng] [ROUNDS]
#include <libraw/libraw.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dng_check.h"
#include "sdk/base/dng_errors.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/base/dng_parallel_for.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_simple_image.h"
#include "sdk/negative/dng_read_image.h"
#include "sdk/tiff/dng_info.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the fastest of rounds calls of f, in seconds. main passes only 1..1000 rounds, so at
// least one call replaces the 1e30 start.
template <typename F>
double BestSeconds(int rounds, F&& f) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

std::string DefaultFile() {
  const char* env = std::getenv("TAVROLIN_TESTDATA");
  // Without TAVROLIN_TESTDATA the path is relative to the working folder.
  const std::string dir = env && *env ? env : "../shared/testdata";
  return dir + "/dng/canon-eos30d-cfa-ljpeg2-tiled-jpegpreview.dng";
}

}  // namespace

constexpr char kUsage[] =
    "usage: bench_stage1 [FILE.dng] [ROUNDS]\n"
    "  the raw image read (stage 1) of a DNG (default a sample of ../shared/testdata) on one thread\n"
    "  and on the decode threads, best of ROUNDS (default 7), beside LibRaw's unpack\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_stage1", kUsage);
  if (argc > 3) args.Fail("too many arguments");
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  const std::string path = bench::RequireDng(args, argc > 1 ? argv[1] : DefaultFile());
  const int rounds = argc > 2 ? args.Int(argv[2], 1, 1000, "ROUNDS") : 7;
  try {
    dng_host host;
    dng_file_stream stream(path.c_str(), false, 64 * 1024);
    dng_info info;
    info.Parse(host, stream);
    info.PostParse(host);
    if (!info.IsValidDNG()) args.Damaged(path, "not a DNG");
    // fMainIndex selects the main image's IFD. Its size and tile offsets are the ones read and
    // reported.
    const dng_ifd& raw = *info.fIFD[size_t(info.fMainIndex)];
    // For example, 3522 x 2348 gives 8.27 MP. The product is taken in double, so large sizes do
    // not overflow 32 bits.
    const double mp = double(raw.fImageWidth) * raw.fImageLength / 1e6;
    std::printf("file: %s\n%u x %u (%.2f MP), compression %u, %zu chunks\n", path.c_str(), raw.fImageWidth,
                raw.fImageLength, mp, raw.fCompression, raw.fTileOffset.size());

    // Each round makes a new reader and image, so the image's allocation falls inside the timed
    // part.
    auto ours = [&](uint32 threads) {
      return BestSeconds(rounds, [&] {
        dng_read_image reader;
        reader.SetThreadCount(threads);
        dng_simple_image img(raw.Bounds(), raw.fSamplesPerPixel, dng_read_image::ImagePixelType(raw),
                             host.Allocator());
        reader.Read(host, raw, stream, img);
      });
    };
    const double one = ours(1);
    const uint32 many = DefaultDecodeThreads();
    const double par = ours(many);

    // Only the unpack is timed; opening (parsing) is outside the clock.
    double unpack = 1e30;
    // Each round uses a fresh LibRaw. open_file runs before t0, so only unpack is timed.
    for (int i = 0; i < rounds; ++i) {
      LibRaw r;
      // These integer throws land in catch (...), which reports that LibRaw failed.
      if (r.open_file(path.c_str()) != LIBRAW_SUCCESS) throw 1;
      const auto t0 = Clock::now();
      if (r.unpack() != LIBRAW_SUCCESS) throw 2;
      unpack = std::min(unpack, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    std::printf("ours, 1 thread:    %8.1f MP/s  (%.1f ms)\n", mp / one, one * 1e3);
    std::printf("ours, %u threads:   %8.1f MP/s  (%.1f ms)\n", many, mp / par, par * 1e3);
    std::printf("LibRaw unpack:     %8.1f MP/s  (%.1f ms)\n", mp / unpack, unpack * 1e3);
    // Ratios above 1 mean our read is faster. For example, an unpack of 40 ms against a parallel
    // read of 20 ms prints 2.00x.
    std::printf("parallel / LibRaw: %8.2fx   one thread / LibRaw: %.2fx\n", unpack / par, unpack / one);
  } catch (const dng_exception& e) {
    args.Damaged(path, "not read (error " + std::to_string(int(e.ErrorCode())) + ")");
  } catch (...) {
    args.Damaged(path, "LibRaw failed on it");
  }
  return 0;
}
