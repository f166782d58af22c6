#pragma once
// The colour system the program talks to in place of the Windows one: profiles opened from
// memory, transforms from sRGB toward a destination (optionally through a proofing target)
// and translation of 24-bit BGR bitmaps. Little CMS 2 does the work.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TBitmap;

namespace tav::colour {

// An opened profile. Null when the colour system refused the bytes.
class Profile;
using ProfileHandle = std::shared_ptr<Profile>;

// Rendering intents, in ICC numbering.
enum class Intent : uint32_t { Perceptual = 0, RelativeColorimetric = 1, Saturation = 2, AbsoluteColorimetric = 3 };

// What the colour system reports of an opened profile's header.
struct ProfileHeader {
  uint32_t version = 0;  // encoded as in the file: major, minor/bugfix nibbles, 0, 0
  uint32_t deviceClass = 0;
  uint32_t colourSpace = 0;
  uint32_t connectionSpace = 0;
  uint32_t renderingIntent = 0;
  uint32_t creator = 0;
  uint32_t manufacturer = 0;
  uint32_t model = 0;
  uint32_t flags = 0;
};

// Opens a profile from a memory copy (the bytes are copied; the caller may free them).
ProfileHandle OpenProfileFromMemory(const void* data, size_t size);
bool GetProfileHeader(const ProfileHandle& profile, ProfileHeader& header);
// The profile's description text (UTF-8), empty when it has none.
std::string GetProfileDescription(const ProfileHandle& profile);

class Transform;
using TransformHandle = std::shared_ptr<Transform>;

// sRGB -> destination, or sRGB -> target -> destination when a target is given (the
// destination then shows how the target would reproduce the colours). Both 24-bit BGR.
// Null when the profiles cannot be joined (the destination must be an RGB profile).
TransformHandle CreateColorTransform(Intent intent, const ProfileHandle& destination, const ProfileHandle& target);

// Whether CreateColorTransform (without a target) would succeed, checked without its costly
// precalculation. The colour system opens a profile that has a header but no tags; only
// building a transform finds that nothing converts to it.
bool CanTransformTo(Intent intent, const ProfileHandle& destination);

// Converts every pixel of source into destination (same size required; destination is
// resized to the source when it differs). Large bitmaps are split into row bands over
// several threads. False when the transform or a bitmap is missing.
bool TranslateBitmapBits(const TransformHandle& transform, const TBitmap& source, TBitmap& destination);

// The same over raw rows: count rows of width pixels, each stride bytes apart, BGR.
bool TranslateRows(const TransformHandle& transform, const uint8_t* in, uint8_t* out, int width, int rows,
                   size_t stride);

}  // namespace tav::colour
