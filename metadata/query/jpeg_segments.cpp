#include "metadata/query/jpeg_segments.h"

#include <cstring>

namespace tav::meta {

namespace {
constexpr char kExif[] = "Exif\0\0";  // 6 bytes
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // followed by a zero byte
}  // namespace

bool FindJpegMetadata(const ByteSource& source, JpegMetadataBlocks& blocks) {
  blocks = JpegMetadataBlocks{};
  uint8_t soi[2];
  if (!source.Read(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  uint64_t pos = 2;
  for (;;) {
    uint8_t b;
    // A marker is FF followed by a byte other than FF (fill bytes may repeat the FF).
    if (!source.Read(pos, &b, 1) || b != 0xFF) return true;
    do {
      ++pos;
      if (!source.Read(pos, &b, 1)) return true;
    } while (b == 0xFF);
    ++pos;
    const uint8_t marker = b;
    if (marker == 0xD9 || marker == 0xDA) return true;  // end of image, start of scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length field
    uint8_t len[2];
    if (!source.Read(pos, len, 2)) return true;
    const uint32_t length = (uint32_t(len[0]) << 8) | len[1];
    if (length < 2 || !source.Contains(pos, length)) return true;
    const uint64_t payload = pos + 2;
    const uint64_t payloadLength = length - 2;
    if (marker == 0xE1) {
      uint8_t head[sizeof kXmp] = {};
      const size_t n = payloadLength < sizeof head ? static_cast<size_t>(payloadLength) : sizeof head;
      if (source.Read(payload, head, n)) {
        if (!blocks.exif && n >= 6 && std::memcmp(head, kExif, 6) == 0) {
          blocks.exif = true;
          blocks.exifOffset = payload + 6;
          blocks.exifLength = payloadLength - 6;
        } else if (!blocks.xmp && n == sizeof kXmp && std::memcmp(head, kXmp, sizeof kXmp) == 0) {
          blocks.xmp = true;
          blocks.xmpOffset = payload + sizeof kXmp;
          blocks.xmpLength = payloadLength - sizeof kXmp;
        }
      }
    }
    pos += length;
  }
}

}  // namespace tav::meta
