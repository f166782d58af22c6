#pragma once
// The viewer's zoom bar (and the marker sliders): a track bar with left-button handlers that
// keeps the keyboard focus where it is and leaves the wheel to its form.
#include <QSlider>
#include <functional>

class TTrackBarMouse : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBarMouse(QWidget* owner);

  // Empty unless the owner sets them; called with the bar as sender.
  std::function<void(TTrackBarMouse*)> OnLButtonDown;
  std::function<void(TTrackBarMouse*)> OnLButtonUp;

  // A focus request leaves the focus where it is.
  void SetFocus() {}

  // The class-library bar clamps: a position outside the range lands on its nearer end.
  void SetPosition(int position) { setValue(position); }
  int Position() const { return value(); }

  // Keyboard-cue resets sent so far (one per left press and one per left release).
  int UiStateResets() const { return fUiStateResets; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  int fUiStateResets = 0;
};
