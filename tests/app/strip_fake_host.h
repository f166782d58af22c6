#pragma once
// A main form and viewer that record what the strip asks of them, and fixture folders of
// generated images for the strip tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_settings.h"
#include "app/main_strip.h"
#include "dng/class_dngconvert.h"
#include "metadata/class_iccprofile.h"
#include "metadata/class_proofing.h"
#include "sdk/writer/dng_fixture.h"
#include "tests/common/testdata.h"

namespace striptest {

class FakeHost : public MainStripHost {
 public:
  FakeHost() {
    Options.UseCache = true;
    Options.Size = 2;
    Options.SortType = 3;
    Options.SortAscending = true;
    Options.CacheSize = 2;
  }
  // StripHost.
  void ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float sx, float sy) override {
    Bitmaps.push_back({bitmap ? bitmap->Width() : -1, bitmap ? bitmap->Height() : -1, transparent, sx, sy, RenderDivisor});
    LastBitmap = bitmap ? *bitmap : TBitmap();
  }
  void ViewerSetProblemText(const std::string& text, bool show) override {
    ProblemText = show ? text : std::string();
    ProblemCalls.push_back(ProblemText);
  }
  void ViewerPrepareNewBitmap() override { ++Prepares; }
  void ViewerClear() override { ++Clears; }
  void ViewerSetSettingsZoom(int style) override { ZoomStyles.push_back(style); }
  void ViewerSetRenderDivisor(int d) override { RenderDivisor = d; }
  void ViewerSetIndicatorColor(int c) override { Indicator.push_back(c); }
  Proofing* ViewerProofing() override { return ViewerColour; }
  const ICCProfile* ViewerDefaultProfile() override { return nullptr; }
  const TavrolinSettings& Settings() const override { return Options; }
  std::string CacheFolder() const override { return Cache; }
  DNGConvert& MainConverter() override { return Converter; }
  void SetProgressMax(int m) override { ProgressMax = m; }
  // MainStripHost.
  void ShowLoadPanel(bool v) override { LoadPanel = v; }
  void ShowLoadLabel(bool v) override { LoadLabel = v; }
  void SetProgress(int p) override { Progress = p; }
  void SetBusyCursor(bool b) override { Busy = b; }
  void ViewerReset() override { ++Resets; }
  void ViewerRepaintNow() override {}

  struct Shown {
    int w, h;
    bool transparent;
    float sx, sy;
    int divisor;  // the render divisor the viewer showed beside it
  };
  bool Rendered() const {
    for (int c : Indicator)
      if (c == 0x0000FF) return true;
    return false;
  }

  TavrolinSettings Options;
  std::string Cache;
  DNGConvert Converter;
  std::vector<Shown> Bitmaps;
  TBitmap LastBitmap;               // a copy of the last bitmap handed over
  Proofing* ViewerColour = nullptr;  // the viewer's colour transforms; none by default
  std::string ProblemText;
  std::vector<std::string> ProblemCalls;
  int Prepares = 0;
  std::vector<int> ZoomStyles;
  int RenderDivisor = 1;
  std::vector<int> Indicator;
  int ProgressMax = -1;
  bool LoadPanel = true, LoadLabel = false, Busy = false;
  int Progress = -1;
  int Resets = 0;
  int Clears = 0;
};

// The sample AdobeRGB monitor profile as the viewer's destination, colour management on.
struct MonitorColour {
  static constexpr const char* kSample = "icc/adobergb1998-colord.icc";
  explicit MonitorColour(FakeHost& host) {
    Monitor.LoadFromFile(tavtest::TestDataPath(kSample));
    Colour.DestinationProfile = &Monitor;
    host.ViewerColour = &Colour;
    host.Options.Management = true;
  }
  ICCProfile Monitor;
  Proofing Colour;
};

// A small PNG of w x h in one colour.
inline void WritePng(const std::string& path, int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  img.save(QString::fromStdString(path), "PNG");
}

// A DNG from dngtool synth (a supported camera with a JPEG preview).
inline bool WriteSynthDng(const std::string& path, const std::string& extra = "") {
  const std::string cmd = tavtest::BinDir() + "/dngtool synth '" + path + "' --preview jpeg " + extra + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A DNG of a camera in the table (crop 1008 x 752 of 1024 x 768) with a JPEG preview previewWidth
// wide, in the picture's proportions.
inline void WriteDngWithPreview(const std::string& path, uint32 previewWidth) {
  dng_fixture_spec spec;
  spec.fWidth = 1024;
  spec.fHeight = 768;
  spec.fModel = "LEICA M10";  // a camera whose JPEG previews are read
  spec.fCropOriginH = spec.fCropOriginV = 8;
  spec.fCropSizeH = 1008;
  spec.fCropSizeV = 752;
  spec.fPreviews[0].fKind = dng_fixture_preview::jpeg;
  spec.fPreviews[0].fWidth = previewWidth;
  WriteFixtureDNG(spec, path);
}

// Serves the event loop until cond holds (false after 30 s, a bound against a hang).
inline bool ServeUntil(const std::function<bool()>& cond, int limitMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace striptest
