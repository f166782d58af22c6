#include "viewer/viewpanel.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/tbitmap.h"
#include "platform/gui/bitmap_qimage.h"
#include "viewer/markers.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewer.h"

namespace {
constexpr float kMinLeft = -32768.0f;
constexpr float kMaxSize = 65535.0f;

// 24-bit pixels in the layout the painter draws fastest (one 32-bit word a pixel). Row bands on
// several threads: a 60 MP image is converted once per bitmap, never per paint.
QImage ToPanelImage(const TBitmap& bitmap) {
  return BitmapToQImage(bitmap, QImage::Format_RGB32);
}

// The class library's automatic transparency: the colour of the bottom-left pixel is see-through.
QImage WithAutoTransparency(const QImage& image) {
  if (image.isNull()) return image;
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = out.pixel(0, out.height() - 1) | 0xFF000000u;
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((row[x] | 0xFF000000u) == key) row[x] = 0;
  }
  return out;
}

// A place or size that float arithmetic left a hair off a whole pixel is that pixel: truncation
// would otherwise move the picture or its edge by one pixel.
float WholePixels(float v) {
  const float r = std::round(v);
  return std::fabs(v - r) < 1e-3f ? r : v;
}

// A side of the panel: the placed size rounded up to whole pixels, so that on a fractional display
// scale the panel reaches past the picture's last device column and row.
float CoveringSide(float size) { return std::ceil(WholePixels(size)); }

