#pragma once
// Long work of the main thread run on a worker while the main thread serves its event loop
// (paints, timers, the hand-overs of other threads). The user's input is held back meanwhile and
// handed on, in its order, once no such wait runs any more, and so is a request to close a
// window; the keyboard's menu request and an open menu are served, what is chosen from it runs
// behind the wait. The close of the program's own window ends the waits at once: a helper the
// work runs is stopped (HelperStopScope), and nothing opens after it.
#include <functional>

namespace tav {

// Runs work to its end and returns then; an exception of work is rethrown here. Off the main
// thread, or without an application, work runs on the calling thread.
void RunOffMainServingPaints(const std::function<void()>& work);

// Whether the caller runs on the application's thread.
bool OnMainThread();

// On the main thread, true from a close of the program asked during such a wait until the close
// is made again: no window is to open meanwhile (a failed read's message).
bool ProgramCloseHeld();

// On the main thread, true while such a wait holds user input back.
bool InputHeldBack();

// On the main thread: runs fn at once, or, while user input is held back for such a wait, after
// the input held so far, in its order (a command chosen from a menu during the wait). Dropped
// when the program's close ends the wait.
void AfterHeldInput(std::function<void()> fn);

}  // namespace tav
