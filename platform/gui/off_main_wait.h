#pragma once
// Long work of the main thread run on a worker while the main thread keeps its window painted:
// it serves its event loop (paints, timers, the hand-overs of other threads) but no user input,
// which waits, in order, until the work has ended.
#include <functional>

namespace tav {

// Runs work to its end and returns then; an exception of work is rethrown here. Off the main
// thread, or without an application, work runs on the calling thread.
void RunOffMainServingPaints(const std::function<void()>& work);

}  // namespace tav
