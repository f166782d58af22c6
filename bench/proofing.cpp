// Converting a 24 MP bitmap from sRGB to a wide-gamut monitor profile with each intent, and
// building the four transforms, in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_args.h"
#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"
#include "platform/core/tbitmap.h"

namespace {

// A set, non-empty TAVROLIN_TESTDATA wins; otherwise the path is relative to the current
// directory, so the driver must run from a folder where ../shared/testdata exists.
std::string ProfilePath() {
  const char* dir = std::getenv("TAVROLIN_TESTDATA");
  return std::string(dir && *dir ? dir : "../shared/testdata") + "/icc/adobergb1998-colord.icc";
}

const TBitmap& Source() {
  // The function-local static is built once, on first use, and shared by every benchmark and
  // intent. Its pixels are random with seed 1, so runs are repeatable.
  static TBitmap bitmap = [] {
    TBitmap b(6000, 4000);
    std::mt19937 rng(1);
    for (int y = 0; y < b.Height(); ++y) {
      uint8_t* row = b.ScanLine(y);
      // Each row is filled with 3 bytes per pixel (6000 × 3 = 18000 bytes).
      for (int x = 0; x < 3 * b.Width(); ++x) row[x] = static_cast<uint8_t>(rng());
    }
    return b;
  }();
  return bitmap;
}

void BM_Convert24MP(benchmark::State& state) {
  ICCProfile profile;
  profile.LoadFromFile(ProfilePath());
  Proofing proofing;
  proofing.CreateSingleColorTransform(&profile);
  // The argument from the BENCHMARK registration (0..3) is the intent; each intent builds its own
  // transform before timing starts.
  const auto type = static_cast<uint32_t>(state.range(0));
  if (!proofing.GetColorTransformHandle(type, true)) {
    state.SkipWithError(("no transform to " + ProfilePath()).c_str());
    return;
  }
  const TBitmap& source = Source();
  TBitmap out(source.Width(), source.Height());
  for (auto _ : state) {
    proofing.Go(type, true, &out, &source);
    // DoNotOptimize on the output keeps the conversion from being optimized away as unused.
    benchmark::DoNotOptimize(out.Bits());
  }
  const double mp = source.Width() * double(source.Height()) / 1e6;
  // As a rate, the counter is divided by elapsed time: 24.0 MP × 10 iterations in 2 s reports 120
  // MP/s.
  state.counters["MP/s"] = benchmark::Counter(mp * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert24MP)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("intent")->Unit(benchmark::kMillisecond)->UseRealTime();

// The four transforms a new destination costs.
void BM_BuildTransforms(benchmark::State& state) {
  ICCProfile a, b;
  a.LoadFromFile(ProfilePath());
  b.LoadFromFile(ProfilePath());
  Proofing proofing;
  // Two profiles are loaded separately and used in turn, so consecutive calls never pass the same
  // profile object.
  bool flip = false;
  for (auto _ : state) {
    proofing.CreateSingleColorTransform(flip ? &a : &b);
    flip = !flip;
  }
}
BENCHMARK(BM_BuildTransforms)->Unit(benchmark::kMillisecond);

constexpr char kUsage[] =
    "usage: bench_proofing [--benchmark_...]\n"
    "  sRGB to the Adobe RGB monitor profile of ../shared/testdata/icc on a 24 MP bitmap with each\n"
    "  intent, and building the four transforms (Google Benchmark; its --benchmark_ options, such\n"
    "  as --benchmark_filter=REGEX, are passed on)\n";

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_proofing", kUsage);
  // 12 is the length of "--benchmark_". Any other argument stops the driver before Google
  // Benchmark parses the command line.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_", 12) != 0) args.Fail(std::string("unknown argument ") + argv[i]);
  benchmark::Initialize(&argc, argv);
  // Flags that have the prefix but that Google Benchmark does not know end the run with status 2.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
