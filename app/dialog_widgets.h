#pragma once
// Small builders shared by the program's dialogs: controls placed at the form resource's
// coordinates (96 dots per inch).
#include <QColor>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QFrame;
class QLabel;
class QWidget;

// A filled rectangle with a silver outline, as the class library's shapes draw.
QFrame* ColourShape(QWidget* parent, int x, int y, int w, int h, const QColor& fill);
void SetShapeColour(QFrame* shape, const QColor& fill);
// A label at x,y sized to its text.
QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y);
// A heading label with a line under it, as a caption over a top-line bevel.
void HeadingWithLine(QWidget* parent, const QString& text, int x, int y, int lineX, int lineY, int lineWidth);
QFont DialogFont(const char* family, int points);
// Fixes the form's size at width x height, wider when a label's text needs more room (the
// resource's font may be missing, and its stand-in be wider).
void FitFormToLabels(QWidget* form, int width, int height);

// Where a window whose client is preferred (never below minimum) goes in an area, with frame
// around its client: the client rectangle, as large as the area holds, centred; a window larger
// than the area keeps its top-left corner (the title bar) inside.
QRect FittedGeometry(QSize preferred, QSize minimum, const QRect& area, const QMargins& frame);

// At a fractional display scale a window's logical frame and area are rounded device sizes: the
// frame may be a device pixel wider on each side, the area a device pixel smaller, than they say.
// Grows each side of frame that has one by a logical pixel and takes one off area's right and
// bottom, so that what fits them fits in device pixels too. Whole scales: unchanged.
void AllowForRounding(QRect& area, QMargins& frame, qreal ratio);

// Keeps a dialog inside the available area of its screen at every showing, sized and centred by
// FittedGeometry. The dialog calls Fit as it is shown. The window manager's frame is known only
// once the window is up: a dialog whose frame then leaves the area is placed again.
class ScreenFit : public QObject {
 public:
  // preferred: the dialog's client size where room allows.
  ScreenFit(QWidget* dialog, std::function<QSize()> preferred);
  // The area to fit in; the available area of the dialog's screen when unset.
  std::function<QRect()> Area;
  void Fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QRect AreaNow() const;
  QMargins Frame();
  void Place();

  QWidget* fDialog;
  std::function<QSize()> fPreferred;
  QMargins fKnownFrame;
  bool fCheckPending = false;
};
