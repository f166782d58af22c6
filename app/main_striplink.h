/*
 * Adapts a TFMain to the MainStripHost interface: the strip calls the overrides, and each one
 * reaches into the referenced form. The adapter stores only that reference and owns nothing, so
 * the form must outlive it.
 */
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
  void ViewerClear() override;
  void ViewerRepaintNow() override;
  void SelectionChanged() override;

 private:
  // A reference, so the link cannot be default-built, reseated or copy-assigned.
  TFMain& f;
};