// For the start-up benchmark and the screen tests: with TAVROLIN_PAINT_PROBE set, each paint
// that shows a new image size, zoom or place is reported on standard output:
// "paint WxH zoom Z at X,Y bar X,Y" (the panel's virtual top-left and the bar's top-left on
// the screen), so a driver can time start to first picture and find the picture on screen.
void ProbePaint(const ViewPanel& panel, QWidget* bar) {
  static const bool probe = std::getenv("TAVROLIN_PAINT_PROBE") != nullptr;
  if (!probe) return;
  const VirtualRect v = panel.Virtual();
  const QPoint at = panel.parentWidget()->mapToGlobal(QPoint(static_cast<int>(v.Left), static_cast<int>(v.Top)));
  const QPoint barAt = bar->mapToGlobal(QPoint(0, 0));
  char line[160];
  std::snprintf(line, sizeof line, "paint %dx%d zoom %g at %d,%d bar %d,%d\n", panel.Image().width(),
                panel.Image().height(), panel.Zoom(), at.x(), at.y(), barAt.x(), barAt.y());
  static std::string last;
  if (last == line) return;
  last = line;
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

ViewPanel::ViewPanel(TFViewer* owner, bool withOperationSquare, const std::string& operationSquareText)
    : QWidget(owner), fOwner(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setMouseTracking(true);
  setCursor(Qt::SizeAllCursor);
  fColor = owner->FormColor();
  hide();
  setGeometry(10, 10, 0, 0);
  lower();
  if (withOperationSquare) {
    fOperationSquare = std::make_unique<OperationSquare>(QPoint(0, 0));
    fOperationSquare->SetText(operationSquareText);
  }
  fVisibleSquare = std::make_unique<VisibleSquare>(QPoint(0, 0), QSize(10, 10));
  fViewAnchor = owner->ViewCentre();
  fImageAnchor = fViewAnchor;
}

ViewPanel::~ViewPanel() = default;

bool ViewPanel::IsTwin() const { return fOwner->TwinPanel() == this; }

VirtualRect ViewPanel::Virtual() const {
  return {static_cast<float>(x()) + fDrawingOffsetX, static_cast<float>(y()) + fDrawingOffsetY,
          static_cast<float>(width()) + fExtraWidth, static_cast<float>(height()) + fExtraHeight};
}

void ViewPanel::SetPanelBounds(float left, float top, float width, float height) {
  const int l = static_cast<int>(std::max(left, kMinLeft));
  const int t = static_cast<int>(std::max(top, kMinLeft));
  const int w = static_cast<int>(std::clamp(width, 0.0f, kMaxSize));
  const int h = static_cast<int>(std::clamp(height, 0.0f, kMaxSize));
  setGeometry(l, t, w, h);
}

void ViewPanel::SetVirtualBounds(float left, float top, float width, float height) {
  left = WholePixels(left);
  top = WholePixels(top);
  width = CoveringSide(width);
  height = CoveringSide(height);
  fDrawingOffsetX = left <= kMinLeft ? left + 32768.0f : 0.0f;
  fDrawingOffsetY = top <= kMinLeft ? top + 32768.0f : 0.0f;
  fExtraWidth = width > kMaxSize ? width - kMaxSize : 0.0f;
  fExtraHeight = height > kMaxSize ? height - kMaxSize : 0.0f;
  SetPanelBounds(left, top, width, height);
}

void ViewPanel::SetColor(const QColor& c) {
  fColor = c;
  update();
}

void ViewPanel::SetCentre() {
  const QPoint c = fOwner->ViewCentre();
  const VirtualRect v = Virtual();
  SetVirtualBounds(static_cast<float>(c.x() - static_cast<int>(v.Width) / 2),
                   static_cast<float>(c.y() - static_cast<int>(v.Height) / 2), v.Width, v.Height);
  fViewAnchor = c;
  fImageAnchor = c;
  fPanOffsetX = fPanOffsetY = 0;
  fCentreFlag = true;
}

void ViewPanel::ResetAnchors() {
  fAnchorStyle = 2;
  fViewAnchor = fOwner->ViewCentre();
  fImageAnchor = fViewAnchor;
  fPanOffsetX = fPanOffsetY = 0;
  fIgnoreNextRelease = true;
}

void ViewPanel::SetBitmap(const TBitmap* bitmap, bool refresh, bool force24, bool transparent, bool hidden,
                          float scaleX, float scaleY) {
  if (!bitmap) return;
  (void)force24;  // the panel's copy is always 24-bit colour in 32-bit words
  QImage image = ToPanelImage(*bitmap);
  if (transparent) image = WithAutoTransparency(image);
  TakeImage(std::move(image), refresh, hidden, scaleX, scaleY);
}

void ViewPanel::SetBitmap(const QImage& image, bool refresh, bool force24, bool transparent, bool hidden,
                          float scaleX, float scaleY) {
  if (image.isNull()) return;
  QImage copy = image;
  if (force24 || !transparent) {
    if (copy.format() != QImage::Format_RGB32) copy = copy.convertToFormat(QImage::Format_RGB32);
  } else {
    copy = WithAutoTransparency(copy);
  }
  TakeImage(std::move(copy), refresh, hidden, scaleX, scaleY);
}

void ViewPanel::TakeImage(QImage image, bool refresh, bool hidden, float scaleX, float scaleY) {
  const int oldW = fImage.isNull() ? -1 : fImage.width();
  const int oldH = fImage.isNull() ? -1 : fImage.height();
  fImage = std::move(image);
  fHasImage = true;
  if (fImage.width() == oldW && fImage.height() == oldH) {
    if (isHidden() && refresh && !hidden) show();
    const float s = fShadowOn ? fShadowSize : 0.0f;
    const float tw = CoveringSide(static_cast<float>(fImage.width() * fZoom + s));
    const float th = CoveringSide(static_cast<float>(fImage.height() * fZoomY + s));
    if (Virtual().Width == tw && Virtual().Height == th) {
      if (refresh && !hidden) update();
      CheckBoundaries();
      return;
    }
    if (refresh) update();
    const VirtualRect v = Virtual();
    float left = v.Left;
    if (v.Width > tw) left += v.Width - tw;
    SetVirtualBounds(left, v.Top, tw, th);
    CheckBoundaries();
    return;
  }
  if (isHidden() && !hidden) show();
  // A pan is kept in bitmap pixels: the full picture replacing its preview stays where the
  // preview was dragged to.
  const float oldScaleX = fPreviewScaleX, oldScaleY = fPreviewScaleY;
  const bool preview = scaleX > 0 && scaleX != 1.0f;
  const float newScaleX = preview ? scaleX : 1.0f, newScaleY = preview && scaleY > 0 ? scaleY : newScaleX;
  fPanOffsetX *= oldScaleX / newScaleX;
  fPanOffsetY *= oldScaleY / newScaleY;
  if (preview) {
    fPreviewScaleX = newScaleX;
    fPreviewScaleY = newScaleY;
    fOwner->ZoomChange(scaleX, scaleY, true);
    fScalesActive = true;
  } else {
    fPreviewScaleX = fPreviewScaleY = 1.0f;
    fScalesActive = false;
    fOwner->ZoomChange(0, 0, false);
  }
  if (refresh && !hidden) update();
}

void ViewPanel::ClearAll(bool refresh) {
  hide();
  fZoom = 0;
  fImage = QImage();
  if (refresh) update();
}

float ViewPanel::GetZoomFactorFit() {
  if (isHidden() || fImage.isNull() || fImage.height() == 0) return 1.0f;
  // A preview stands in for the full picture and is fitted by the full picture's sides, whose
  // proportions it only nears: the full picture then lands exactly where the preview was.
  const float W = static_cast<float>(fImage.width() * static_cast<double>(fPreviewScaleX));
  const float H = static_cast<float>(fImage.height() * static_cast<double>(fPreviewScaleY));
  const float availW = static_cast<float>(fOwner->width());
  const float availH = static_cast<float>(fOwner->ViewHeight());
  float z = W >= H ? availW / W : availH / H;
  if (static_cast<double>(H) * static_cast<double>(z) >= availH)
    z = availH / H;
  else if (static_cast<double>(W) * static_cast<double>(z) > availW)
    z = availW / W;
  z *= fPreviewScaleX;
  fZoom = z;
  fFitZoom = z;
  return z;
}

void ViewPanel::SetZoomToFactor(float zoomX, float zoomY, bool swap) {
  if (IsTwin() || fImage.isNull()) return;
  PlaceAtZoom(zoomX, zoomY, swap, fAnchorStyle);
}

void ViewPanel::SetZoomToFitCentred(bool swap) {
  if (IsTwin() || fImage.isNull()) return;
  const float zoom = GetZoomFactorFit();
  // Centred: no pan; the view-centre placement moves both anchors to the view centre.
  fPanOffsetX = fPanOffsetY = 0;
  PlaceAtZoom(zoom, zoom / fPreviewScaleX * fPreviewScaleY, swap, 2);
}

void ViewPanel::PlaceAtZoom(float zoomX, float zoomY, bool swap, int style) {
  const VirtualRect v = Virtual();
  const QPoint c = fOwner->ViewCentre();
  const float cx = static_cast<float>(c.x()), cy = static_cast<float>(c.y());
  fZoom = zoomX;
  // Each side by its own factor in every style: a preview's sides scale apart.
  fZoomY = zoomY;
  const float nw = static_cast<float>(static_cast<double>(fImage.width()) * fZoom);
  const float nh = static_cast<float>(static_cast<double>(fImage.height()) * fZoomY);
  float nl = 0, nt = 0;
  auto imageCentreStyle = [&] {
    nl = static_cast<float>(fImageAnchor.x()) - nw / 2;
    nt = static_cast<float>(fImageAnchor.y()) - nh / 2;
  };
  if (style == 0) {
    const QPoint cursor = fOwner->CursorInForm();
    // Inside means under the pointer with nothing in between (the bar covers the panel).
    const bool inside = isVisible() && fOwner->PointerAnchors() && fOwner->childAt(cursor) == this;
    if (!inside) style = 1;
  }
  if (style == 2) {
    nl = cx - nw / 2 + fPanOffsetX * zoomX;
    nt = cy - nh / 2 + fPanOffsetY * zoomY;
    fViewAnchor = c;
    fImageAnchor = c;
  } else if (style == 0) {
    const QPoint cursor = fOwner->CursorInForm();
    QPoint anchor;
    if (cursor.x() >= v.Left && cursor.x() <= v.Left + v.Width && cursor.y() >= v.Top &&
        cursor.y() <= v.Top + v.Height && cursor.y() <= fOwner->ViewHeight()) {
      anchor = cursor;
    } else if (fCentreFlag) {
      anchor = c;
      fCentreFlag = false;
    } else {
      anchor = fViewAnchor;
    }
    fViewAnchor = anchor;
    double dx = anchor.x() - v.Left;
    if (dx <= 0) dx = 1e-14;
    if (dx > v.Width && v.Width != 0) dx = v.Width;
    double dy = anchor.y() - v.Top;
    if (dy <= 0) dy = 1e-14;
    if (dy > v.Height && v.Height != 0) dy = v.Height;
    const double qx = v.Width / dx, qy = v.Height / dy;
    float shiftX = qx == 0 ? 0.0f : static_cast<float>((v.Width - nw) / qx);
    float shiftY = qy == 0 ? 0.0f : static_cast<float>((v.Height - nh) / qy);
    if (shiftX > -1 && shiftX < 1) shiftX = 0;
    if (shiftY > -1 && shiftY < 1) shiftY = 0;
    nl = v.Left + shiftX;
    nt = v.Top + shiftY;
    fImageAnchor = QPointF(nl + nw / 2, nt + nh / 2);
  } else {
    imageCentreStyle();
  }
  if (nw == v.Width && nh == v.Height && nl == v.Left && nt == v.Top) return;
  float left = nl, top = nt;
  if (fOwner->ZoomBar()->Position() == 0) {
    const int vSlack = static_cast<int>(std::fabs(fOwner->ViewHeight() - nh));
    const int hSlack = static_cast<int>(std::fabs(fOwner->width() - nw));
    if (vSlack > hSlack) {
      left = 0;
    } else {
      top = 0;
    }
  }
  const float s = fShadowOn ? fShadowSize : 0.0f;
  // The twin stands in while the main panel changes: Qt paints both steps in one frame, so the
  // twin only follows the state and is never shown.
  ViewPanel* twin = fOwner->TwinPanel();
  if (swap && twin && twin != this) {
    twin->SetVirtualBounds(left, top, nw + s, nh + s);
    twin->fZoom = fZoom;
    twin->fZoomY = fZoomY;
    twin->TakeImage(fImage, false, true, fPreviewScaleX, fPreviewScaleY);
  }
  SetVirtualBounds(left, top, nw + s, nh + s);
  CheckBoundaries();
  update();
}

void ViewPanel::CheckBoundaries() {
  const float cw = static_cast<float>(fOwner->width()), ch = static_cast<float>(fOwner->height());
  const VirtualRect v = Virtual();
  float l = v.Left, t = v.Top;
  if (l + v.Width <= 49) l = 50 - v.Width;
  if (l > cw - 50) l = cw - 50;
  if (t + v.Height <= 49) t = 50 - v.Height;
  if (t > ch - 50) t = ch - 50;
  if (l != v.Left || t != v.Top) SetVirtualBounds(l, t, v.Width, v.Height);
}

void ViewPanel::PaintShadow(QPainter& p) const {
  const float s = fShadowSize, f = fShadowReach;
  const int W = width(), H = height(), si = static_cast<int>(s);
  // Band below the picture (black at its top) and band right of it (black at its left).
  const int bandTop = static_cast<int>(H - s * f);
  const int bandLeft = static_cast<int>(W - s * f);
  const int bandBottom = static_cast<int>(H - s);
  auto shade = [this](int at, int from, int to) {
    const double t = to > from ? std::clamp((at - from + 0.5) / (to - from), 0.0, 1.0) : 1.0;
    return QColor::fromRgbF(static_cast<float>(fColor.redF() * t), static_cast<float>(fColor.greenF() * t),
                            static_cast<float>(fColor.blueF() * t));
  };
  for (int y = bandTop; y < H; ++y) p.fillRect(si, y, W - si, 1, shade(y, bandTop, H));
  for (int x = bandLeft; x < W; ++x) p.fillRect(x, si, 1, bandBottom - si, shade(x, bandLeft, W));
  // The s x s corner: its upper-right part continues the right band, its lower-left part the
  // lower band, and three pixels at the very corner take the form's colour.
  for (int i = 0; i < si; ++i) p.fillRect(W - si + i, H - si, 1, si, shade(W - si + i, bandLeft, W));
  for (int j = 0; j < si; ++j) p.fillRect(W - si, H - si + j, j, 1, shade(H - si + j, bandTop, H));
  const QColor form = fOwner->FormColor();
  for (const QPoint c : {QPoint(si - 1, si - 1), QPoint(si - 2, si - 1), QPoint(si - 1, si - 2)})
    p.fillRect(W - si + c.x(), H - si + c.y(), 1, 1, form);
}

void ViewPanel::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), fColor);
  if (!fHasImage) return;
  if (fShadowOn) PaintShadow(p);
  if (fImage.isNull() || fImage.width() <= 0) return;
  const double dpr = devicePixelRatioF();
  const double deviceZoom = DeviceZoom();
  const double zoom = deviceZoom / dpr;
  p.setClipRect(e->rect());
  // Views downscaled on the device are filtered, except while dragged (the release paints them
  // filtered again); 1:1 and enlarged ones show crisp pixels.
  p.setRenderHint(QPainter::SmoothPixmapTransform, deviceZoom < 1.0 && !(fPressed && fMoved));
  // At a fractional display scale whole panel pixels fall between device pixels: the picture's
  // corner goes to the nearest whole device pixel, so its pixels never straddle two.
  const QPointF corner = p.deviceTransform().map(QPointF(fDrawingOffsetX, fDrawingOffsetY));
  p.translate((std::round(corner.x()) - corner.x()) / dpr, (std::round(corner.y()) - corner.y()) / dpr);
  p.scale(zoom, zoom);
  p.setCompositionMode(fImage.hasAlphaChannel() ? QPainter::CompositionMode_SourceOver
                                                : QPainter::CompositionMode_Source);
  // Only the part of the image under the exposed rectangle is drawn.
  const QRectF exposed = p.transform().inverted().mapRect(QRectF(e->rect()));
  const QRectF imageRect(fDrawingOffsetX / zoom, fDrawingOffsetY / zoom, fImage.width(), fImage.height());
  QRectF target = exposed.intersected(imageRect);
  if (target.isEmpty()) return;
  // Whole source pixels keep the scaled pixels on one grid while panning.
  target = QRectF(QPointF(std::floor(target.left() - imageRect.left()), std::floor(target.top() - imageRect.top())),
                  QPointF(std::ceil(target.right() - imageRect.left()), std::ceil(target.bottom() - imageRect.top())))
               .intersected(QRectF(0, 0, fImage.width(), fImage.height()));
  p.drawImage(target.translated(imageRect.topLeft()), fImage, target);
  ProbePaint(*this, fOwner->ControlsBar());
}

