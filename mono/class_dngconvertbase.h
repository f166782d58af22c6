#pragma once
// The converter base of the library: the DNG host of a conversion, the library's camera table and
// the slot of the negative. One lives for one DoMonochrome call.
#include <cstdint>
#include <memory>
#include <string>

#include "dng/shared/class_sblmhost.h"
#include "dng/shared/class_supportedcameras.h"
#include "mono/class_dngnegative.h"
#include "platform/core/tbitmap.h"
#include "sdk/base/dng_memory.h"

namespace sblm {

class DNGConvertBase {
 public:
  DNGConvertBase();
  virtual ~DNGConvertBase();
  DNGConvertBase(const DNGConvertBase&) = delete;
  DNGConvertBase& operator=(const DNGConvertBase&) = delete;

  // The unsupported-camera box; only a caller that is not quiet shows it.
  void ShowUnsupportedMessage() const;
  // True when the camera table knows the model text; otherwise, unless quiet, the box first.
  bool TestUnsupported(const std::string& model, bool quiet) const;

  int16_t CameraType = 5;
  std::string CameraSerial;
  std::string UniqueModel;
  int32_t IsoSpeed = 0;
  bool MixSuppressed = false;
  bool Busy = false;

 protected:
  std::unique_ptr<dng_memory_allocator> fAllocator;
  // Bitmaps of the drawing operations that the conversion never reaches.
  TBitmap ViewBitmap;
  TBitmap OverlayBitmap;
  std::unique_ptr<SBLMHost> Host;
  std::unique_ptr<SupportedCameras> CameraTable;
  std::unique_ptr<DNGNegative> Negative;
};

}  // namespace sblm
