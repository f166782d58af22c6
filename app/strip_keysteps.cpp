#include "app/strip_keysteps.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "app/class_stripimages.h"

StripKeySteps::StripKeySteps(std::function<StripImages*()> model) : fModel(std::move(model)) {
  for (QTimer* t : {&fTake, &fLand}) {
    t->setSingleShot(true);
    t->setInterval(0);
  }
  fReleaseLost.setSingleShot(true);
  fReleaseLost.setInterval(kReleaseLostMs);
  QObject::connect(&fTake, &QTimer::timeout, [this] { Guarded([this] { TakeWaiting(); }); });
  QObject::connect(&fLand, &QTimer::timeout, [this] { Guarded([this] { Land(); }); });
  QObject::connect(&fReleaseLost, &QTimer::timeout, [this] {
    // Repeats queued behind a long step come first.
    fHeld = false;
    fLand.start(kReleaseSettleMs);
  });
}

uint32_t StripKeySteps::EventClockNow() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t StripKeySteps::Waited(uint64_t timestamp) {
  if (timestamp == 0) return 0;
  // The event clock has 32 bits: the difference is taken in them.
  const int64_t delay = static_cast<int32_t>(EventClockNow() - static_cast<uint32_t>(timestamp));
  fLeastDelay = std::min(fLeastDelay, delay);
  return delay - fLeastDelay;
}

void StripKeySteps::Press(int delta, bool autoRepeat, uint64_t timestamp) {
  // The press of a repeat whose release was taken for the last one.
  autoRepeat = !fKey.FirstPress(autoRepeat, timestamp);
  fHeld = autoRepeat;
  if (autoRepeat) fReleaseLost.start();
  else fReleaseLost.stop();
  const bool waited = Waited(timestamp) > kWaitedMs;
  // Presses that waited, and every press behind them, go to the next step together: the main
  // thread works through the queue in one step instead of one picture per press.
  if (waited || fTake.isActive()) {
    fWaiting += delta;
    fTake.start(0);
    return;
  }
  Step(delta);
}

void StripKeySteps::Release(bool autoRepeat, uint64_t timestamp) {
  if (autoRepeat) return;
  fKey.Release(autoRepeat, timestamp);
  if (!fHeld) return;
  fHeld = false;
  fReleaseLost.stop();
  fLand.start(kReleaseSettleMs);
}

void StripKeySteps::Reset() {
  fTake.stop();
  fLand.stop();
  fReleaseLost.stop();
  fWaiting = 0;
  fHeld = false;
}

bool StripKeySteps::Pending() const {
  if (fTake.isActive() || fLand.isActive() || fWaiting != 0) return true;
  const StripImages* model = fModel();
  return model && model->FullPictureWaits();
}

void StripKeySteps::Step(int delta) {
  StripImages* model = fModel();
  if (!model) return;
  if (fHeld) {
    // The full picture waits for the release.
    model->StepPreview(delta);
    return;
  }
  // A single press: the whole selection, preview then full picture, as always.
  if (delta < 0) model->Previous();
  else model->Next();
}

bool StripKeySteps::MustWait(const StripImages* model) {
  // A selection's load or a modal box runs the event loop: the step comes after it, never under
  // the caller or inside the box (whose answer is about the frame it names).
  return (model && model->Busy()) || QApplication::activeModalWidget();
}

bool StripKeySteps::Settle() {
  StripImages* model = fModel();
  if (!model) {
    Reset();
    return true;
  }
  if (!Pending()) return true;
  if (model->Busy()) return false;
  fTake.stop();
  fLand.stop();
  const int delta = std::exchange(fWaiting, 0);
  Guarded([&] {
    if (delta != 0) model->StepPreview(delta);
    model->LandSelection();
  });
  return true;
}

void StripKeySteps::TakeWaiting() {
  StripImages* model = fModel();
  if (MustWait(model)) {
    fTake.start(kBusyRetryMs);
    return;
  }
  const int delta = std::exchange(fWaiting, 0);
  if (model && delta != 0) model->StepPreview(delta);
  LandLater();
}

void StripKeySteps::LandLater() {
  // After the events already queued: a press among them steps on first.
  if (!fHeld) fLand.start(0);
}

void StripKeySteps::Land() {
  if (fHeld || fWaiting != 0 || fTake.isActive()) return;
  StripImages* model = fModel();
  if (!model) return;
  if (MustWait(model)) {
    fLand.start(kBusyRetryMs);
    return;
  }
  model->LandSelection();
}

template <class Fn>
void StripKeySteps::Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  } catch (...) {
    if (OnError) OnError("Unknown error");
  }
}