double ViewPanel::DeviceZoom() const {
  const double z = (fZoom == 0 ? 1.0 : fZoom) * devicePixelRatioF();
  // The steps are powers of two on the device; single precision leaves them a hair off.
  const double step = std::exp2(std::round(std::log2(z)));
  return std::fabs(z / step - 1.0) < 1e-5 ? step : z;
}

void ViewPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) fRightPressed = true;
  PanelMouseDown(e->position(), e->globalPosition().toPoint());
}

void ViewPanel::mouseMoveEvent(QMouseEvent* e) {
  PanelMouseMove(e->position(), e->globalPosition().toPoint(), e->buttons());
}

void ViewPanel::mouseReleaseEvent(QMouseEvent* e) {
  // The menu opens on the release of a right click; a right drag pans and opens nothing.
  const bool menu = e->button() == Qt::RightButton && fRightPressed && !fMoved;
  if (e->button() == Qt::RightButton) fRightPressed = false;
  PanelMouseUp();
  if (menu) fOwner->PopupMenuAt(e->globalPosition().toPoint());
}

void ViewPanel::contextMenuEvent(QContextMenuEvent* e) {
  // The window system may ask for the menu at the press, before it is known whether the press
  // starts a drag: the release decides (above). Other requests (the menu key) go to the form.
  if (e->reason() == QContextMenuEvent::Mouse) {
    e->accept();
    return;
  }
  e->ignore();
}

