/*
 * Builds the viewer form's bottom bar, lays it out along the foot of the window, passes images to
 * the main ViewPanel and its hidden twin, and turns zoom-bar positions into zoom factors. Buttons,
 * menu commands and wheel notches all move the zoom bar. Its valueChanged signal runs ZoomChanged,
 * which calls ZoomChange, refreshes the picture and fires OnZoomChanged. SetPercentage then
 * rewrites the labels and lays the bar out again. fZoomBusy, fWheelGuard and fCommandZoom mark
 * these nested steps. Initialize creates both panels and must follow the owner's flags. Until it
 * runs, fPanel is null and most methods return early.
 */
#include "viewer/viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gui/colour_value.h"
#include "viewer/markers.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewpanel.h"

namespace {
// BarHeight reports this height only while the bar is shown, so ViewHeight is the whole client
// area when the bar is hidden.
constexpr int kBarHeight = 34;
// Design places in the left bar group: the separator after the percentage, the 1:1 label, the
// separator after it, and the group's width. Longer label texts push them right.
constexpr int kBevel2Left = 413;
constexpr int kOneToOneLeft = 431;
constexpr int kBevel1Left = 534;
constexpr int kBasicWidth = 549;
// Zoom-bar positions 1..8: 2^(p-1) sixteenths.
constexpr float kZoomPowers[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
// Position 0 is fit. ZoomChange clamps every other position to 1..8, so kZoomPowers[0] is never
// read.
constexpr int kFitPosition = 0;
// Position 5 is 16/16 = 1.0, which is one image pixel per device pixel. Position 1 gives 1/16 and
// position 8 gives 128/16 = 8.
constexpr int kFullSizePosition = 5;

QFont BarFont() {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  return f;
}

// Button pictures drawn at the device resolution of the bar.
QIcon Glyph(int kind) {
  // Coordinates below are in a 40-pixel square, and SpeedButton shows the icon at 20x20. Kinds 0,
  // 1 and 2 are centre, full size and fit; any other kind draws the gear, and the settings button
  // passes 3.
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(40, 40, 40), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  p.setPen(pen);
  switch (kind) {
    case 0:  // centre: cross in a ring
      p.drawEllipse(QPointF(20, 20), 10, 10);
      p.drawLine(20, 4, 20, 14);
      p.drawLine(20, 26, 20, 36);
      p.drawLine(4, 20, 14, 20);
      p.drawLine(26, 20, 36, 20);
      break;
    case 1: {  // full size: 1:1
      QFont f(QStringLiteral("Tahoma"));
      f.setPixelSize(20);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, QStringLiteral("1:1"));
      break;
    }
    case 2:  // fit: four corners
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          // For sx = sy = -1 the corner is at (7,9), with strokes to (15,9) and (7,17): a bracket
          // pointing inward at the top-left.
          const QPointF c(20 + sx * 13, 20 + sy * 11);
          p.drawLine(c, c - QPointF(sx * 8, 0));
          p.drawLine(c, c - QPointF(0, sy * 8));
        }
      p.drawRect(QRectF(13, 14, 14, 12));
      break;
    default: {  // settings: gear
      p.setBrush(QColor(40, 40, 40));
      // Eight teeth, one every 45 degrees, each running from radius 8 to radius 16. save/restore
      // keeps the rotations from adding up.
      for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(20, 20);
        p.rotate(i * 45);
        p.drawRect(QRectF(-3, -16, 6, 8));
        p.restore();
      }
      p.drawEllipse(QPointF(20, 20), 10, 10);
      p.setBrush(QColor(192, 192, 192));
      p.drawEllipse(QPointF(20, 20), 4, 4);
      break;
    }
  }
  return QIcon(pm);
}

QToolButton* SpeedButton(QWidget* parent, int x, int y, const QString& hint, int glyph) {
  auto* b = new QToolButton(parent);
  b->setGeometry(x, y, 28, 25);
  b->setToolTip(hint);
  b->setIcon(Glyph(glyph));
  b->setIconSize(QSize(20, 20));
  b->setAutoRaise(true);
  // NoFocus lets a click on the button leave the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QLabel* BarLabel(QWidget* parent, int x, int y, int w, int h, const QString& text, const QColor& colour) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, h);
  l->setFont(BarFont());
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, colour);
  l->setPalette(pal);
  return l;
}

