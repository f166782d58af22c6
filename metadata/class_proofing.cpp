#include "metadata/class_proofing.h"

#include <algorithm>
#include <cstring>

#include "metadata/class_iccprofile.h"
#include "platform/core/tbitmap.h"

namespace {
// Intent of each transform type, in order: perceptual (images), relative colorimetric
// (graphics), saturation (business), absolute colorimetric.
constexpr tav::colour::Intent kIntentOfType[4] = {
    tav::colour::Intent::Perceptual, tav::colour::Intent::RelativeColorimetric, tav::colour::Intent::Saturation,
    tav::colour::Intent::AbsoluteColorimetric};
}  // namespace

bool Proofing::CreateSingleColorTransform(const ICCProfile* destination) {
  return CreateSingleColorTransform(destination, nullptr);
}

bool Proofing::CreateSingleColorTransform(const ICCProfile* destination, const ICCProfile* target) {
  tav::colour::ProfileHandle dest = destination ? destination->Handle() : nullptr;
  tav::colour::ProfileHandle targ = target ? target->Handle() : nullptr;
  const bool same = dest && dest.get() == fBuiltDestination && targ.get() == fBuiltTarget;
  if (same) return false;
  for (auto& t : fProofTransforms) t.reset();
  fBuiltDestination = nullptr;
  fBuiltTarget = nullptr;
  fKeepDestination.reset();
  fKeepTarget.reset();
  if (!dest) return false;
  for (int type = 0; type < 4; ++type)
    fProofTransforms[type] = tav::colour::CreateColorTransform(kIntentOfType[type], dest, targ);
  // Held so that the cache key cannot be reused by another profile at the same address.
  fKeepDestination = dest;
  fKeepTarget = targ;
  fBuiltDestination = dest.get();
  fBuiltTarget = targ.get();
  return false;
}

tav::colour::TransformHandle Proofing::GetColorTransformHandle(uint32_t type, bool proof) const {
  if (type > 3) return nullptr;
  return proof ? fProofTransforms[type] : fChainTransforms[type];
}

void Proofing::Go(uint32_t type, bool proof, TBitmap* destination, const TBitmap* source) {
  if (!destination || !source || type > 3) return;
  const tav::colour::TransformHandle transform = GetColorTransformHandle(type, proof);
  if (!transform) return;
  if (destination->Width() == source->Width() && destination->Height() == source->Height()) {
    tav::colour::TranslateBitmapBits(transform, *source, *destination);
    return;
  }
  // A destination of another size receives the converted picture at its top-left corner,
  // clipped to its own size; the rest of it is left alone.
  TBitmap converted;
  if (!tav::colour::TranslateBitmapBits(transform, *source, converted)) return;
  const int w = std::min(destination->Width(), converted.Width());
  const int h = std::min(destination->Height(), converted.Height());
  for (int y = 0; y < h; ++y) std::memcpy(destination->ScanLine(y), converted.ScanLine(y), static_cast<size_t>(w) * 3);
}
