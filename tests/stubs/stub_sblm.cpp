// A stand-in for the conversion library, loaded by the tests by absolute path: it answers a
// preset result, records its arguments and on 1 writes an output file beside the source.
#include <cstdint>
#include <cstdio>
#include <string>

// C linkage and default visibility let each function be found by its plain name once the library
// is loaded.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Starts at 1, so an unconfigured stub reports 1 and writes its output file.
int g_result = 1;
void (*g_hook)() = nullptr;
struct Call {
  std::u16string path, name;
  int32_t interpolation, red, blue, unused, counter;
  int calls;
} g_last{};

// Each code unit of 128 or more becomes '?', so the result has exactly one char per input unit.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c < 128 ? c : '?');
  return out;
}
}  // namespace

STUB_EXPORT void StubSblmSetResult(int result) { g_result = result; }
STUB_EXPORT void StubSblmSetHook(void (*hook)()) { g_hook = hook; }
STUB_EXPORT int StubSblmCalls() { return g_last.calls; }
STUB_EXPORT void StubSblmLastCall(int32_t* values, char16_t* path, int pathRoom) {
  values[0] = g_last.interpolation;
  values[1] = g_last.red;
  values[2] = g_last.blue;
  values[3] = g_last.unused;
  values[4] = g_last.counter;
  int i = 0;
  // A terminator is written even when nothing fits, so the buffer needs room for at least one
  // unit.
  for (; i + 1 < pathRoom && i < static_cast<int>(g_last.path.size()); ++i) path[i] = g_last.path[i];
  path[i] = 0;
}

STUB_EXPORT int DoMonochrome(const char16_t* path, const char16_t* name, int32_t interpolation, int32_t red,
                             int32_t blue, int32_t unused, int32_t counter) {
  // The call count is computed before g_last is overwritten as a whole, which is what carries it
  // from one call to the next.
  const int calls = g_last.calls + 1;
  g_last = {path, name, interpolation, red, blue, unused, counter, calls};
  // The hook runs after the arguments are recorded, so it sees this call through StubSblmLastCall.
  if (g_hook) g_hook();
  if (g_result == 1) {
    std::string out = Narrow(g_last.path);
    // The last four characters are replaced by the counter and a suffix: /tmp/a.raw with counter 3
    // gives /tmp/a_3_VNG.dng.
    out = out.substr(0, out.size() - 4) + "_" + std::to_string(counter) + "_VNG.dng";
    // The file is created empty and closed at once; a failed open is ignored.
    if (FILE* f = std::fopen(out.c_str(), "wb")) std::fclose(f);
  }
  return g_result;
}
