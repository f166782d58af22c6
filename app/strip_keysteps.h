#pragma once
// The Left and Right keys over the strip, held or pressed faster than pictures load. A press that
// finds the main thread free is served at once, as a single press always was. Presses that waited
// behind the work of earlier ones (a held key's repeats, keys pressed during a render) are taken
// together in one step; while a key is held the frames passed over show their preview only, and
// the full picture is loaded for the frame where the keys stop. Main thread only.
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "app/held_key.h"

class StripImages;

class StripKeySteps {
 public:
  // model: the strip model of the moment (null while there is none).
  explicit StripKeySteps(std::function<StripImages*()> model);

  // A press of Left (delta -1) or Right (+1). timestamp: the window system's time of the event
  // in milliseconds, 0 when unknown (the press is then taken as not having waited).
  void Press(int delta, bool autoRepeat, uint64_t timestamp);
  // A release; the last one of a held key (not a repeat) lets the selection land.
  void Release(bool autoRepeat, uint64_t timestamp);
  // The model goes or is replaced: nothing that waits is kept.
  void Reset();
  // Steps or a full picture are still to come.
  bool Pending() const;
  // Makes what is still to come now: the presses that waited are taken and the selection lands,
  // so that what follows them (a command, a click) acts where they led. False, with nothing done,
  // while a selection's load is on the stack.
  bool Settle();
  // A failure while stepping or landing (the main form reports it).
  std::function<void(const std::string&)> OnError;

  // The window system's clock as event timestamps count it: milliseconds of the monotonic clock
  // (local X servers and compositors), 32 bits.
  static uint32_t EventClockNow();

  // A press that waited this long for the main thread joins the next step.
  static constexpr int kWaitedMs = 30;
  // A held key whose release never comes (focus moved away): it counts as released after this.
  static constexpr int kReleaseLostMs = 1000;
  // A key repeat is a release and a press of one timestamp. When the press is not read yet as the
  // release is handled, the release looks like the last one: the selection lands only after this.
  static constexpr int kReleaseSettleMs = 50;
  // A step or landing due while a selection's load or a modal box runs the event loop waits this
  // long.
  static constexpr int kBusyRetryMs = 50;

 private:
  // How long the event waited; learns the least delay seen, so a server on another clock only
  // makes presses wait for the next step, never lose one.
  int64_t Waited(uint64_t timestamp);
  static bool MustWait(const StripImages* model);
  void Step(int delta);
  void TakeWaiting();
  void Land();
  void LandLater();
  template <class Fn>
  void Guarded(Fn&& fn);

  std::function<StripImages*()> fModel;
  QTimer fTake;         // the presses that waited, taken together
  QTimer fLand;         // the full picture, once no press waits
  QTimer fReleaseLost;  // a held key's release that never came
  int fWaiting = 0;     // their frames, net
  bool fHeld = false;   // a repeat came and the release not yet
  HeldKey fKey;  // a repeat whose flag was lost
  int64_t fLeastDelay = 0;
};
