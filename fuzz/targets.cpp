#include "fuzz/targets.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/core/message_box.h"

namespace tavfuzz {

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"dng_read", Run_dng_read},         {"ljpeg_decoder", Run_ljpeg_decoder},
      {"render", Run_render},             {"jpeg_exif", Run_jpeg_exif},
      {"metadata_query", Run_metadata_query}, {"icc_profile", Run_icc_profile},
      {"mono", Run_mono},
  };
  return targets;
}

std::string InputFile(const uint8_t* data, size_t size, const char* extension) {
  static const std::string dir = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  const std::string path = dir + "/tavfuzz-" + std::to_string(getpid()) + "." + extension;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

void SilenceMessageBoxes() {
  static tav::RecordingMessageBoxes* recorder = new tav::RecordingMessageBoxes();  // lives to the end
  recorder->Clear();
}

}  // namespace tavfuzz
