#include "platform/gui/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextBoundaryFinder>
#include <QThread>

namespace tav {

QString BreakableText(const QString& text) {
  // Longer than this, a word (a path, a file name) may break at any character.
  constexpr qsizetype kLongWord = 24;
  QString out;
  out.reserve(text.size() * 2);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace()) ++end;
    const QString word = text.mid(start, end - start);
    if (word.size() <= kLongWord) {
      out += word;
    } else {
      // Between characters as the user sees them, never inside one.
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
      qsizetype from = 0;
      for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (from > 0) out += QChar(0x200B);  // zero width space: a break allowed here
        out += word.mid(from, at - from);
        from = at;
      }
    }
    while (end < text.size() && text.at(end).isSpace()) out += text.at(end++);
    start = end;
  }
  return out;
}

namespace {
int ShowOnThisThread(const std::string& title, const std::string& text, MsgIcon icon, MsgButtons buttons) {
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
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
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
  QMetaObject::invokeMethod(
      app, [&] { answer = ShowOnThisThread(title, text, icon, buttons); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace tav
