#pragma once
// Conversions through the library's export in tests: sample copies in a temporary folder (the
// output is written beside its source), and the written DNG read back by our own reader.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mono/sblm_export.h"
#include "platform/core/utf16.h"
#include "sdk/base/dng_file_stream.h"
#include "sdk/host/dng_host.h"
#include "sdk/image/dng_image.h"
#include "sdk/image/dng_tile_buffer.h"
#include "sdk/negative/dng_negative.h"
#include "sdk/tiff/dng_ifd.h"
#include "sdk/tiff/dng_info.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/testdata.h"

namespace monotest {

inline std::string CopyInto(const std::string& source, const std::string& folder, const std::string& name) {
  const std::string to = folder + "/" + name;
  std::filesystem::copy_file(source, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return to;
}

// A small fixture of the camera model: 96 x 64, 12-bit, a CFA (RGGB) unless cfa is false.
inline dng_fixture_spec SmallFixture(const std::string& model, bool cfa = true) {
  dng_fixture_spec spec;
  spec.fWidth = 96;
  spec.fHeight = 64;
  spec.fCFA = cfa;
  spec.fPlanes = 1;
  spec.fBitsPerSample = 12;
  spec.fModel = model;
  return spec;
}

inline int Convert(const std::string& path, int method = 0, int red = 0, int blue = 0, int counter = 1) {
  const std::u16string wide = tav::PathToUtf16(path);
  const std::u16string name = u"ignored";
  return DoMonochrome(wide.c_str(), name.c_str(), method, red, blue, 0, counter);
}

inline std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Files of the folder whose name holds the text.
inline std::vector<std::string> FilesContaining(const std::string& folder, const std::string& text) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(text) != std::string::npos) names.push_back(e.path().filename().string());
  return names;
}

// A DNG as our reader sees it: its directories and its negative with stage 1.
struct ReadBack {
  dng_host host;
  std::unique_ptr<dng_file_stream> stream;
  dng_info info;
  std::unique_ptr<dng_negative> negative;
  bool valid = false;

  explicit ReadBack(const std::string& path) {
    stream = std::make_unique<dng_file_stream>(path.c_str());
    info.Parse(host, *stream);
    info.PostParse(host);
    valid = info.IsValidDNG();
    if (!valid) return;
    negative.reset(host.Make_dng_negative());
    negative->Parse(host, *stream, info);
    negative->PostParse(host, *stream, info);
    negative->ReadStage1Image(host, *stream, info);
  }
  const dng_ifd& Main() const { return *info.fIFD[info.fMainIndex]; }
  std::vector<uint16> Samples() const {
    const dng_image& image = *negative->Stage1Image();
    std::vector<uint16> v(size_t(image.Width()) * image.Height());
    dng_const_tile_buffer b(image, image.Bounds());
    for (uint32 r = 0; r < image.Height(); ++r)
      for (uint32 c = 0; c < image.Width(); ++c)
        v[size_t(r) * image.Width() + c] = *b.ConstPixel_uint16(image.Bounds().t + int32(r), image.Bounds().l + int32(c), 0);
    return v;
  }
};

}  // namespace monotest
