#pragma once
// The viewer form: one image in a zoom-and-pan panel with the bottom bar (zoom buttons, zoom
// bar, labels, cursor position, load indicator, settings button). It never loads files: the main
// form and the strip push bitmaps into it; user requests go back through the callbacks.
// Everything runs on the main thread except GetOrientation.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metadata/class_exifitems.h"
#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"

class QLabel;
class QMenu;
class QToolButton;
class TBitmap;
class TTrackBarMouse;
class ViewPanel;
class ControlCircle;
class ControlSquare;

// One monitor profile of the viewer's list: the text shown ("name" or "name [default profile] ")
// and the loaded profile.
struct MonitorProfileEntry {
  std::string Text;
  std::unique_ptr<ICCProfile> Profile;
};

class TFViewer : public QWidget {
  Q_OBJECT
 public:
  using Notify = std::function<void(QObject* sender)>;

  explicit TFViewer(QWidget* owner);
  ~TFViewer() override;

  // ---- set up by the owner ----
  // Owner flags, written between construction and Initialize.
  bool ShowSettingsGroup = false;
  bool ShowCursorPositionGroup = false;
  bool CircleControls = false;
  bool SquareControls = false;
  bool WithOperationSquare = false;
  bool BrightnessContrastControls = false;
  void Initialize();

  // Callbacks (empty when unset).
  Notify OnViewerMouseEnter;
  Notify OnSettings;
  Notify OnZoomChanged;
  Notify OnPositionChanged;  // the panel is the sender
  Notify OnShowInExplorer;
  Notify OnCreateMonochrome;
  Notify OnCreateMonochromeSettings;
  Notify OnCreateMonochromeUpdate;

  // ---- images ----
  void SetBitmap(const TBitmap* bitmap, bool refresh, bool force24, bool transparent, float scaleX, float scaleY);
  void SetBitmap(const QImage& image, bool refresh, bool force24, bool transparent, float scaleX, float scaleY);
  void PrepareNewBitmap();
  // No picture (nothing to copy), no sentence, no zoom figures: the shown file went.
  void ShowNothing();
  void SetProblemText(const std::string& text, bool show);
  void RefreshImage();
  void CopyImage();
  // The divisor of the last DNG render (1..32); the strip writes it, the labels show it.
  int32_t RenderDivisor = 1;

  // ---- zoom and view ----
  void SetSettingsZoom(int style);
  void Reset();
  void Center();
  void Fit();
  void FullSize();
  // At fit the picture is whole and centred, whatever the anchor style.
  void ZoomChange(float scaleX, float scaleY, bool swap);
  void ZoomChanged();
  void SetPercentage(float scale);
  void SetShadow(bool on);
  void SetColor(int colour);   // the class library's colour value (0x00BBGGRR or a system colour)
  const QColor& FormColor() const { return fColor; }
  TTrackBarMouse* ZoomBar() const { return fZoomBar; }
  ViewPanel* MainPanel() const { return fPanel; }
  ViewPanel* TwinPanel() const { return fTwin; }
  bool ZoomBusy() const { return fZoomBusy; }
  bool MoveDisabled() const { return fMoveDisabled; }
  // The view: client area less the bottom bar.
  int BarHeight() const;
  int ViewHeight() const { return height() - BarHeight(); }
  QPoint ViewCentre() const { return {width() / 2, ViewHeight() / 2}; }
  // The pointer in form coordinates; the wheel handlers record it from their event.
  QPoint CursorInForm() const;
  // False while a command steps the zoom: the pointer then anchors nothing, wherever it rests
  // (a menu item over the picture, the bar's button).
  bool PointerAnchors() const { return !fCommandZoom; }

  // ---- commands forwarded to the owner ----
  void DoSettings();
  void ShowInExplorer();
  void CreateMonochromeDirect();
  void CreateMonochromeSettings();
  void SetPopupMenu(QMenu* menu) { fPopupMenu = menu; }
  QMenu* PopupMenu() const { return fPopupMenu; }
  // Opens the pop-up menu at a screen point (a right click's release).
  void PopupMenuAt(QPoint global);

