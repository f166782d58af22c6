#pragma once
// Connects the hand-overs of TThread to the Qt event loop: once installed, a queued hand-over
// posts an event to the main thread, whose handler runs CheckSynchronize().
namespace tav {

// Call once on the main thread after the QApplication exists (again is harmless).
void InstallSynchronizeDispatcher();

}  // namespace tav
