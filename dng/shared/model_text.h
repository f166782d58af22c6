#pragma once
// The camera model text as the camera table matches it.
#include <string>

// UniqueCameraModel with leading and trailing blanks and control characters removed.
std::string TrimModelText(const std::string& model);
