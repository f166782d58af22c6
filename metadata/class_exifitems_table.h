#pragma once
// The rows of the metadata item table: query path, display name and group.
#include <cstdint>

struct ExifItemRow {
  const char* path;
  const char* name;
  int16_t group;  // 1 EXIF/TIFF/DNG tags, 13 image resources
};

inline constexpr int kExifItemRowCount = 265;
extern const ExifItemRow kExifItemRows[kExifItemRowCount];
