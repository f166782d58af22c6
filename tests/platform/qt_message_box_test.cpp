#include "platform/gui/qt_message_box.h"
#include "platform/gui/breakable_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <string>

namespace {

QString WithoutBreaks(QString s) { return s.remove(QChar(0x200B)); }

}  // namespace

// A long word (a file name, a path) may break between any two of its characters, never inside
// one; short words and the spaces between words stay as they are.
TEST(QtMessageBox, LongWordsMayBreakBetweenCharacters) {
  const QString longName = "IMG_20261217_120000_a_very_long_name_without_any_spaces_2026-12-17_12-00-00.jpg";
  struct Case {
    QString text;
    bool breaks;
  } cases[] = {
      {"Are you sure you want to move this file to the trash?", false},
      {"Are you sure you want to move this file to the trash?\n" + longName, true},
      {"/home/user/Pictures/2026/holiday/mountains/IMG_0001.dng", true},
      // A name that was not UTF-8 and a picture character outside the basic plane, with combining
      // marks: none of them is split.
      {QString::fromUtf8("name-\xEF\xBF\xBD\xEF\xBF\xBD-latin1-cafe\xCC\x81-\xF0\x9F\x93\xB7\xF0\x9F\x93\xB7-2026-12-17-12-00.jpg"),
       true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QString out = tav::BreakableText(c.text);
    EXPECT_EQ(WithoutBreaks(out), c.text);
    EXPECT_EQ(out.contains(QChar(0x200B)), c.breaks);
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
      if (out.at(i + 1) != QChar(0x200B)) continue;
      EXPECT_FALSE(out.at(i).isHighSurrogate()) << "inside a character at " << i;
      if (i + 2 < out.size()) {
        EXPECT_FALSE(out.at(i + 2).isMark()) << "before a combining mark at " << i;
      }
    }
  }
}

// The box for a long file name stays inside the screen, and its text shows whole: no line is
// wider than the label, nor the lines taller than it.
TEST(QtMessageBox, ABoxForALongNameFitsTheScreenAndShowsAllOfIt) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const std::string names[] = {
      "IMG_20261217_120000_" + std::string(120, 'x') + "_2026-12-17_12-00-00.jpg",
      "/home/user/Pictures/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/" + std::string(60, 'c') + ".dng",
      "short.jpg",
  };
  tav::QtMessageBoxes boxes;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_TRUE(area.contains(box->frameGeometry())) << box->frameGeometry().width() << "x" << box->frameGeometry().height();
      const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      ASSERT_NE(label, nullptr);
      EXPECT_LE(label->minimumSizeHint().width(), label->width());
      if (label->wordWrap()) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
      } else {
        EXPECT_LE(label->sizeHint().width(), label->width());
      }
      box->reject();
    });
    tav::ShowMessageBox("Delete File", "Are you sure you want to move this file to the trash?\n" + name,
                        tav::MsgIcon::Question, tav::mbYesNo);
    EXPECT_TRUE(seen);
  }
}
