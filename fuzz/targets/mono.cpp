// The conversion library as the program calls it: libSBLM.so loaded by its absolute path, and
// DoMonochrome on the input as a DNG file, each interpolation in turn (by the input's size).
#include <filesystem>

#include "fuzz/targets.h"
#include "platform/core/library_loader.h"

namespace tavfuzz {

namespace {

using DoMonochromeFn = int (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

DoMonochromeFn Entry() {
  static tav::TLibrary library;
  static DoMonochromeFn entry = [] {
    library.Load(TAV_SBLM_PATH);
    return library.Function<DoMonochromeFn>("DoMonochrome");
  }();
  return entry;
}

}  // namespace

int Run_mono(const uint8_t* data, size_t size) {
  DoMonochromeFn entry = Entry();
  if (!entry) return 0;
  namespace fs = std::filesystem;
  // A folder of this process: the library writes its output beside the source.
  const fs::path source = InputFile(data, size, "dng");
  const fs::path folder = source.parent_path() / (source.stem().string() + "-mono");
  fs::create_directories(folder);
  const fs::path path = folder / "in.dng";
  fs::rename(source, path);
  static const int32_t kInterpolations[] = {65536, 1, 2, 3, 4};
  const int32_t interpolation = kInterpolations[size % 5];
  entry(path.u16string().c_str(), u"in.dng", interpolation, 40, 60, 0, 1);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}

}  // namespace tavfuzz