void ViewPanel::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) fRightPressed = true;
  if (e->button() == Qt::LeftButton) PanelDblClick();
  // The second press of a double-click is a press as well, taken after the zoom step, so that
  // the release measures the pan against the new size and the press point is where the pointer
  // now lies on the panel.
  PanelMouseDown(mapFromGlobal(e->globalPosition()), e->globalPosition().toPoint());
}

void ViewPanel::PanelMouseDown(QPointF pos, QPoint screen) {
  // Moved means moved since this press, whatever the last release did.
  fMoved = false;
  if (fOwner->ZoomBusy() || fOwner->MoveDisabled()) return;
  fIgnoreNextRelease = false;
  fPressScreenPoint = screen;
  fPressPoint = QPoint(static_cast<int>(pos.x() - fDrawingOffsetX), static_cast<int>(pos.y() - fDrawingOffsetY));
  fPressed = true;
}

QSizeF ViewPanel::PlacedSize() const {
  return {static_cast<float>(static_cast<double>(fImage.width()) * fZoom),
          static_cast<float>(static_cast<double>(fImage.height()) * fZoomY)};
}

QPointF ViewPanel::CentredPlace() const {
  const QPoint c = fOwner->ViewCentre();
  const QSizeF placed = PlacedSize();
  return {c.x() - placed.width() / 2, c.y() - placed.height() / 2};
}

