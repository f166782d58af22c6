#pragma once
// The zoom-and-pan panel: holds one copy of the shown image, is sized to image size x zoom
// (plus the shadow) and moved inside the viewer to pan. Painting scales the visible part through
// the painter's transform; no scaled copy is ever made.
//
// Window-coordinate model: a left or top below -32768 is held at -32768 and a width or height
// above 65535 at 65535; the rest is carried in the drawing offsets and extra sizes, so the
// virtual rectangle (bounds + offsets / extras) stays exact at any zoom.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <memory>

class TBitmap;
class TFViewer;
class OperationSquare;
class VisibleSquare;

struct VirtualRect {
  float Left = 0, Top = 0, Width = 0, Height = 0;
};

class ViewPanel : public QWidget {
  Q_OBJECT
 public:
  // owner is also the parent. The twin is made without an operation square.
  ViewPanel(TFViewer* owner, bool withOperationSquare, const std::string& operationSquareText);
  ~ViewPanel() override;

  // Takes a copy of the bitmap (a QImage shares its pixels until either side writes).
  void SetBitmap(const TBitmap* bitmap, bool refresh, bool force24, bool transparent, bool hidden, float scaleX,
                 float scaleY);
  void SetBitmap(const QImage& image, bool refresh, bool force24, bool transparent, bool hidden, float scaleX,
                 float scaleY);
  void ClearAll(bool refresh);

  void SetZoomToFactor(float zoomX, float zoomY, bool swap);
  // Fit after a resize or a new image: the picture centred in the view, the anchors with it.
  void SetZoomToFitCentred(bool swap);
  float GetZoomFactorFit();
  void CheckBoundaries();

  // State read by the viewer and by tests.
  bool HasImage() const { return fHasImage; }
  bool HasBitmap() const { return !fImage.isNull(); }
  const QImage& Image() const { return fImage; }
  double Zoom() const { return fZoom; }
  double FitZoom() const { return fFitZoom; }
  VirtualRect Virtual() const;
  float DrawingOffsetX() const { return fDrawingOffsetX; }
  float DrawingOffsetY() const { return fDrawingOffsetY; }
  float ExtraWidth() const { return fExtraWidth; }
  float ExtraHeight() const { return fExtraHeight; }
  float PreviewScaleX() const { return fPreviewScaleX; }
  float PreviewScaleY() const { return fPreviewScaleY; }
  bool ScalesActive() const { return fScalesActive; }
  float PanOffsetX() const { return fPanOffsetX; }
  float PanOffsetY() const { return fPanOffsetY; }
  QPoint ViewAnchor() const { return fViewAnchor; }
  QPointF ImageAnchor() const { return fImageAnchor; }
  int AnchorStyle() const { return fAnchorStyle; }
  bool CentreFlag() const { return fCentreFlag; }
  bool IgnoreNextRelease() const { return fIgnoreNextRelease; }
  bool Shadow() const { return fShadowOn; }
  float ShadowSize() const { return fShadowSize; }
  bool IsTwin() const;

  // Bounds in the window model (left/top held at -32768, sizes at 65535).
  void SetPanelBounds(float left, float top, float width, float height);
  // Places the virtual rectangle: the window bounds plus the drawing offsets and extra sizes
  // that carry what the window model cannot hold.
  void SetVirtualBounds(float left, float top, float width, float height);

  // Viewer operations on the main panel.
  void SetAnchorStyle(int style) { fAnchorStyle = static_cast<int16_t>(style); }
  void SetViewAnchor(QPoint p) { fViewAnchor = p; }
  void SetImageAnchor(QPointF p) { fImageAnchor = p; }
  void SetCentre();
  void ResetAnchors();
  void SetShadowOn(bool on) { fShadowOn = on; }
  void SetColor(const QColor& c);
  const QColor& Color() const { return fColor; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void TakeImage(QImage image, bool refresh, bool hidden, float scaleX, float scaleY);
  void PlaceAtZoom(float zoomX, float zoomY, bool swap, int style);
  void PaintShadow(class QPainter& p) const;
  void PanelMouseDown(QPointF pos, QPoint screen);
  void PanelMouseMove(QPointF pos, QPoint screen, Qt::MouseButtons buttons);
  void PanelMouseUp();
  void PanelDblClick();
  // The zoom in device pixels (a zoom step's power of two exactly).
  double DeviceZoom() const;
  // The picture's size at the current zoom, without the shadow margin.
  QSizeF PlacedSize() const;
  // Where the view-centre placement puts the picture with no pan, at the current zoom.
  QPointF CentredPlace() const;

  TFViewer* fOwner;
  bool fPressed = false;
  QPoint fPressPoint;
  bool fHasImage = false;
  double fZoom = 1.0;
  double fZoomY = 1.0;  // the factor of the placed height (the preview's own scale may differ)
  double fFitZoom = 0.0;
  QPoint fPressScreenPoint;
  QPoint fOperationSquarePan;
  QImage fImage;
  bool fMoved = false;
  bool fRightPressed = false;  // the press of the button that opens the menu on its release
  std::unique_ptr<OperationSquare> fOperationSquare;
  std::unique_ptr<VisibleSquare> fVisibleSquare;
  int16_t fAnchorStyle = 2;
  float fDrawingOffsetX = 0, fDrawingOffsetY = 0;
  float fExtraWidth = 0, fExtraHeight = 0;
  QPoint fViewAnchor;
  float fPreviewScaleX = 1.0f, fPreviewScaleY = 1.0f;
  bool fCentreFlag = false;
  float fPanOffsetX = 0, fPanOffsetY = 0;
  bool fScalesActive = false;
  // Kept in fractions of a pixel: the image-centre placement puts the picture back exactly where
  // a pan left it.
  QPointF fImageAnchor;
  bool fIgnoreNextRelease = true;
  bool fShadowOn = false;
  float fShadowSize = 7.0f;
  float fShadowReach = 2.5f;
  QColor fColor;
};
