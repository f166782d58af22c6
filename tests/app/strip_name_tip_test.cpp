/*
 * Shows NameTip's tip for long, plain and markup-laden names by QToolTip near the screen's right
 * edge, then checks the tip lies inside the usable screen, is sized for its wrapped text, and
 * reads back as exactly the name.
 */
#include "app/class_scrollboxscroll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <string>

// A frame's name tip stays on the screen and shows the whole name, however long, with the
// name's own characters (markup characters included, nothing added that a reader sees).
TEST(StripNameTip, ALongNameWrapsOnTheScreenAndShowsWhole) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QString names[] = {
      QString::fromStdString("IMG_20261217_120000_" + std::string(150, 'x') + "_2026-12-17_12-00-00.jpg"),
      "holiday trip to the mountains with the whole family and friends, " + QString(30, 'y') + " day two.dng",
      "a <b>bold</b> & plain name.jpg",
      "short.jpg",
  };
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    // Anchored 40 pixels from the right edge, a long name only stays on screen if the tip wraps or
    // moves.
    QToolTip::showText(QPoint(screen.right() - 40, screen.center().y()), NameTip(name), &owner);
    QApplication::processEvents();
    QLabel* tip = nullptr;
    // QTipLabel is Qt's private tip class, so the shown tip is found among top-level widgets by
    // class name.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(screen.contains(tip->geometry())) << tip->geometry().width() << "x" << tip->geometry().height();
    EXPECT_LE(tip->minimumSizeHint().width(), tip->width());
    EXPECT_LE(tip->heightForWidth(tip->width()), tip->height());
    QTextDocument shown;
    shown.setHtml(tip->text());
    // Zero-width spaces are removed before comparing, so inserted break points pass while any
    // other added or lost character fails.
    EXPECT_EQ(shown.toPlainText().remove(QChar(0x200B)), name);
    QToolTip::hideText();
    QApplication::processEvents();
  }
}
