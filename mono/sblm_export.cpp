#include "mono/sblm_export.h"

// Until the conversion driver lands every call is "any other failure".
extern "C" int DoMonochrome(const char16_t* path, const char16_t* name, int32_t interpolation, int32_t red,
                            int32_t blue, int32_t unused, int32_t counter) {
  (void)path;
  (void)name;
  (void)interpolation;
  (void)red;
  (void)blue;
  (void)unused;
  (void)counter;
  return 3;
}