QFrame* Separator(QWidget* parent, int x, int y) {
  auto* f = new QFrame(parent);
  f->setGeometry(x, y, 10, 23);
  f->setFrameShape(QFrame::VLine);
  f->setFrameShadow(QFrame::Sunken);
  return f;
}

// Fixed point with two decimals: the locale's decimal separator, never a group separator.
QString Fixed2(double v) {
  QLocale locale;
  // For example, 1234.5 gives "1234.50" in an English locale and "1234,50" in a German one.
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.toString(v, 'f', 2);
}
}  // namespace

bool BitmapToClipboard(const QImage& image) {
  if (image.isNull()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  // Converting to RGB888 drops any alpha. The true result does not confirm that the clipboard
  // accepted the image.
  clipboard->setImage(image.convertToFormat(QImage::Format_RGB888));
  return true;
}

TFViewer::TFViewer(QWidget* owner) : QWidget(owner) {
  setWindowFlags(Qt::Widget);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(true);
  fColor = ColorFromValue(-16777199);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, fColor);
  // With autoFill on, every part of the form not covered by a panel shows this colour; SetColor
  // changes it later.
  setPalette(pal);
  BuildBar();
  // BuildBar must run first, because pnBasic is the bar's parent. The range 0..8 matches the
  // positions of kZoomPowers.
  fZoomBar = new TTrackBarMouse(pnBasic);
  fZoomBar->setGeometry(137, 7, 182, 27);
  fZoomBar->setRange(0, 8);
  connect(fZoomBar, &QSlider::valueChanged, this, [this] {
    // While FormMouseWheel sets the position, fWheelGuard keeps this signal from zooming.
    // FormMouseWheel then calls ZoomChanged once itself, after recording the pointer.
    if (!fWheelGuard) ZoomChanged();
  });
  fZoomBar->show();
  RenderDivisor = 1;
  fWheelGuard = false;
  fExifItems.Initialize();
  BuildMonitorProfileList();
  fZoomBusy = false;
  fMoveDisabled = false;
  // The filter is installed on the application, so eventFilter sees key events for every object.
  // The destructor removes it.
  qApp->installEventFilter(this);
}

TFViewer::~TFViewer() {
  qApp->removeEventFilter(this);
  delete fPanel;
  delete fTwin;
}

void TFViewer::BuildBar() {
  lbDamaged = new QLabel(QStringLiteral("This DNG is damaged and can't be shown..."), this);
  lbDamaged->setAlignment(Qt::AlignCenter);
  lbDamaged->setWordWrap(true);
  lbDamaged->setAutoFillBackground(true);
  {
    QPalette pal = lbDamaged->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, ColorFromValue(0xF0FBFF));  // clCream
    lbDamaged->setPalette(pal);
    QFont f(QStringLiteral("Trebuchet MS"));
    f.setPixelSize(17);
    f.setBold(true);
    lbDamaged->setFont(f);
  }
  lbDamaged->hide();

  pnControlsStatic = new QWidget(this);
  pnControlsStatic->setAutoFillBackground(true);
  // The bar's Enter events come through eventFilter, which fires OnViewerMouseEnter just as the
  // form's own enterEvent does.
  pnControlsStatic->installEventFilter(this);
  pnBasic = new QWidget(pnControlsStatic);
  pnBasic->setGeometry(0, 0, kBasicWidth, kBarHeight);
  btCenter = SpeedButton(pnBasic, 6, 4, QStringLiteral("Center"), 0);
  sbFullSize = SpeedButton(pnBasic, 44, 4, QStringLiteral("Full size"), 1);
  btFit = SpeedButton(pnBasic, 73, 4, QStringLiteral("Fit"), 2);
  connect(btCenter, &QToolButton::clicked, this, [this] { Center(); });
  connect(sbFullSize, &QToolButton::clicked, this, [this] { FullSize(); });
  connect(btFit, &QToolButton::clicked, this, [this] { Fit(); });
  lbOneTo = BarLabel(pnBasic, 114, 10, 22, 14, QStringLiteral("1:1"), Qt::black);
  lbPercent = BarLabel(pnBasic, 328, 10, 84, 14, QStringLiteral("0"), Qt::black);
  // These are the design places; LayoutZoomLabels may move the separators and lbOneToOne to the
  // right, never to the left.
  Bevel2 = Separator(pnBasic, kBevel2Left, 6);
  lbOneToOne = BarLabel(pnBasic, kOneToOneLeft, 10, 100, 14, QStringLiteral("1:1 = "), QColor(100, 100, 100));
  Bevel1 = Separator(pnBasic, kBevel1Left, 5);

  pnSettings = new QWidget(pnControlsStatic);
  pnSettings->resize(38, kBarHeight);
  sbSettings = SpeedButton(pnSettings, 4, 4, QStringLiteral("Settings..."), 3);
  connect(sbSettings, &QToolButton::clicked, this, [this] { DoSettings(); });
  // Initialize shows or hides the settings and cursor groups according to the owner's flags.
  // pnStatus stays visible, so it always takes 35 pixels on the right.
  pnSettings->hide();
  pnStatus = new QWidget(pnControlsStatic);
  pnStatus->resize(35, kBarHeight);
  pnIndicator = new QFrame(pnStatus);
  static_cast<QFrame*>(pnIndicator)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnIndicator->setGeometry(13, 8, 17, 17);
  pnIndicator->setAutoFillBackground(true);
  pnIndicator->hide();
  pnXY = new QWidget(pnControlsStatic);
  pnXY->resize(76, kBarHeight);
  lbColRow = BarLabel(pnXY, 2, 11, 71, 14, QStringLiteral("0,0"), QColor(100, 100, 100));
  lbColRow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pnXY->hide();
}

