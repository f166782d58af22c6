/*
 * Forwards each MainStripHost request to the main form held as f. Viewer requests go to
 * f.Viewer(), and progress, the load panel and its label go to the form's widgets pbImages, pnLoad
 * and lbLoad. Settings, the cache folder and the converter are read from the form's members.
 * ViewerSetBitmap, ViewerSetProblemText, ViewerClear and SelectionChanged finish with
 * f.CommandStatesChanged(). ViewerReset and ViewerPrepareNewBitmap do not. The link keeps no state
 * besides the reference to the form.
 */
#include "app/main_striplink.h"

#include <QLabel>
#include <QProgressBar>

#include "app/main.h"
#include "platform/gui/colour_value.h"
#include "viewer/viewer.h"

// The commands that need a shown picture follow the viewer as it gains or loses one.
void TFMainStripLink::ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float sx, float sy) {
  // A null bitmap leaves the viewer's picture as it was, but the command states are refreshed all
  // the same.
  if (bitmap) f.Viewer()->SetBitmap(bitmap, true, false, transparent, sx, sy);
  f.CommandStatesChanged();
}
void TFMainStripLink::ViewerSetProblemText(const std::string& text, bool show) {
  f.Viewer()->SetProblemText(text, show);
  f.CommandStatesChanged();
}
void TFMainStripLink::SelectionChanged() { f.CommandStatesChanged(); }
void TFMainStripLink::ViewerPrepareNewBitmap() { f.Viewer()->PrepareNewBitmap(); }
void TFMainStripLink::ViewerSetSettingsZoom(int style) { f.Viewer()->SetSettingsZoom(style); }
void TFMainStripLink::ViewerSetRenderDivisor(int divisor) { f.Viewer()->RenderDivisor = divisor; }

void TFMainStripLink::ViewerSetIndicatorColor(int colour) {
  QWidget* ind = f.Viewer()->Indicator();
  // The viewer may have no indicator widget, and then the colour is dropped.
  if (!ind) return;
  // Without autoFillBackground the widget would not paint its Window palette role, so the colour
  // set below would not show.
  ind->setAutoFillBackground(true);
  QPalette pal = ind->palette();
  pal.setColor(QPalette::Window, ColorFromValue(colour));
  ind->setPalette(pal);
  // repaint paints at once instead of waiting for the event loop.
  ind->repaint();
}

// Returns the address of the object that the viewer's ColourTransforms() refers to, so it points
// into the viewer.
Proofing* TFMainStripLink::ViewerProofing() { return &f.Viewer()->ColourTransforms(); }
const ICCProfile* TFMainStripLink::ViewerDefaultProfile() { return f.Viewer()->DefaultProfile(); }
const TavrolinSettings& TFMainStripLink::Settings() const { return f.Options; }
// Returned by value, so the caller gets its own copy of the form's folder string.
std::string TFMainStripLink::CacheFolder() const { return f.CacheFolder; }
// Requires f.Converter() to return a converter; the object it points to is handed out by
// reference.
DNGConvert& TFMainStripLink::MainConverter() { return *f.Converter(); }
// Negative maxima are clamped to 0; for example, -3 gives a bar with range 0..0.
void TFMainStripLink::SetProgressMax(int maximum) { f.pbImages->setMaximum(std::max(0, maximum)); }

void TFMainStripLink::ShowLoadPanel(bool visible) {
  f.pnLoad->setVisible(visible);
  if (visible) {
    // raise puts the panel above its sibling widgets, and the repaint shows it at once rather than
    // at the next event loop pass.
    f.pnLoad->raise();
    f.pnLoad->repaint();
  }
}

void TFMainStripLink::ShowLoadLabel(bool visible) { f.lbLoad->setVisible(visible); }
void TFMainStripLink::SetProgress(int position) { f.pbImages->setValue(position); }

void TFMainStripLink::SetBusyCursor(bool busy) {
  // unsetCursor returns the form to the cursor it inherits instead of setting a specific arrow.
  if (busy) f.setCursor(Qt::WaitCursor);
  else f.unsetCursor();
}

void TFMainStripLink::ViewerReset() { f.Viewer()->Reset(); }
void TFMainStripLink::ViewerClear() {
  f.Viewer()->ShowNothing();
  f.CommandStatesChanged();
}
void TFMainStripLink::ViewerRepaintNow() { f.Viewer()->repaint(); }
