#pragma once
// The EXIF data of a negative as TIFF entries: the texts that belong in IFD 0 (Make, Model,
// Software, ...) and the EXIF IFD itself. Only fields that hold a value are written.
#include "sdk/writer/dng_tiff_directory.h"

class dng_exif;

void AddMainIFDExifTags(const dng_exif& exif, dng_tiff_directory& ifd0);
// False when the EXIF IFD would hold nothing.
bool BuildExifIFD(const dng_exif& exif, dng_tiff_directory& exifIFD);