void TFViewer::SetBarColor(const QColor& c) {
  QPalette pal = pnControlsStatic->palette();
  pal.setColor(QPalette::Window, c);
  pnControlsStatic->setPalette(pal);
  pnControlsStatic->update();
}

// Before BuildBar runs, pnControlsStatic is null and the height is 0.
int TFViewer::BarHeight() const { return pnControlsStatic && !pnControlsStatic->isHidden() ? kBarHeight : 0; }

void TFViewer::LayoutBar() {
  const int w = width(), h = height();
  pnControlsStatic->setGeometry(0, h - kBarHeight, w, kBarHeight);
  int right = w;
  // Visible panels are packed from the right edge in this order. At width 800 with all three
  // shown, settings sit at 762, status at 727 and XY at 651. At width 500 the left group gets 351
  // pixels instead of its 549.
  for (QWidget* panel : {pnSettings, pnStatus, pnXY}) {
    if (panel->isHidden()) continue;
    right -= panel->width();
    panel->move(right, 0);
  }
  // In a narrow window the left group ends where the right-hand group begins, as the right-hand
  // panels would cover it: the two never show through each other.
  pnBasic->resize(std::clamp(right, 0, fBasicWidth), kBarHeight);
  // The damaged-text label is inset 100 pixels on every side. Its size is floored at 0 for windows
  // under 200 pixels.
  lbDamaged->setGeometry(100, 100, std::max(0, w - 200), std::max(0, h - 200));
}

void TFViewer::Initialize() {
  // The owner flags are read here, so they must be written before this call. The twin is created
  // hidden and never gets the operation square.
  fPanel = new ViewPanel(this, WithOperationSquare, std::string());
  fTwin = new ViewPanel(this, false, std::string());
  fTwin->hide();
  // The next resizeEvent only anchors the view at its centre; later resizes at fit refit the
  // picture instead.
  fFirstResize = true;
  pnSettings->setVisible(ShowSettingsGroup);
  pnXY->setVisible(ShowCursorPositionGroup);
  LayoutBar();
}

// ---- images ----

void TFViewer::SetBitmap(const TBitmap* bitmap, bool refresh, bool force24, bool transparent, float scaleX,
                         float scaleY) {
  if (!bitmap || !fPanel) return;
  // Only the main panel converts the incoming bitmap. The twin then takes fPanel->Image(), with
  // the fifth argument set.
  fPanel->SetBitmap(bitmap, refresh, force24, transparent, false, scaleX, scaleY);
  // The twin shares the main panel's pixels instead of converting the bitmap again.
  fTwin->SetBitmap(fPanel->Image(), false, force24, false, true, scaleX, scaleY);
  // The panels are created in Initialize, after the bar, so they stack above it. Raising the bar
  // keeps it visible over the picture.
  pnControlsStatic->raise();
  pnControlsStatic->update();
}

