/*
 * Builds the converter's allocator, DNG host and library camera table, frees the negative on
 * destruction, and checks whether a model is supported, showing a box only when not quiet.
 */
#include "mono/class_dngconvertbase.h"

#include "platform/core/message_box.h"

namespace sblm {

// The allocator is declared, and so built, before the host that is given its pointer.
DNGConvertBase::DNGConvertBase()
    : fAllocator(std::make_unique<dng_memory_allocator>()),
      Host(std::make_unique<SBLMHost>(fAllocator.get(), &DNGNegative::Make)),
      CameraTable(std::make_unique<SupportedCameras>(CameraTableKind::Library)) {}

DNGConvertBase::~DNGConvertBase() {
  if (Negative) Negative->Clean();
  Negative.reset();
}

void DNGConvertBase::ShowUnsupportedMessage() const {
  tav::ShowMessageBox("Unsupported camera", "Sorry, unsupported camera...\n\nSee website for the supported camera list.",
                      tav::MsgIcon::Information);
}

bool DNGConvertBase::TestUnsupported(const std::string& model, bool quiet) const {
  if (CameraTable->IsCameraSupportedModelString(model)) return true;
  if (!quiet) ShowUnsupportedMessage();
  return false;
}

}  // namespace sblm
