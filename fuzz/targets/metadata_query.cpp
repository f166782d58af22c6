// The metadata query reader through the program's own table of rows and the orientation query
// (the reader tells a JPEG from a TIFF by its bytes).
#include "fuzz/targets.h"
#include "metadata/class_exifitems.h"

namespace tavfuzz {

int Run_metadata_query(const uint8_t* data, size_t size) {
  static ExifItems* items = [] {
    auto* e = new ExifItems();
    e->Initialize();
    return e;
  }();
  const std::string path = InputFile(data, size, "jpg");
  items->LookAtProperties(0, path, nullptr);
  (void)items->GetOrientation(0, path);
  return 0;
}

}  // namespace tavfuzz