void TFViewer::SetBitmap(const QImage& image, bool refresh, bool force24, bool transparent, float scaleX,
                         float scaleY) {
  if (image.isNull() || !fPanel) return;
  fPanel->SetBitmap(image, refresh, force24, transparent, false, scaleX, scaleY);
  fTwin->SetBitmap(fPanel->Image(), false, force24, false, true, scaleX, scaleY);
  pnControlsStatic->raise();
  pnControlsStatic->update();
}

void TFViewer::PrepareNewBitmap() {
  // repaint draws at once rather than queueing an update, so the form's colour shows where the
  // hidden panel was.
  if (fPanel) fPanel->hide();
  repaint();
}

void TFViewer::ShowNothing() {
  if (fPanel) fPanel->ClearAll(true);
  SetProblemText("", false);
  for (QLabel* l : {lbOneTo, lbPercent, lbOneToOne, lbColRow}) l->clear();
  // The labels shrink to their empty text. The separators stay at their design places, because
  // LayoutZoomLabels never moves them left.
  LayoutZoomLabels();
  repaint();
}

void TFViewer::SetProblemText(const std::string& text, bool show) {
  // Showing the text empties the panel and raises the label above it. Hiding the text leaves the
  // panel as it is.
  if (show && fPanel) fPanel->ClearAll(false);
  lbDamaged->setText(QString::fromStdString(text));
  lbDamaged->setVisible(show);
  if (show) lbDamaged->raise();
}

void TFViewer::RefreshImage() {
  if (fPanel) fPanel->update();
}

void TFViewer::CopyImage() {
  // The clipboard result is not used.
  if (fPanel && fPanel->HasBitmap()) BitmapToClipboard(fPanel->Image());
}

// ---- zoom ----

void TFViewer::SetSettingsZoom(int style) {
  if (fPanel) fPanel->SetAnchorStyle(style);
}

void TFViewer::Reset() {
  if (fPanel) fPanel->ResetAnchors();
}

void TFViewer::Center() {
  if (fPanel) fPanel->SetCentre();
}

void TFViewer::Fit() {
  // Moving the bar emits valueChanged, and ZoomChanged performs the fit. Returning here avoids
  // fitting twice.
  if (fZoomBar->Position() != kFitPosition) {
    fZoomBar->SetPosition(kFitPosition);
    return;
  }
  // Already at fit, the bar does not move: a picture panned at fit is fitted again all the same.
  if (!fPanel || fZoomBusy) return;
  // The bar is already at 0, so no signal will come; the fit is run directly. fZoomBusy keeps this
  // from re-entering a zoom already running.
  ZoomChange(fPanel->PreviewScaleX(), fPanel->PreviewScaleY(), true);
  RefreshImage();
}
void TFViewer::FullSize() {
  // From the button or the menu alike: about the picture's centre, never the menu item's place.
  fCommandZoom = true;
  fZoomBar->SetPosition(kFullSizePosition);
  fCommandZoom = false;
}

void TFViewer::ZoomChange(float scaleX, float scaleY, bool swap) {
  if (!fPanel) return;
  const int p = fZoomBar->Position();
  if (p == kFitPosition) {
    // A fitted picture is whole: the anchors of a pan, a pointer or the previous picture would
    // leave one axis where the picture no longer is.
    fPanel->SetZoomToFitCentred(swap);
    SetPercentage(scaleX);
    return;
  }
  // 1:1 counts device pixels on high-density displays.
  const float base = kZoomPowers[std::clamp(p, 1, 8)] / 16.0f / static_cast<float>(devicePixelRatioF());
  // Example: at position 5 on a display ratio of 2, base = 16/16/2 = 0.5. With a preview scale of
  // 0.5 in use, fx = 0.25. The factor always uses the panel's preview scale, not the scaleX
  // argument.
  const bool useX = scaleX > 0 || (fPanel->ScalesActive() && fPanel->PreviewScaleX() != 0);
  const bool useY = scaleY > 0 || (fPanel->ScalesActive() && fPanel->PreviewScaleY() != 0);
  const float fx = useX ? base * fPanel->PreviewScaleX() : base;
  const float fy = useY ? base * fPanel->PreviewScaleY() : base;
  fPanel->SetZoomToFactor(fx, fy, swap);
  SetPercentage(useX ? fPanel->PreviewScaleX() : scaleX);
}

