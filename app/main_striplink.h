#pragma once
// The main form as the strip sees it: its viewer, settings, converter and loading controls.
#include "app/main_strip.h"

class TFMain;

class TFMainStripLink : public MainStripHost {
 public:
  explicit TFMainStripLink(TFMain& form) : f(form) {}

  void ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float scaleX, float scaleY) override;
  void ViewerSetProblemText(const std::string& text, bool show) override;
  void ViewerPrepareNewBitmap() override;
  void ViewerSetSettingsZoom(int style) override;
  void ViewerSetRenderDivisor(int divisor) override;
  void ViewerSetIndicatorColor(int colour) override;
  Proofing* ViewerProofing() override;
  const ICCProfile* ViewerDefaultProfile() override;
  const TavrolinSettings& Settings() const override;
  std::string CacheFolder() const override;
  DNGConvert& MainConverter() override;
  void SetProgressMax(int maximum) override;
  void ShowLoadPanel(bool visible) override;
  void ShowLoadLabel(bool visible) override;
  void SetProgress(int position) override;
  void SetBusyCursor(bool busy) override;
  void ViewerReset() override;
  void ViewerRepaintNow() override;
  void SelectionChanged() override;

 private:
  TFMain& f;
};

class QMenu;
class QWidget;

// The strip pop-up menu's "Sort" submenu: key items and the direction, checked as the strip is.
QMenu* BuildSortMenu(QWidget* parent, MainStrip& strip);
// The open dialog "Tavrolin open image" with the image filters; empty when cancelled.
std::string ChooseImageToOpen(QWidget* parent, const std::string& folder);

// Keeps the strip scroll box over the strip panel (left 8, the panel's height), under the
// loading panel.
void PlaceStripInPanel(QWidget* strip, QWidget* panel, QWidget* loadPanel);