  // ---- bar ----
  QWidget* ControlsBar() const { return pnControlsStatic; }
  QWidget* Indicator() const { return pnIndicator; }
  QLabel* PercentLabel() const { return lbPercent; }
  QLabel* OneToLabel() const { return lbOneTo; }
  QLabel* OneToOneLabel() const { return lbOneToOne; }
  QLabel* ColRowLabel() const { return lbColRow; }
  QLabel* DamagedLabel() const { return lbDamaged; }
  void SetBarColor(const QColor& c);

  // ---- monitor profiles ----
  void SetDefaultWindowsProfile();
  void SetSelectedProfile(const std::string& profileName);
  Proofing& ColourTransforms() { return *fProofing; }
  const std::vector<MonitorProfileEntry>& Profiles() const { return fProfiles; }
  int DefaultIndex() const { return fDefaultIndex; }
  const ICCProfile* DefaultProfile() const { return fDefaultProfile; }
  const std::string& DisplayProfilePath() const { return fDisplayProfilePath; }
  // Builds the list from the given colour folders' files and the display's profile path.
  void BuildProfileList(const std::vector<std::string>& paths, const std::string& displayProfilePath);

  // ---- metadata ----
  // May be called from the strip's loading thread: touches no control.
  int GetOrientation(int kind, const std::string& path) const;
  ExifItems& MetadataItems() { return fExifItems; }

  // The cursor's image point of the last processed pointer move (bitmap pixels).
  QPoint CursorImagePoint;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildBar();
  void LayoutBar();
  void LayoutZoomLabels();
  void FormMouseWheel(bool up, QPoint pos);
  void BuildMonitorProfileList();

  // Controls.
  QLabel* lbDamaged = nullptr;
  QWidget* pnControlsStatic = nullptr;
  QWidget* pnBasic = nullptr;
  int fBasicWidth = 549;  // the left group's width for its labels' texts
  QToolButton* btCenter = nullptr;
  QToolButton* sbFullSize = nullptr;
  QToolButton* btFit = nullptr;
  QLabel* lbOneTo = nullptr;
  QLabel* lbPercent = nullptr;
  QLabel* lbOneToOne = nullptr;
  QWidget* Bevel2 = nullptr;
  QWidget* Bevel1 = nullptr;
  QWidget* pnSettings = nullptr;
  QToolButton* sbSettings = nullptr;
  QWidget* pnStatus = nullptr;
  QWidget* pnIndicator = nullptr;
  QWidget* pnXY = nullptr;
  QLabel* lbColRow = nullptr;
  QMenu* fPopupMenu = nullptr;
  QPoint fRightPressAt;  // screen point of the last right press outside the picture

  ViewPanel* fPanel = nullptr;
  ViewPanel* fTwin = nullptr;
  bool fFirstResize = false;
  bool fZoomBusy = false;
  bool fMoveDisabled = false;
  // Markers (dormant: nothing switches them on).
  std::vector<std::unique_ptr<ControlCircle>> fCircles;
  std::vector<std::unique_ptr<ControlSquare>> fSquares;
  ExifItems fExifItems;
  int fLastZoomPosition = 0;
  bool fWheelGuard = false;
  int fWheelRemainder = 0;
  QPoint fWheelPos;
  bool fWheelPosValid = false;
  bool fCommandZoom = false;
  // Colour management.
  std::unique_ptr<Proofing> fProofing;
  std::string fDisplayProfilePath;
  std::vector<MonitorProfileEntry> fProfiles;
  int fDefaultIndex = -1;
  const ICCProfile* fDefaultProfile = nullptr;
  TTrackBarMouse* fZoomBar = nullptr;
  QColor fColor;
};

// Puts the image on the clipboard as a 24-bit picture; false when there is none.
bool BitmapToClipboard(const QImage& image);