void TFViewer::ZoomChanged() {
  const int p = fZoomBar->Position();
  // The position is compared with the last one that completed. fLastZoomPosition is updated only
  // after the callback, so a nested signal for the same step is ignored.
  if (p == fLastZoomPosition || fZoomBusy) return;
  fZoomBusy = true;
  ZoomChange(fPanel ? fPanel->PreviewScaleX() : 1.0f, fPanel ? fPanel->PreviewScaleY() : 1.0f, true);
  RefreshImage();
  if (OnZoomChanged) OnZoomChanged(this);
  fLastZoomPosition = p;
  fZoomBusy = false;
}

void TFViewer::SetPercentage(float scale) {
  // Example: panel zoom 0.5, ratio 1 and scale 0 give "50.00%". With scale 0.5 it becomes
  // "100.00%". With RenderDivisor 2 the 1:1 label then shows 50.00%.
  double pct = (fPanel ? fPanel->Zoom() : 1.0) * 100.0 * devicePixelRatioF();
  if (scale != 0) pct /= scale;
  if (fZoomBar->Position() == kFitPosition)
    lbPercent->setText(QStringLiteral("Fit - ") + Fixed2(pct) + QStringLiteral("%"));
  else
    lbPercent->setText(Fixed2(pct) + QStringLiteral("%"));
  lbOneTo->setText(QStringLiteral("1:%1").arg(RenderDivisor));
  // Only the division is protected against a divisor of zero; lbOneTo above still shows the raw
  // divisor.
  const int divisor = RenderDivisor == 0 ? 1 : RenderDivisor;
  lbOneToOne->setText(QStringLiteral("[ 1:1 = ") + Fixed2(pct / divisor) + QStringLiteral("% ]"));
  LayoutZoomLabels();
}

// The labels take their text's width; a longer text pushes the separators and the next label
// right of their design places, never back left of them.
void TFViewer::LayoutZoomLabels() {
  for (QLabel* l : {lbOneTo, lbPercent, lbOneToOne}) l->resize(l->sizeHint().width(), l->height());
  // Example: a percent label 84 pixels wide at x = 328 ends at 412, plus 7 gives 419. Bevel2 moves
  // to 419, lbOneToOne to 437, and fBasicWidth grows by the same shift.
  Bevel2->move(std::max(kBevel2Left, lbPercent->x() + lbPercent->width() + 7), Bevel2->y());
  lbOneToOne->move(Bevel2->x() + (kOneToOneLeft - kBevel2Left), lbOneToOne->y());
  Bevel1->move(std::max(kBevel1Left, lbOneToOne->x() + lbOneToOne->width() + 10), Bevel1->y());
  fBasicWidth = std::max(kBasicWidth, Bevel1->x() + (kBasicWidth - kBevel1Left));
  LayoutBar();
}

void TFViewer::SetShadow(bool on) {
  if (fPanel) fPanel->SetShadowOn(on);
  if (fTwin) fTwin->SetShadowOn(on);
}

void TFViewer::SetColor(int colour) {
  fColor = ColorFromValue(colour);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, fColor);
  setPalette(pal);
  if (fPanel) fPanel->SetColor(fColor);
  update();
}

QPoint TFViewer::CursorInForm() const {
  // fWheelPosValid is true only inside FormMouseWheel. A zoom driven by the wheel therefore
  // anchors at the event's point rather than at the current cursor.
  if (fWheelPosValid) return fWheelPos;
  return mapFromGlobal(QCursor::pos());
}

void TFViewer::FormMouseWheel(bool up, QPoint pos) {
  if (!fPanel) return;
  fWheelPos = pos;
  fWheelPosValid = true;
  const int p = fZoomBar->Position();
  fWheelGuard = true;
  if (p > 0) {
    // Position 8 stepping up, or 0 reached from 1 stepping down, is clamped by the bar. An
    // unchanged value emits nothing, and ZoomChanged then returns.
    fZoomBar->SetPosition(up ? p + 1 : p - 1);
  } else {
    const float scale = fPanel->PreviewScaleX() != 0 ? fPanel->PreviewScaleX() : 1.0f;
    // Steps count device pixels, like the zoom factors.
    const double fit = fPanel->FitZoom() * devicePixelRatioF();
    // Leaving fit picks the bar steps on either side of the fit zoom. Example: fit 0.3, ratio 1,
    // scale 1 gives n = 4, and the loop ends at k = 2. Up goes to position 4 (8/16 = 0.5) and down
    // to position 3 (4/16 = 0.25). When k = 8, both directions clamp to position 8.
    const int n = std::clamp(static_cast<int>(fit * 16 / scale), 1, 256);
    int k = 0;
    while ((2 << k) <= n && k < 8) ++k;
    fZoomBar->SetPosition(up ? k + 2 : k + 1);
  }
  ZoomChanged();
  fWheelGuard = false;
  fWheelPosValid = false;
}

