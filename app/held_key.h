#pragma once
// Tells the first press of a key from the repeats of the key held down, also where the window
// system's repeat flag is missing: a repeat is a release and a press of one timestamp, and the
// flag is lost when the press is not read yet as the release is handled (a busy main thread, a
// window being re-created). Timestamps are the window system's, in milliseconds.
#include <cstdint>

class HeldKey {
 public:
  // Whether a press starts a hold.
  bool FirstPress(bool autoRepeat, uint64_t timestamp) const {
    return !autoRepeat && (timestamp == 0 || timestamp != fReleasedAt);
  }
  void Release(bool autoRepeat, uint64_t timestamp) {
    if (!autoRepeat) fReleasedAt = timestamp;
  }

 private:
  uint64_t fReleasedAt = 0;  // timestamp of the last release
};
