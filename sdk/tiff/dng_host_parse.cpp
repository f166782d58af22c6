// The host's factories of the parsing records; a host subclass may return its own kinds.
#include <new>

#include "sdk/base/dng_errors.h"
#include "sdk/host/dng_host.h"
#include "sdk/tiff/dng_exif.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_shared.h"
#include "sdk/tiff/dng_xmp.h"

namespace {
template <typename T>
T* MakeOrThrow() {
  T* p = new (std::nothrow) T();
  if (!p) ThrowMemoryFull();
  return p;
}
}  // namespace

dng_exif* dng_host::Make_dng_exif() { return MakeOrThrow<dng_exif>(); }
dng_xmp* dng_host::Make_dng_xmp() { return MakeOrThrow<dng_xmp>(); }
dng_shared* dng_host::Make_dng_shared() { return MakeOrThrow<dng_shared>(); }
dng_ifd* dng_host::Make_dng_ifd() { return MakeOrThrow<dng_ifd>(); }
