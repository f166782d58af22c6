#include "app/dialog_widgets.h"

#include <QFrame>
#include <QLabel>
#include <algorithm>

void SetShapeColour(QFrame* shape, const QColor& fill) {
  shape->setStyleSheet(QString("QFrame { background-color: %1; border: 1px solid #c0c0c0; }").arg(fill.name()));
}

QFrame* ColourShape(QWidget* parent, int x, int y, int w, int h, const QColor& fill) {
  auto* f = new QFrame(parent);
  f->setGeometry(x, y, w, h);
  SetShapeColour(f, fill);
  return f;
}

QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

void HeadingWithLine(QWidget* parent, const QString& text, int x, int y, int lineX, int lineY, int lineWidth) {
  auto* line = new QFrame(parent);
  line->setGeometry(lineX, lineY, lineWidth, 2);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  QLabel* heading = PlacedLabel(parent, text, x, y);
  heading->setAutoFillBackground(true);  // opaque: the line stops at the caption
  heading->raise();
}

QFont DialogFont(const char* family, int points) {
  QFont f(family);
  f.setPointSize(points);
  return f;
}

void FitFormToLabels(QWidget* form, int width, int height) {
  int right = 0;
  for (const QLabel* l : form->findChildren<QLabel*>()) right = std::max(right, l->geometry().right() + 1);
  form->setFixedSize(std::max(width, right + 8), height);
}
