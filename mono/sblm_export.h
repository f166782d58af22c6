/*
 * Declares DoMonochrome with C linkage and default visibility, the one symbol the library exports.
 */
#pragma once
// The conversion library's one export.
#include <cstdint>

#define SBLM_EXPORT __attribute__((visibility("default")))

extern "C" SBLM_EXPORT int DoMonochrome(const char16_t* path, const char16_t* name, int32_t interpolation,
                                        int32_t red, int32_t blue, int32_t unused, int32_t counter);