void ViewPanel::PanelMouseMove(QPointF pos, QPoint screen, Qt::MouseButtons buttons) {
  if (fZoom == 0 || fOwner->MoveDisabled()) return;
  if (screen.x() > fPressScreenPoint.x() - 3 && screen.x() < fPressScreenPoint.x() + 3 &&
      screen.y() > fPressScreenPoint.y() - 3 && screen.y() < fPressScreenPoint.y() + 3)
    return;
  const int X = static_cast<int>(pos.x()), Y = static_cast<int>(pos.y());
  // The picture is drawn at the drawing offsets (non-zero beyond the window limits).
  const int col = static_cast<int>((X - fDrawingOffsetX) / fZoom);
  const int row = static_cast<int>((Y - fDrawingOffsetY) / fZoom);
  if (QLabel* colRow = fOwner->ColRowLabel()) colRow->setText(QStringLiteral("%1,%2").arg(col).arg(row));
  fOwner->CursorImagePoint = QPoint(col, row);
  if (!(buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) || !fPressed) {
    setCursor(Qt::PointingHandCursor);
    return;
  }
  setCursor(Qt::PointingHandCursor);
  fOperationSquarePan += QPoint(static_cast<int>((fPressPoint.x() - X) / fZoom),
                                static_cast<int>((fPressPoint.y() - Y) / fZoom));
  const float newTop = static_cast<float>(Y - fPressPoint.y() + y());
  const float newLeft = static_cast<float>(X - fPressPoint.x() + x());
  const VirtualRect v = Virtual();
  SetVirtualBounds(newLeft, newTop, v.Width, v.Height);
  update();
  fMoved = true;
}

