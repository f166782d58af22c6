#include "platform/gui/colour_system.h"

#include <lcms2.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "platform/core/tbitmap.h"

namespace tav::colour {

class Profile {
 public:
  explicit Profile(cmsHPROFILE h) : handle(h) {}
  ~Profile() { cmsCloseProfile(handle); }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE handle;
};

class Transform {
 public:
  explicit Transform(cmsHTRANSFORM h) : handle(h) {}
  ~Transform() { cmsDeleteTransform(handle); }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  cmsHTRANSFORM handle;
};

namespace {

// The source of every transform: the display's assumed space, sRGB. Built once; lcms
// profiles are read-only once made, so one copy serves every thread.
cmsHPROFILE SourceSRGB() {
  static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  return srgb;
}

// Bands small enough to be worth a thread of their own.
constexpr int kMinRowsPerBand = 32;
constexpr size_t kMinPixelsForThreads = 1u << 18;

// 24-bit bitmaps carry three channels: only an RGB destination can take them.
bool TakesBitmaps(const ProfileHandle& destination) {
  return destination && SourceSRGB() && cmsGetColorSpace(destination->handle) == cmsSigRgbData;
}

}  // namespace

ProfileHandle OpenProfileFromMemory(const void* data, size_t size) {
  // A profile has at least its header and tag count; lcms takes a 32-bit size.
  if (!data || size < 132 || size > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  cmsHPROFILE h = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
  if (!h) return nullptr;
  return std::make_shared<Profile>(h);
}

bool GetProfileHeader(const ProfileHandle& profile, ProfileHeader& header) {
  if (!profile) return false;
  header = ProfileHeader{};
  header.version = cmsGetEncodedICCversion(profile->handle);
  header.deviceClass = static_cast<uint32_t>(cmsGetDeviceClass(profile->handle));
  header.colourSpace = static_cast<uint32_t>(cmsGetColorSpace(profile->handle));
  header.connectionSpace = static_cast<uint32_t>(cmsGetPCS(profile->handle));
  header.renderingIntent = cmsGetHeaderRenderingIntent(profile->handle);
  header.creator = cmsGetHeaderCreator(profile->handle);
  header.manufacturer = cmsGetHeaderManufacturer(profile->handle);
  header.model = cmsGetHeaderModel(profile->handle);
  header.flags = cmsGetHeaderFlags(profile->handle);
  return true;
}

std::string GetProfileDescription(const ProfileHandle& profile) {
  if (!profile) return {};
  // lcms answers in wide characters (UTF-32 here); the program's texts are UTF-8.
  const cmsUInt32Number bytes = cmsGetProfileInfo(profile->handle, cmsInfoDescription, "en", "US", nullptr, 0);
  if (bytes < sizeof(wchar_t)) return {};
  std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
  cmsGetProfileInfo(profile->handle, cmsInfoDescription, "en", "US", wide.data(), bytes);
  std::string text;
  for (wchar_t wc : wide) {
    auto c = static_cast<uint32_t>(wc);
    if (c == 0) break;
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (c >> 12)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (c >> 18)));
      text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

TransformHandle CreateColorTransform(Intent intent, const ProfileHandle& destination, const ProfileHandle& target) {
  if (!TakesBitmaps(destination)) return nullptr;
  const auto icc = static_cast<cmsUInt32Number>(intent);
  // Best quality; the per-pixel cache is left out so that bands may run in parallel.
  const cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
  cmsHTRANSFORM h = nullptr;
  if (target) {
    h = cmsCreateProofingTransform(SourceSRGB(), TYPE_BGR_8, destination->handle, TYPE_BGR_8, target->handle, icc,
                                   INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_SOFTPROOFING);
  } else {
    h = cmsCreateTransform(SourceSRGB(), TYPE_BGR_8, destination->handle, TYPE_BGR_8, icc, flags);
  }
  if (!h) return nullptr;
  return std::make_shared<Transform>(h);
}

bool CanTransformTo(Intent intent, const ProfileHandle& destination) {
  if (!TakesBitmaps(destination)) return false;
  // The same pipeline from the profiles' tags, left unoptimised: no tables are precalculated.
  cmsHTRANSFORM h = cmsCreateTransform(SourceSRGB(), TYPE_BGR_8, destination->handle, TYPE_BGR_8,
                                       static_cast<cmsUInt32Number>(intent), cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (!h) return false;
  cmsDeleteTransform(h);
  return true;
}

bool TranslateRows(const TransformHandle& transform, const uint8_t* in, uint8_t* out, int width, int rows,
                   size_t stride) {
  if (!transform || !in || !out || width <= 0 || rows <= 0) return rows == 0 || width == 0;
  if (stride < static_cast<size_t>(width) * 3) return false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(rows);
  // The core count is asked only where threads may help: a row at a time (a band's worker)
  // runs here, and each question is a system call.
  int bands = 1;
  if (pixels >= kMinPixelsForThreads)
    bands = static_cast<int>(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 8));
  bands = std::max(1, std::min(bands, rows / kMinRowsPerBand));

  auto runBand = [&](int first, int count) {
    for (int r = first; r < first + count; ++r) {
      const size_t at = static_cast<size_t>(r) * stride;
      cmsDoTransform(transform->handle, in + at, out + at, static_cast<cmsUInt32Number>(width));
    }
  };
  if (bands == 1) {
    runBand(0, rows);
    return true;
  }
  // Disjoint row ranges; each worker writes only its own rows.
  std::vector<std::thread> workers;
  workers.reserve(bands - 1);
  const int per = rows / bands;
  const int extra = rows % bands;
  int first = 0;
  std::vector<std::pair<int, int>> ranges;
  for (int b = 0; b < bands; ++b) {
    const int count = per + (b < extra ? 1 : 0);
    ranges.emplace_back(first, count);
    first += count;
  }
  for (int b = 1; b < bands; ++b) workers.emplace_back(runBand, ranges[b].first, ranges[b].second);
  runBand(ranges[0].first, ranges[0].second);
  for (auto& w : workers) w.join();
  return true;
}

bool TranslateBitmapBits(const TransformHandle& transform, const TBitmap& source, TBitmap& destination) {
  if (!transform) return false;
  if (destination.Width() != source.Width() || destination.Height() != source.Height())
    destination.SetSize(source.Width(), source.Height());
  if (source.Empty()) return true;
  // Bottom-up rows lie one stride apart in memory; the row order does not matter here.
  return TranslateRows(transform, source.Bits(), destination.Bits(), source.Width(), source.Height(),
                       source.RowStride());
}

}  // namespace tav::colour
