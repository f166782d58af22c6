// The ICC profile reader: header, tag table and the colour system's own opening.
#include "fuzz/targets.h"
#include "metadata/class_iccprofile.h"

namespace tavfuzz {

int Run_icc_profile(const uint8_t* data, size_t size) {
  ICCProfile profile;
  profile.Open(InputFile(data, size, "icc"));
  (void)profile.TagNames().Count();
  return 0;
}

}  // namespace tavfuzz
