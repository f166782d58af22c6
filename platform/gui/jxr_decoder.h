#pragma once
// JPEG XR decoding. libjxr crashes on damaged files, so it never runs in the program: the
// helper tavrolin-jxrdecode beside the program's executable decodes the file, and the picture
// comes back over a pipe (platform/jxrdecode/jxr_stream.h). A crash, a hang or malformed output
// of the helper is a failed decode like any other.
#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tav {

// Which helper to run and how far to trust it.
struct JxrHelper {
  std::string program;                  // absolute path
  std::chrono::milliseconds timeLimit;  // killed after this
  uint64_t maxBytes;                    // largest decode buffer and picture, in bytes
};

// The program's helper: tavrolin-jxrdecode found from the executable (ProgramFile, never the
// search path), 20 seconds, 1 GiB.
JxrHelper DefaultJxrHelper();

// Decodes a .jxr file into RGB888 (or RGBA8888 when the file carries alpha). False with a
// reason for files that are missing, damaged, too large or in a pixel format that cannot be
// converted to 8-bit RGB, and when the helper fails or is stopped; out is then unchanged. Off the
// main thread a HelperStopScope of the caller stops it. On the main thread it waits as
// RunOffMainServingPaints does (off_main_wait.h).
bool DecodeJxrFile(const std::string& path, QImage& out, QString* error = nullptr);
// Replaces the helper the one-argument form runs (a test's stand-in).
void SetProgramJxrHelper(const JxrHelper& helper);
bool DecodeJxrFile(const JxrHelper& helper, const std::string& path, QImage& out, QString* error = nullptr);


}  // namespace tav
