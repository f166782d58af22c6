#pragma once
// The strip scroll box: one custom-painted widget over the strip model. Frames are geometry in
// the model (StripLeft, width, height); the widget paints only those in view, finds the frame
// under the mouse by a binary search, and scrolls a logical width of any size. Its height gives
// the frames' (by StripGeometry), and it lays them out when that changes.
#include <QAbstractScrollArea>
#include <algorithm>
#include <functional>

#include "app/class_stripimagepanel.h"
#include "app/strip_geometry.h"

class StripImages;
class StripImage;

// A frame's name as its tool tip shows it: wrapped, a long name between any two characters.
QString NameTip(const QString& name);

class TScrollBoxScroll : public QAbstractScrollArea {
 public:
  explicit TScrollBoxScroll(QWidget* parent = nullptr);
  ~TScrollBoxScroll() override;

  void SetModel(StripImages* model);
  StripImages* Model() const { return fModel; }

  // The strip's logical scroll state: position of the left edge, and the total width.
  int Position() const;
  void SetPosition(int position);
  int Range() const { return fRange; }
  void SetRange(int totalWidth);
  // The total width less a removed frame's, the scroll bar left as it is until the next layout
  // (a bar changed for each of many removals repaints each time).
  void NarrowRange(int width) { fRange = std::max(0, fRange - width); }
  // Visible width and the widget's height.
  int ClientWidth() const;
  int StripHeight() const { return height(); }
  // The frames' height: the strip's less its scroll bar and margins.
  int FrameHeight() const { return StripGeometry::FrameHeight(StripHeight()); }
  // Lays the frames out at FrameHeight() and sets the scroll range to their total width; the
  // position is then position (within the range). After a change of the frames' height their
  // pictures are fitted to it (the model asks for the reads this needs).
  void Relayout(int position = 0);

  void UpdateFrame(const StripImagePanel& panel);
  void RefreshNow();
  // The file-name display, read from the current settings at every paint.
  std::function<FrameNameDisplay()> NameSettings;
  FrameNameDisplay Names() const { return NameSettings ? NameSettings() : FrameNameDisplay{}; }
  // Every frame hidden (during a splitter drag).
  bool FramesHidden = false;

  // The frame at a viewport position, or nullptr.
  StripImage* FrameAt(const QPoint& viewportPos) const;
  // Called when the user scrolls the strip (the scroll bar, the wheel).
  std::function<void()> OnUserScroll;
  // Exceptions that escape a selection are reported here (message box in the program).
  std::function<void(const std::string&)> OnError;
  // Opens the strip's pop-up menu at a screen point: at a right click's release, after the
  // frame under it is selected, or at the menu key. Never at the press, where the window
  // system asks for it (the release of a drag would pick an item), nor after a right drag.
  std::function<void(QPoint global)> OnContextMenu;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void ApplyRange();
  void SetHover(StripImage* frame);

  StripImages* fModel = nullptr;
  int fRange = 0;
  int fLaidOutHeight = 0;  // the frame height of the last layout, 0 before the first
  StripImage* fHover = nullptr;
  QPoint fRightPressAt;  // screen point of the last right press
  // The vertical wheel's turn (eighths of a degree) or a touchpad's pixels not yet a whole frame.
  int fWheelAngle = 0;
  int fWheelPixels = 0;
};
