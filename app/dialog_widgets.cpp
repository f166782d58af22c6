/*
 * Builds the dialogs' fixed-position controls and keeps a dialog on its screen. ScreenFit filters
 * the dialog's events. Fit calls Place, which takes the area and the frame and widens them for
 * fractional scales. Place then sizes and moves the dialog by FittedGeometry. Fit also arms a
 * check: the first paint afterwards queues one more Place if the framed window has left the area.
 */
#include "app/dialog_widgets.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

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
  // geometry().right() is the label's last pixel column, so adding 1 gives its outer edge; 8
  // pixels are kept past the widest label.
  for (const QLabel* l : form->findChildren<QLabel*>()) right = std::max(right, l->geometry().right() + 1);
  form->setFixedSize(std::max(width, right + 8), height);
}

QRect FittedGeometry(QSize preferred, QSize minimum, const QRect& area, const QMargins& frame) {
  // Example: preferred 800x600, area 0,0 1000x500, frame 1,30,1,1. The client is bounded to
  // 998x469 and the outer size is 802x500, so x=99, y=0, and the client starts at 100,30 with size
  // 800x469.
  const QSize size = preferred.boundedTo(area.size().shrunkBy(frame)).expandedTo(minimum).expandedTo(QSize(1, 1));
  const QSize outer = size.grownBy(frame);
  // When the minimum makes the window wider or taller than the area, max(0, ...) puts its frame at
  // the area's left or top edge.
  const int x = area.x() + std::max(0, (area.width() - outer.width()) / 2);
  const int y = area.y() + std::max(0, (area.height() - outer.height()) / 2);
  return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

void AllowForRounding(QRect& area, QMargins& frame, qreal ratio) {
  // !(ratio > 0) also turns away a NaN ratio. At 1.5, a frame of 0,30,4,4 becomes 0,31,5,5.
  if (!(ratio > 0) || ratio == std::floor(ratio)) return;
  const auto grow = [](int m) { return m > 0 ? m + 1 : m; };
  frame = QMargins(grow(frame.left()), grow(frame.top()), grow(frame.right()), grow(frame.bottom()));
  area.adjust(0, 0, -1, -1);
}

ScreenFit::ScreenFit(QWidget* dialog, std::function<QSize()> preferred)
    : QObject(dialog), fDialog(dialog), fPreferred(std::move(preferred)) {
  dialog->installEventFilter(this);
}

QRect ScreenFit::AreaNow() const {
  if (Area) return Area();
  const QWidget* owner = fDialog->parentWidget();
  const QScreen* screen = owner ? owner->screen() : fDialog->screen();
  return screen ? screen->availableGeometry() : QRect();
}

QMargins ScreenFit::Frame() {
  const QWindow* own = fDialog->windowHandle();
  // The frame is remembered only from a visible window with real margins; later calls reuse it
  // while the dialog is hidden.
  if (own && fDialog->isVisible() && !own->frameMargins().isNull()) fKnownFrame = own->frameMargins();
  if (!fKnownFrame.isNull()) return fKnownFrame;
  // Before the dialog was first up: the frame of the window that owns it.
  const QWidget* owner = fDialog->parentWidget();
  const QWindow* ownerWindow = owner ? owner->window()->windowHandle() : nullptr;
  return ownerWindow ? ownerWindow->frameMargins() : QMargins();
}

void ScreenFit::Place() {
  QRect area = AreaNow();
  // With no screen known, the dialog keeps its size and place.
  if (area.isEmpty()) return;
  QMargins frame = Frame();
  AllowForRounding(area, frame, fDialog->devicePixelRatioF());
  const QSize minimum = fDialog->minimumSize().expandedTo(fDialog->minimumSizeHint());
  const QRect client = FittedGeometry(fPreferred(), minimum, area, frame);
  fDialog->resize(client.size());
  fDialog->move(client.topLeft() - QPoint(frame.left(), frame.top()));  // a window's position is its frame's
}

void ScreenFit::Fit() {
  Place();
  fCheckPending = true;
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* e) {
  // The first paint comes once the window manager has framed the window.
  if (watched == fDialog && e->type() == QEvent::Paint && fCheckPending) {
    // Cleared at once, so that only the first paint after each Fit queues the check; the
    // zero-delay timer runs it after that paint is handled.
    fCheckPending = false;
    QTimer::singleShot(0, this, [this] {
      if (fDialog->isVisible() && !AreaNow().contains(fDialog->frameGeometry())) Place();
    });
  }
  return QObject::eventFilter(watched, e);
}
