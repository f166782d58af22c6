/*
 * Shows a Qt message box and turns the button pressed into the program's result codes.
 * Construction installs this object as the message-box sink and keeps the previous one;
 * destruction puts that one back, so nested instances restore the right sink only when destroyed
 * in reverse order. Show runs the dialog directly on the application's thread, or when there is no
 * application; from any other thread it hands the dialog to the application's thread and blocks
 * until it is answered.
 */
#include "platform/gui/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/gui/breakable_text.h"

namespace tav {

namespace {
int ShowOnThisThread(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  // With no active window the parent is null and the box stands alone.
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QString::fromStdString(title));
  // A long name wraps inside the box, which thus keeps to the screen's width.
  box.setText(BreakableText(QString::fromStdString(text)));
  switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (buttons) {
    case mbOKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case mbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case mbYesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    // Any other button set, including plain OK, gets a single OK button.
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    // A result that is none of the four buttons counts as Cancel.
    default: return mrCancel;
  }
}
}  // namespace

QtMessageBoxes::QtMessageBoxes() : fPrevious(SetMessageBoxSink(this)) {}

QtMessageBoxes::~QtMessageBoxes() { SetMessageBoxSink(fPrevious); }

int QtMessageBoxes::Show(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return ShowOnThisThread(title, text, icon, buttons);
  // Dialogs belong to the main thread: a worker waits for the answer there.
  int answer = mrCancel;
  // The blocking connection returns only after the lambda has run, so capturing answer by
  // reference is valid.
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnThisThread(title, text, icon, buttons); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace tav
