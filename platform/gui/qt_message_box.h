#pragma once
// The program's message-box sink: Qt dialogs, always shown on the main thread.
#include "platform/core/message_box.h"

namespace tav {

class QtMessageBoxes : public MessageBoxSink {
 public:
  QtMessageBoxes();
  ~QtMessageBoxes() override;
  int Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) override;

 private:
  MessageBoxSink* fPrevious;
};

}  // namespace tav
