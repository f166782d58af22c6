#pragma once
// Image orientation in the SDK's eight codes: 0 normal, 1 quarter turn clockwise, 2 half
// turn, 3 quarter turn counter-clockwise, 4 mirrored, 5 mirrored then quarter turn clockwise,
// 6 mirrored then half turn, 7 mirrored then quarter turn counter-clockwise.
#include "sdk/base/dng_types.h"

class dng_orientation {
 public:
  enum : uint32 {
    kNormal = 0,
    kRotate90CW = 1,
    kRotate180 = 2,
    kRotate90CCW = 3,
    kMirror = 4,
    kMirror90CW = 5,
    kMirror180 = 6,
    kMirror90CCW = 7,
    kUnknown = 8
  };

  dng_orientation() = default;

  static dng_orientation AdobeToDNG(uint32 adobe) { return dng_orientation(adobe); }
  static dng_orientation Normal() { return dng_orientation(kNormal); }
  static dng_orientation Rotate90CW() { return dng_orientation(kRotate90CW); }
  static dng_orientation Rotate180() { return dng_orientation(kRotate180); }
  static dng_orientation Rotate90CCW() { return dng_orientation(kRotate90CCW); }
  static dng_orientation Mirror() { return dng_orientation(kMirror); }
  static dng_orientation Mirror90CW() { return dng_orientation(kMirror90CW); }
  static dng_orientation Mirror180() { return dng_orientation(kMirror180); }
  static dng_orientation Mirror90CCW() { return dng_orientation(kMirror90CCW); }

  bool IsValid() const { return fAdobe < kUnknown; }
  bool NotValid() const { return !IsValid(); }

  uint32 GetAdobe() const { return fAdobe; }
  void SetAdobe(uint32 adobe) { fAdobe = adobe < kUnknown ? adobe : kUnknown; }

  // TIFF Orientation 1..8; other values give the unknown orientation, which reads back as 1.
  uint32 GetTIFF() const;
  void SetTIFF(uint32 tiff);

  // The same turn as transpose (FlipD) first, then horizontal, then vertical flips.
  bool FlipD() const;
  bool FlipH() const;
  bool FlipV() const;

  // Composition: a + b is a applied first, then b. -a undoes a.
  dng_orientation operator+(const dng_orientation& b) const;
  dng_orientation operator-() const;
  bool operator==(const dng_orientation& b) const { return fAdobe == b.fAdobe; }
  bool operator!=(const dng_orientation& b) const { return fAdobe != b.fAdobe; }

 private:
  explicit dng_orientation(uint32 adobe) : fAdobe(adobe) {}
  uint32 fAdobe = kNormal;
};
