#pragma once
// One interface for every message box of the system. The program installs a Qt sink; tests
// install a recorder; without a sink, messages go to standard error and get the default answer.
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace tav {

enum class MsgIcon { None, Information, Warning, Error, Question };

// Button sets and answers, numbered as the class library numbers them.
enum MsgButtons { mbOK = 0, mbOKCancel = 1, mbYesNo = 4, mbYesNoCancel = 3 };
enum MsgResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  virtual int Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) = 0;
};

// Installs the process-wide sink (nullptr restores the default); returns the previous one.
MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink);

// Shows a message box through the installed sink; returns its answer.
int ShowMessageBox(const std::string& title, const std::string& text, MsgIcon icon = MsgIcon::Information,
                   MsgButtons buttons = mbOK);

// The application's standard exception dialog: an exception that escaped an event handler,
// shown with its message (an empty one when it is no standard exception); the program goes on.
void ShowApplicationException(std::exception_ptr error);

// Records every message and answers with a preset result; installs itself while it lives.
class RecordingMessageBoxes : public MessageBoxSink {
 public:
  struct Entry {
    std::string title;
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
  };
  explicit RecordingMessageBoxes(int answer = mrOk);
  ~RecordingMessageBoxes() override;
  int Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) override;
  std::vector<Entry> Entries() const;
  void Clear();
  void SetAnswer(int answer);

 private:
  mutable std::mutex fMutex;
  std::vector<Entry> fEntries;
  int fAnswer;
  MessageBoxSink* fPrevious;
};

}  // namespace tav
