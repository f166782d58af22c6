#pragma once
// The program's message-box sink: Qt dialogs, always shown on the main thread.
#include <QString>

#include "platform/core/message_box.h"

namespace tav {

// text with a break allowed between any two characters of a word too long for a line (a path or
// file name): a word-wrapped label then shows all of it inside its width.
QString BreakableText(const QString& text);

class QtMessageBoxes : public MessageBoxSink {
 public:
  QtMessageBoxes();
  ~QtMessageBoxes() override;
  int Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) override;

 private:
  MessageBoxSink* fPrevious;
};

}  // namespace tav
