/*
 * Shared helpers for the fuzz targets: the table that pairs each target name with its Run_
 * function, the per-process file that holds the input for path-taking readers, the check that
 * throws on a wrong result, and the message-box recorder.
 */
#include "fuzz/targets.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/core/message_box.h"

namespace tavfuzz {

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"dng_read", Run_dng_read},         {"ljpeg_decoder", Run_ljpeg_decoder},
      {"render", Run_render},             {"opcode_list", Run_opcode_list},
      {"jpeg_exif", Run_jpeg_exif},
      {"metadata_query", Run_metadata_query}, {"icc_profile", Run_icc_profile},
      {"mono", Run_mono},                 {"deflate_tile", Run_deflate_tile},
      {"bit_unpack", Run_bit_unpack},     {"float_expand", Run_float_expand},
      {"tiff_predictor", Run_tiff_predictor}, {"lossy_jpeg", Run_lossy_jpeg},
      {"strip_read", Run_strip_read},     {"tiff_decode", Run_tiff_decode},
      {"decode_gate", Run_decode_gate},
  };
  return targets;
}

std::string InputFile(const uint8_t* data, size_t size, const char* extension) {
  // Uses /dev/shm when it exists, else the system temporary directory; chosen once per process.
  static const std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  // The process ID in the name keeps parallel fuzz processes apart, and each input overwrites the
  // last.
  const std::string path = dir + "/tavfuzz-" + std::to_string(getpid()) + "." + extension;
  // If the open fails, nothing is written but the path is still returned.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // An empty input leaves an empty file, and no write is made from a possibly null pointer.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

void Expect(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

void SilenceMessageBoxes() {
  // Built once and never deleted; each call clears what earlier inputs recorded.
  static tav::RecordingMessageBoxes* recorder = new tav::RecordingMessageBoxes();  // lives to the end
  recorder->Clear();
}

}  // namespace tavfuzz
