#pragma once
// Key=value lines of a DNG's image directories and EXIF data, for the metadata list.
#include <string>

#include "platform/core/tstringlist.h"

class dng_ifd;
class dng_exif;

// Appends one directory block: " =*** title ***" and the directory's lines.
void BuildImageIFD(TStringList& lines, const std::string& title, const dng_ifd& ifd);
// Appends the EXIF block.
void BuildImageEXIF(TStringList& lines, const std::string& title, const dng_exif& exif);

// Fixed-point text with n decimals and the locale's decimal separator.
std::string FixedText(double value, int decimals);
