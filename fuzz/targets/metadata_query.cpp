// The metadata query reader through the program's own table of rows and the orientation query,
// on the input as a JPEG and as a TIFF file.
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
  for (int32_t kind : {0, 1}) {
    items->LookAtProperties(kind, path, nullptr);
    (void)items->GetOrientation(kind, path);
  }
  return 0;
}

}  // namespace tavfuzz
