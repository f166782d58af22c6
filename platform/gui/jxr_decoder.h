#pragma once
// JPEG XR decoding through libjxr. Its headers are included by jxr_decoder.cpp only.
#include <QImage>
#include <QString>
#include <string>

namespace tav {

// Decodes a .jxr file into RGB888 (or RGBA8888 when the file carries alpha). False with a
// reason for files that are missing, damaged, too large or in a pixel format that cannot be
// converted to 8-bit RGB.
bool DecodeJxrFile(const std::string& path, QImage& out, QString* error = nullptr);

}  // namespace tav
