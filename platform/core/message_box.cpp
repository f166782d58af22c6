/*
 * Routes every message box through one atomic, process-wide sink pointer; with no sink installed,
 * the title and text go to standard error and the button set's default answer comes back.
 * RecordingMessageBoxes installs itself on construction and puts back the sink it replaced on
 * destruction, so nested recorders must end in the reverse order of their creation. Its mutex lets
 * boxes be shown from other threads while a test reads or clears the entries.
 */
#include "platform/core/message_box.h"

#include <atomic>
#include <cstdio>

namespace tav {

namespace {
std::atomic<MessageBoxSink*> g_sink{nullptr};

// Yes/No sets default to No and OK/Cancel to Cancel; mbYesNoCancel gets No as well, not Cancel.
int DefaultAnswer(MsgButtons buttons) {
  switch (buttons) {
    case mbYesNo:
    case mbYesNoCancel:
      return mrNo;
    case mbOKCancel:
      return mrCancel;
    default:
      return mrOk;
  }
}
}  // namespace

MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink) { return g_sink.exchange(sink); }

int ShowMessageBox(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  if (MessageBoxSink* sink = g_sink.load()) return sink->Show(title, text, icon, buttons);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  return DefaultAnswer(buttons);
}

RecordingMessageBoxes::RecordingMessageBoxes(int answer) : fAnswer(answer), fPrevious(SetMessageBoxSink(this)) {}

RecordingMessageBoxes::~RecordingMessageBoxes() { SetMessageBoxSink(fPrevious); }

int RecordingMessageBoxes::Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  std::lock_guard<std::mutex> lock(fMutex);
  fEntries.push_back({title, text, icon, buttons});
  return fAnswer;
}

std::vector<RecordingMessageBoxes::Entry> RecordingMessageBoxes::Entries() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fEntries;
}

void RecordingMessageBoxes::Clear() {
  std::lock_guard<std::mutex> lock(fMutex);
  fEntries.clear();
}

void RecordingMessageBoxes::SetAnswer(int answer) {
  std::lock_guard<std::mutex> lock(fMutex);
  fAnswer = answer;
}

void ShowApplicationException(std::exception_ptr error) {
  if (!error) return;
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  ShowMessageBox("Tavrolin", text, MsgIcon::Error);
}

}  // namespace tav
