#pragma once
// Colour transforms from sRGB toward one destination profile, one per rendering intent, and
// their application to 24-bit bitmaps.
#include <array>
#include <cstdint>

#include "platform/gui/colour_system.h"

class ICCProfile;
class TBitmap;

class Proofing {
 public:
  // Transform types: the index that selects a transform.
  enum : uint32_t { kPerceptual = 0, kRelativeColorimetric = 1, kSaturation = 2, kAbsoluteColorimetric = 3 };
  // Source colour space of the proof transforms: the platform's default space (sRGB).
  static constexpr uint32_t kWindowsColorSpace = 0x57696E20;  // 'Win '

  Proofing() = default;
  Proofing(const Proofing&) = delete;
  Proofing& operator=(const Proofing&) = delete;

  // Rebuild the four proof transforms toward destination (optionally through target, whose
  // rendering the destination then shows). Always false: the handles tell success.
  bool CreateSingleColorTransform(const ICCProfile* destination);
  bool CreateSingleColorTransform(const ICCProfile* destination, const ICCProfile* target);

  // Converts source's pixels with the transform of type into destination; does nothing with
  // a missing bitmap, a type above 3 or a missing transform.
  void Go(uint32_t type, bool proof, TBitmap* destination, const TBitmap* source);

  // The transform Go would use.
  tav::colour::TransformHandle GetColorTransformHandle(uint32_t type, bool proof) const;

  // The monitor profile to convert to; not owned. Written by the viewer.
  const ICCProfile* DestinationProfile = nullptr;

 private:
  std::array<tav::colour::TransformHandle, 4> fProofTransforms;
  // Built by no command of the system; Go without proof finds them empty.
  std::array<tav::colour::TransformHandle, 4> fChainTransforms;
  uint32_t fColorSpaceType = kWindowsColorSpace;
  // The profiles the proof transforms were last built for: identical requests reuse them
  // (the transforms would come out the same).
  const tav::colour::Profile* fBuiltDestination = nullptr;
  const tav::colour::Profile* fBuiltTarget = nullptr;
  tav::colour::ProfileHandle fKeepDestination, fKeepTarget;
};
