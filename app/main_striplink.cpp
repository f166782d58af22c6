#include "app/main_striplink.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QProgressBar>

#include "app/class_stripimagepanel.h"
#include "app/main.h"
#include "viewer/viewer.h"

void TFMainStripLink::ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float sx, float sy) {
  if (bitmap) f.Viewer()->SetBitmap(bitmap, true, false, transparent, sx, sy);
}
void TFMainStripLink::ViewerSetProblemText(const std::string& text, bool show) { f.Viewer()->SetProblemText(text, show); }
void TFMainStripLink::ViewerPrepareNewBitmap() { f.Viewer()->PrepareNewBitmap(); }
void TFMainStripLink::ViewerSetSettingsZoom(int style) { f.Viewer()->SetSettingsZoom(style); }
void TFMainStripLink::ViewerSetRenderDivisor(int divisor) { f.Viewer()->RenderDivisor = divisor; }

void TFMainStripLink::ViewerSetIndicatorColor(int colour) {
  QWidget* ind = f.Viewer()->Indicator();
  if (!ind) return;
  ind->setAutoFillBackground(true);
  QPalette pal = ind->palette();
  pal.setColor(QPalette::Window, ColorFromValue(colour));
  ind->setPalette(pal);
  ind->repaint();
}

Proofing* TFMainStripLink::ViewerProofing() { return &f.Viewer()->ColourTransforms(); }
const ICCProfile* TFMainStripLink::ViewerDefaultProfile() { return f.Viewer()->DefaultProfile(); }
const TavrolinSettings& TFMainStripLink::Settings() const { return f.Options; }
std::string TFMainStripLink::CacheFolder() const { return f.CacheFolder; }
DNGConvert& TFMainStripLink::MainConverter() { return *f.Converter(); }
void TFMainStripLink::SetProgressMax(int maximum) { f.pbImages->setMaximum(std::max(0, maximum)); }

void TFMainStripLink::ShowLoadPanel(bool visible) {
  f.pnLoad->setVisible(visible);
  if (visible) {
    f.pnLoad->raise();
    f.pnLoad->repaint();
  }
}

void TFMainStripLink::ShowLoadLabel(bool visible) { f.lbLoad->setVisible(visible); }
void TFMainStripLink::SetProgress(int position) { f.pbImages->setValue(position); }

void TFMainStripLink::SetBusyCursor(bool busy) {
  if (busy) f.setCursor(Qt::WaitCursor);
  else f.unsetCursor();
}

void TFMainStripLink::ViewerReset() { f.Viewer()->Reset(); }
void TFMainStripLink::ViewerRepaintNow() { f.Viewer()->repaint(); }

namespace {
class StripPlacer : public QObject {
 public:
  StripPlacer(QWidget* strip, QWidget* panel, QWidget* load) : QObject(panel), fStrip(strip), fPanel(panel), fLoad(load) {
    panel->installEventFilter(this);
    Place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fPanel && e->type() == QEvent::Resize) Place();
    return false;
  }
  void Place() {
    fStrip->setGeometry(8, 0, std::max(0, fPanel->width() - 16), fPanel->height());
    if (fLoad && fLoad->isVisible()) fLoad->raise();
  }

 private:
  QWidget* fStrip;
  QWidget* fPanel;
  QWidget* fLoad;
};
}  // namespace

void PlaceStripInPanel(QWidget* strip, QWidget* panel, QWidget* loadPanel) {
  new StripPlacer(strip, panel, loadPanel);
  strip->show();
  if (loadPanel) loadPanel->raise();
}
