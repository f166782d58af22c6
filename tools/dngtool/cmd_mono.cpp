// dngtool mono FILE [--method N] [--red 0..20] [--blue 0..20] [--counter N]: the conversion
// library's export, loaded from beside dngtool by its absolute path as the program loads it.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mono/output_name.h"
#include "platform/core/library_loader.h"
#include "platform/core/utf16.h"
#include "tools/dngtool/dngtool.h"

namespace dngtool {
namespace {

using DoMonochromeFn = int (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

// Accepts only a whole decimal string that fits int32_t. std::stol throws when there are no digits
// or the value overflows long, and the catch turns that into false. On trailing text, used falls
// short of the size, so "3x" fails. out is written only on success.
bool ParseInt(const std::string& s, int32_t& out) {
  try {
    size_t used = 0;
    const long v = std::stol(s, &used);
    if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Written by this call: exists and changed no earlier than the call started.
bool WrittenSince(const std::string& path, const std::filesystem::file_time_type& start) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(path, ec);
  return !ec && t >= start;
}

// Exit code 1 means bad usage or a bad path, and 2 means a library that would not load or lacks
// the export. Once the call is made, the exit code is 0 and the library's own result is only
// printed.
int Mono(const std::vector<std::string>& args) {
  const char* usage = "usage: dngtool mono FILE [--method N] [--red 0..20] [--blue 0..20] [--counter N]\n";
  if (args.empty()) {
    std::fputs(usage, stderr);
    return 1;
  }
  int32_t method = 0, red = 0, blue = 0, counter = 1;
  // Options follow FILE as name and value pairs, so i steps by two: for {"a.dng", "--red", "5"},
  // the pass at i = 1 sets red to 5. A repeated option keeps its last value. An unknown name or a
  // missing value prints usage.
  for (size_t i = 1; i < args.size(); i += 2) {
    int32_t* target = args[i] == "--method" ? &method
                      : args[i] == "--red"  ? &red
                      : args[i] == "--blue" ? &blue
                      : args[i] == "--counter" ? &counter
                                               : nullptr;
    if (!target || i + 1 >= args.size() || !ParseInt(args[i + 1], *target)) {
      std::fputs(usage, stderr);
      return 1;
    }
  }

  tav::TLibrary library;
  if (!library.Load(tav::ExecutableFolder() + "libSBLM.so")) {
    std::fprintf(stderr, "dngtool mono: %s\n", library.Error().c_str());
    return 2;
  }
  auto doMonochrome = library.Function<DoMonochromeFn>("DoMonochrome");
  if (!doMonochrome) {
    std::fprintf(stderr, "dngtool mono: libSBLM.so has no DoMonochrome\n");
    return 2;
  }

  std::error_code ec;
  // An absolute path is passed so the library does not depend on the working directory.
  const std::string path = std::filesystem::absolute(args[0], ec).string();
  if (ec) {
    std::fprintf(stderr, "dngtool mono: not a usable path: %s\n", args[0].c_str());
    return 1;
  }
  // Names are bytes: those that are not UTF-8 reach the library through the surrogate escape.
  const std::u16string wide = tav::PathToUtf16(path);
  const std::u16string name = tav::PathToUtf16(std::filesystem::path(path).filename().string());

  // Taken a second before the call, so an output file whose stored time lags the clock a little
  // still passes WrittenSince; steady_clock times the call apart from file times.
  const auto fileClock = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  const int result = doMonochrome(wide.c_str(), name.c_str(), method, red, blue, 0, counter);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  std::printf("result: %d\n", result);
  if (result == 1) {
    const char* abbreviation = sblm::InterpolationAbbreviation(static_cast<int16_t>(method));
    // The colour-sensor name is tried first, only when the method has an abbreviation. The
    // monochrome-sensor name comes second, using an empty abbreviation if need be. The first name
    // written since fileClock is printed; if none was, no output line appears.
    for (bool monochromeSensor : {false, true}) {
      if (!monochromeSensor && !abbreviation) continue;
      std::string out;
      tav::Utf16ToPath(sblm::MonochromeOutputName(wide, abbreviation ? abbreviation : "", counter, monochromeSensor),
                       out);
      if (WrittenSince(out, fileClock)) {
        std::printf("output: %s\n", out.c_str());
        break;
      }
    }
  }
  std::printf("ms: %lld\n", static_cast<long long>(ms.count()));
  return 0;
}

}  // namespace

DNGTOOL_COMMAND("mono", "FILE [--method N] [--red 0..20] [--blue 0..20] [--counter N]: DoMonochrome of libSBLM.so",
                Mono);

}  // namespace dngtool