void ViewPanel::PanelMouseUp() {
  if (fIgnoreNextRelease) {
    fIgnoreNextRelease = false;
    return;
  }
  fPressed = false;
  const bool moved = fMoved;
  fMoved = false;
  if (!moved) return;
  if (fOwner->OnPositionChanged) fOwner->OnPositionChanged(this);
  // The picture's centre from the virtual rectangle (the window's own bounds are held at the
  // window system's limits at high zoom), without the shadow margin, which the placement does
  // not count either.
  const VirtualRect v = Virtual();
  const QSizeF placed = PlacedSize();
  fImageAnchor = QPointF(v.Left + placed.width() / 2, v.Top + placed.height() / 2);
  if (DeviceZoom() < 1.0) update();
  // The pan is measured from the view-centre placement's own unpanned place, so the next
  // placement at this zoom lands exactly here; a click that moved nothing keeps the pan, so
  // zoom round trips never creep.
  if (fZoom > 0) {
    const QPointF c = CentredPlace();
    fPanOffsetX = static_cast<float>((v.Left - c.x()) / fZoom);
    fPanOffsetY = static_cast<float>((v.Top - c.y()) / fZoomY);
  }
}

void ViewPanel::PanelDblClick() {
  fPressed = false;
  TTrackBarMouse* bar = fOwner->ZoomBar();
  const VirtualRect v = Virtual();
  const bool holds = fOwner->width() > v.Width * fZoom && fOwner->height() > v.Height * fZoom;
  const int p = bar->Position();
  if (holds)
    bar->SetPosition(p != 0 ? 0 : 5);
  else
    bar->SetPosition(p == 5 ? 0 : 5);
  fOwner->SetPercentage(1);
}
