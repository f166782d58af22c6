// Resident memory of one process that converts many DNGs through libSBLM.so, as the program
// does: the library loaded from beside this driver, DoMonochrome called again and again on copies
// of the given DNGs (every interpolation in turn), each output deleted after its call. Prints the
// resident size after every tenth conversion, then the allocator's own figures and the resident
// size after malloc_trim, which tell memory held by the allocator from memory never freed.
// Usage: bench_sblm_memory [--count N] [--trim] [DNG ...]   (default: the sample DNGs, 200 calls;
//        --trim returns the allocator's free memory to the system after every call; with
//        SBLM_MAPS set, the mappings holding 512 KB or more are listed at the end)
#include <malloc.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/dng_check.h"
#include "bench/proc_status.h"
#include "bench/temp_folder.h"
#include "platform/core/library_loader.h"
#include "platform/core/utf16.h"

namespace fs = std::filesystem;

namespace {

using DoMonochromeFn = int (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// Arenas of the allocator: the main one and each thread arena, counted from malloc_info's XML.
int ArenaCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (!f) return -1;
  malloc_info(0, f);
  std::fclose(f);
  int n = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++n;
  std::free(text);
  return n;
}

// Set by Ctrl+C or a kill: the loop ends after the conversion in hand, and the folder still goes.
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

constexpr char kUsage[] =
    "usage: bench_sblm_memory [--count N] [--trim] [DNG ...]\n"
    "  converts copies of the DNGs (default: the sample DNGs) N times (default 200) through\n"
    "  libSBLM.so beside this driver and prints the resident memory; --trim returns the\n"
    "  allocator's free memory after every call\n";

void PrintAllocator(const char* when) {
  const struct mallinfo2 m = mallinfo2();
  std::printf("%s: rss %ld KB, in use %zu KB, free in arenas %zu KB, mapped blocks %zu KB, arenas %d\n", when,
              bench::StatusKB("VmRSS"), m.uordblks / 1024, m.fordblks / 1024, m.hblkhd / 1024, ArenaCount());
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  bool trim = false;
  std::vector<std::string> sources;
  const bench::Args args(argc, argv, "bench_sblm_memory", kUsage);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--count")) count = args.Int(args.Value(argc, argv, i), 1, 1000000, "--count");
    else if (!std::strcmp(argv[i], "--trim")) trim = true;
    else {
      args.NoOption(argv[i]);
      sources.push_back(bench::RequireDng(args, argv[i]));
    }
  }
  if (sources.empty()) {
    // The samples beside the repository (TAVROLIN_TESTDATA, else build/bin/../../../shared/testdata).
    const char* env = std::getenv("TAVROLIN_TESTDATA");
    const fs::path folder = fs::path(env && *env ? env : tav::ExecutableFolder() + "../../../shared/testdata") / "dng";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".dng") sources.push_back(e.path().string());
  }
  if (sources.empty()) args.Fail("no DNG given and none in the sample folder");

  tav::TLibrary library;
  if (!library.Load(tav::ExecutableFolder() + "libSBLM.so")) {
    std::fprintf(stderr, "bench_sblm_memory: %s\n", library.Error().c_str());
    return 2;
  }
  auto doMonochrome = library.Function<DoMonochromeFn>("DoMonochrome");
  if (!doMonochrome) {
    std::fprintf(stderr, "bench_sblm_memory: libSBLM.so has no DoMonochrome\n");
    return 2;
  }

  // Copies in a folder of their own: outputs are written beside the source.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  TempFolder folder;
  if (!folder.Make("/tmp/sblm-memory-")) {
    std::fprintf(stderr, "bench_sblm_memory: cannot make a temporary folder: %s\n", std::strerror(errno));
    return 1;
  }
  const fs::path work = folder.Path();
  std::vector<std::u16string> paths;
  std::set<fs::path> kept;
  for (const std::string& s : sources) {
    const fs::path copy = work / fs::path(s).filename();
    std::error_code ec;
    if (!fs::is_regular_file(s, ec)) {
      std::fprintf(stderr, "bench_sblm_memory: %s is not a file\n", s.c_str());
      continue;
    }
    fs::copy_file(s, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "bench_sblm_memory: cannot copy %s: %s\n", s.c_str(), ec.message().c_str());
      continue;
    }
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add, ec);
    kept.insert(copy);
    paths.push_back(tav::PathToUtf16(copy.string()));
  }
  if (paths.empty()) {
    std::fprintf(stderr, "bench_sblm_memory: no DNG to convert\n");
    return 1;
  }
  std::printf("%zu DNGs, %d conversions%s\n", paths.size(), count, trim ? ", malloc_trim after each" : "");
  PrintAllocator("loaded");

  int written = 0;
  for (int i = 0; i < count; ++i) {
    if (gInterrupted) {
      std::fprintf(stderr, "bench_sblm_memory: interrupted after %d conversions\n", i);
      return 1;
    }
    const std::u16string& path = paths[static_cast<size_t>(i) % paths.size()];
    const int method = (i / static_cast<int>(paths.size())) % 5;
    written += doMonochrome(path.c_str(), u"", method, 10, 10, 0, i + 1) == 1;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work, ec))
      if (!kept.count(e.path())) fs::remove(e.path(), ec);
    if (trim) malloc_trim(0);
    if ((i + 1) % 10 == 0)
      std::printf("after %d: rss %ld KB (anonymous %ld KB, files %ld KB)\n", i + 1, bench::StatusKB("VmRSS"),
                  bench::StatusKB("RssAnon"), bench::StatusKB("RssFile"));
  }
  std::printf("written %d of %d, peak rss %ld KB\n", written, count, bench::StatusKB("VmHWM"));
  PrintAllocator("end");
  malloc_trim(0);
  PrintAllocator("after malloc_trim");
  if (std::getenv("SBLM_MAPS")) {
    // The mappings that hold most of the resident memory.
    std::ifstream in("/proc/self/smaps");
    std::string line, head;
    while (std::getline(in, line)) {
      if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
        head = line;
      if (line.compare(0, 4, "Rss:") == 0 && std::atol(line.c_str() + 4) >= 512)
        std::printf("%s  %s\n", line.c_str(), head.c_str());
    }
  }
  return 0;
}
