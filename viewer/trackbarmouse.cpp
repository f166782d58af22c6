#include "viewer/trackbarmouse.h"

#include <QMouseEvent>
#include <QWheelEvent>

TTrackBarMouse::TTrackBarMouse(QWidget* owner) : QSlider(Qt::Horizontal, owner) {
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::NoFocus);
  setPageStep(1);
  setSingleStep(1);
}

void TTrackBarMouse::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    ++fUiStateResets;
    if (OnLButtonDown) OnLButtonDown(this);
  }
  QSlider::mousePressEvent(e);
}

void TTrackBarMouse::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    ++fUiStateResets;
    if (OnLButtonUp) OnLButtonUp(this);
  }
  QSlider::mouseReleaseEvent(e);
}

void TTrackBarMouse::wheelEvent(QWheelEvent* e) {
  // The form's wheel handlers own the zoom; the bar itself does not step on the wheel.
  e->ignore();
}
