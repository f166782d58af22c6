#include "platform/gui/jxr_decoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

#include "platform/core/regular_file.h"

namespace tav {
namespace {
// Largest picture decoded: beyond it the work buffer alone would take gigabytes.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

bool Fail(QString* error, const char* why) {
  if (error) *error = QString::fromUtf8(why);
  return false;
}

// Releases libjxr's objects on every path out.
struct JxrObjects {
  PKCodecFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  ~JxrObjects() {
    if (converter) converter->Release(&converter);
    if (decoder) decoder->Release(&decoder);
    if (factory) factory->Release(&factory);
  }
};

// Bits per pixel of a libjxr pixel format, 0 when unknown.
uint32_t BitsPerPixel(const PKPixelFormatGUID& format, bool* hasAlpha) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &format;
  if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD))) return 0;
  if (hasAlpha) *hasAlpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  return info.cbitUnit;
}
}  // namespace

bool DecodeJxrFile(const std::string& path, QImage& out, QString* error) {
  // The codec opens the path itself: only a regular file goes there, never a pipe or device.
  const FileProblem problem = RegularFileProblem(path);
  if (problem != FileProblem::None) return Fail(error, FileProblemText(problem));
  JxrObjects o;
  if (Failed(PKCreateCodecFactory(&o.factory, WMP_SDK_VERSION))) return Fail(error, "JPEG XR codec unavailable");
  if (Failed(o.factory->CreateDecoderFromFile(path.c_str(), &o.decoder)) || !o.decoder)
    return Fail(error, "not a JPEG XR file");
  I32 width = 0, height = 0;
  PKPixelFormatGUID source;
  if (Failed(o.decoder->GetSize(o.decoder, &width, &height)) || Failed(o.decoder->GetPixelFormat(o.decoder, &source)))
    return Fail(error, "damaged JPEG XR header");
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPixels)
    return Fail(error, "JPEG XR picture size out of range");
  bool alpha = false;
  const uint32_t sourceBits = BitsPerPixel(source, &alpha);
  if (sourceBits == 0) return Fail(error, "unknown JPEG XR pixel format");

  const PKPixelFormatGUID target = alpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB;
  if (Failed(o.factory->CreateFormatConverter(&o.converter)) ||
      Failed(o.converter->Initialize(o.converter, o.decoder, nullptr, target)))
    return Fail(error, "JPEG XR pixel format cannot be converted");

  // The converter decodes in the source format and converts in place, so rows must hold the
  // wider of the two; 16-byte aligned as the codec's row writers expect.
  const uint32_t bits = std::max<uint32_t>(sourceBits, alpha ? 32 : 24);
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 127) / 128) * 16;
  if (stride > UINT32_MAX) return Fail(error, "JPEG XR row too wide");
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(stride * static_cast<uint64_t>(height)));
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory for the JPEG XR picture");
  }
  PKRect rect = {0, 0, width, height};
  if (Failed(o.converter->Copy(o.converter, &rect, buffer.data(), static_cast<U32>(stride))))
    return Fail(error, "damaged JPEG XR picture data");

  QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) return Fail(error, "out of memory for the JPEG XR picture");
  const size_t rowBytes = static_cast<size_t>(width) * (alpha ? 4 : 3);
  for (int y = 0; y < height; ++y)
    std::copy_n(buffer.data() + static_cast<size_t>(y) * stride, rowBytes, image.scanLine(y));
  out = std::move(image);
  return true;
}

}  // namespace tav
