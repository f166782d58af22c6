#pragma once
// Small JPEG fixtures written through libjpeg in the tests: sequential or progressive, one scan
// or a scan a component, any sampling, and a header that claims another size than its data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace tavtest {

struct JpegShape {
  int width = 64;
  int height = 48;
  bool progressive = false;
  int h = 2, v = 2;  // the luma's sampling factors (the chroma's are 1)
  bool grey = false;
  bool cmyk = false;              // four components, stored inverted as Adobe's are
  bool scanPerComponent = false;  // a sequential file whose components come in scans of their own
};

// A soft gradient of the shape.
inline std::vector<uint8_t> MakeJpeg(const JpegShape& shape) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(shape.width);
  info.image_height = static_cast<JDIMENSION>(shape.height);
  info.input_components = shape.grey ? 1 : shape.cmyk ? 4 : 3;
  info.in_color_space = shape.grey ? JCS_GRAYSCALE : shape.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  if (!shape.grey && !shape.cmyk) {
    info.comp_info[0].h_samp_factor = shape.h;
    info.comp_info[0].v_samp_factor = shape.v;
  }
  jpeg_scan_info scans[4] = {};
  if (shape.progressive) {
    jpeg_simple_progression(&info);
  } else if (shape.scanPerComponent) {
    for (int c = 0; c < info.num_components; ++c) {
      scans[c].comps_in_scan = 1;
      scans[c].component_index[0] = c;
      scans[c].Se = 63;
    }
    info.scan_info = scans;
    info.num_scans = info.num_components;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(shape.width) * info.input_components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < shape.width; ++x)
      for (int c = 0; c < info.input_components; ++c)
        row[static_cast<size_t>(x) * info.input_components + c] =
            static_cast<JSAMPLE>((x * 255 / shape.width + y * 255 / shape.height) / 2 * (3 - c % 3) / 3 + c * 40);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

// The frame header (the first SOFn marker) made to claim width x height.
inline bool ClaimJpegSize(std::vector<uint8_t>& bytes, int width, int height) {
  size_t i = 2;  // past SOI, marker segment by marker segment
  while (i + 9 < bytes.size() && bytes[i] == 0xFF) {
    const uint8_t m = bytes[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return true;
    }
    i += 2 + (size_t{bytes[i + 2]} << 8 | bytes[i + 3]);
  }
  return false;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace tavtest