void TFViewer::wheelEvent(QWheelEvent* e) {
  e->accept();
  // Each 120 units is one notch. The remainder carries partial deltas over, so two events of 60
  // make one step.
  fWheelRemainder += e->angleDelta().y();
  const QPoint pos = e->position().toPoint();
  while (fWheelRemainder >= 120) {
    fWheelRemainder -= 120;
    FormMouseWheel(true, pos);
  }
  while (fWheelRemainder <= -120) {
    fWheelRemainder += 120;
    FormMouseWheel(false, pos);
  }
}

void TFViewer::resizeEvent(QResizeEvent*) {
  LayoutBar();
  if (!fPanel) return;
  // After the first resize, a fitted picture is fitted again for every new size.
  if (!fFirstResize && fZoomBar->Position() == kFitPosition) {
    // Fitted about the new view centre: the anchors still hold the old one.
    fPanel->SetZoomToFitCentred(true);
    // A scale of 0 makes SetPercentage skip its division by the preview scale.
    SetPercentage(0);
  }
  if (fFirstResize) fPanel->SetViewAnchor(ViewCentre());
  fFirstResize = false;
}

void TFViewer::showEvent(QShowEvent*) {
  SetPercentage(0);
  // TTrackBarMouse::SetFocus is empty, so the focus stays where it is.
  fZoomBar->SetFocus();
}

void TFViewer::enterEvent(QEnterEvent*) {
  if (OnViewerMouseEnter) OnViewerMouseEnter(this);
}

void TFViewer::PopupMenuAt(QPoint global) {
  if (fPopupMenu) fPopupMenu->popup(global);
}

// A right click opens the menu at its release, as the panel's does; the window system's request
// at the press would let a drag pick an item with the release.
void TFViewer::contextMenuEvent(QContextMenuEvent* e) {
  e->accept();
  // Only keyboard requests, such as the menu key, open the menu here; mouse requests are left to
  // mouseReleaseEvent.
  if (e->reason() != QContextMenuEvent::Mouse) PopupMenuAt(e->globalPos());
}

void TFViewer::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) fRightPressAt = e->globalPosition().toPoint();
  QWidget::mousePressEvent(e);
}

void TFViewer::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(e);
  // Within the panel's dead zone it is a click; beyond it a drag, which opens nothing.
  const QPoint at = e->globalPosition().toPoint();
  // A release less than 3 pixels from the press on both axes counts as a click. For example, a
  // move of (2,2) opens the menu and a move of (3,0) does not.
  if (std::abs(at.x() - fRightPressAt.x()) < 3 && std::abs(at.y() - fRightPressAt.y()) < 3) PopupMenuAt(at);
}

bool TFViewer::eventFilter(QObject* watched, QEvent* e) {
  // Shift alone never reaches a control of the program.
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
    // Returning true consumes the event for every object in the application, because the filter is
    // installed on qApp.
    if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Shift) return true;
  }
  if (watched == pnControlsStatic && e->type() == QEvent::Enter && OnViewerMouseEnter) OnViewerMouseEnter(this);
  return QWidget::eventFilter(watched, e);
}

// ---- commands ----

void TFViewer::DoSettings() {
  if (OnSettings) OnSettings(this);
}
void TFViewer::ShowInExplorer() {
  if (OnShowInExplorer) OnShowInExplorer(this);
}
void TFViewer::CreateMonochromeDirect() {
  if (OnCreateMonochrome) OnCreateMonochrome(this);
}
void TFViewer::CreateMonochromeSettings() {
  if (OnCreateMonochromeSettings) OnCreateMonochromeSettings(this);
}

// Touches no control, so the strip's loading thread may call it.
int TFViewer::GetOrientation(int kind, const std::string& path) const { return fExifItems.GetOrientation(kind, path); }
