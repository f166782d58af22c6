// Strip benchmark: opening a folder of 1,000 DNGs with embedded JPEG previews (warm file cache):
// time to the first visible frames painted and to all frames loaded; the render cache with a
// 24 MP DNG shown in the real viewer: the main thread's time from the end of the render to the
// picture handed to the viewer (the cache write's hand-over), and the second selection from the
// cache, without and with a monitor profile; resident memory as thumbnails and full images come
// and go; resident memory with 20,000 DNGs at strip heights 78 and 230 after loading, at 230
// after one scroll through every frame and after the strip was dragged back to 78.
//
// A folder of 1,000 JPEGs of 24 MP (one picture scaled up from the sample orientation-3-landscape.jpg,
// hard links for the rest): time to the first visible thumbnails and to all, peak memory, beside
// vipsthumbnail -s 200 over the same files with one process per core; the peak of one thumbnail
// read of a 14000x14000 palette PNG over the idle figure; the peak with four tiny progressive
// JPEGs that claim 20000x20000 beside a real progressive one. Over the same folder: the time from
// the start picture to the first thumbnail in view and to all in view, beside vipsthumbnail over
// the files in view; the time to fill the view again after Sort > Descending and after the strip
// was made taller during the load; and the program itself (bin/tavrolin, offscreen) from its start
// to all thumbnails read, beside vipsthumbnail over the whole folder.
//
// Six large progressive JPEGs among 60 small ones: the time to the small thumbnails and the large
// ones; 200 JPEGs copied into the open folder: the time to all read after the copy, and the
// longest stall of the main thread meanwhile; Right held 10 s over the JPEG folder: the time from
// the release to the frames in view read.
//
// Usage: bench_strip_load [FOLDER] [--many-only] [--jpeg-only] [--png-only] [--progressive-only]
// [--arrivals-only] [--held-only] [--jpegs N]   (--help says more)
// The samples are read from TAVROLIN_TESTDATA (default ../shared/testdata).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cstring>
#include <malloc.h>

#include "app/class_rendercache.h"
#include "app/class_scrollboxscroll.h"
#include "app/main_settings.h"
#include "bench/bench_args.h"
#include "app/main_imagereadthread.h"
#include "app/strip_readers.h"
#include "app/main_strip.h"
#include "dng/class_dngconvert.h"
#include "metadata/class_iccprofile.h"
#include "app/strip_readpool.h"
#include "platform/gui/qt_synchronize.h"
#include "platform/gui/thread_messages.h"
#include "tests/common/jpeg_fixture.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The main form's part: with a viewer, pictures, zoom, indicator and monitor profile are the
// real viewer's, as in the program. Marks the end of a render (its divisor comes back) and the
// next full picture handed to the viewer.
class BenchHost : public MainStripHost {
 public:
  void ViewerSetBitmap(const TBitmap* b, bool transparent, float sx, float sy) override {
    if (renderEnded) {
      handedOver = Clock::now();
      renderEnded = false;
    }
    if (viewer && b) viewer->SetBitmap(b, true, false, transparent, sx, sy);
    ++shown;
  }
  void ViewerSetProblemText(const std::string& text, bool show) override {
    if (viewer) viewer->SetProblemText(text, show);
  }
  void ViewerPrepareNewBitmap() override {
    if (viewer) viewer->PrepareNewBitmap();
  }
  void ViewerSetSettingsZoom(int style) override {
    if (viewer) viewer->SetSettingsZoom(style);
  }
  void ViewerSetRenderDivisor(int d) override {
    if (rendering) {
      renderEnd = Clock::now();
      rendering = false;
      renderEnded = true;
    }
    if (viewer) viewer->RenderDivisor = d;
  }
  void ViewerSetIndicatorColor(int c) override {
    if (c == 0x0000FF) rendered = rendering = true;
    QWidget* ind = viewer ? viewer->Indicator() : nullptr;
    if (!ind) return;
    QPalette pal = ind->palette();
    pal.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    ind->setAutoFillBackground(true);
    ind->setPalette(pal);
    ind->repaint();
  }
  Proofing* ViewerProofing() override { return viewer ? &viewer->ColourTransforms() : nullptr; }
  const ICCProfile* ViewerDefaultProfile() override { return viewer ? viewer->DefaultProfile() : nullptr; }
  const TavrolinSettings& Settings() const override { return options; }
  std::string CacheFolder() const override { return cache; }
  DNGConvert& MainConverter() override { return converter; }
  void SetProgressMax(int) override {}
  void ShowLoadPanel(bool v) override { loadPanel = v; }
  void ShowLoadLabel(bool) override {}
  void SetProgress(int) override {}
  void SetBusyCursor(bool) override {}
  void ViewerReset() override {
    if (viewer) viewer->Reset();
  }
  void ViewerClear() override {
    if (viewer) viewer->ShowNothing();
  }
  void ViewerRepaintNow() override {
    if (viewer) viewer->repaint();
  }
  // Main-thread time from the end of the last render to its picture reaching the viewer.
  double HandOverMs() const { return Ms(renderEnd, handedOver); }

  TavrolinSettings options;
  std::string cache;
  DNGConvert converter;
  TFViewer* viewer = nullptr;
  int shown = 0;
  bool rendered = false;
  bool loadPanel = true;

 private:
  bool rendering = false;
  bool renderEnded = false;
  Clock::time_point renderEnd, handedOver;
};

// One strip as the main form sets it up: cache on at sizeCode with a fresh cache folder, sorted
// by name, the strip in a window width pixels wide, the start file given and the form shown.
// The open (the strip timer) is left to the caller.
struct StripRig {
  StripRig(const std::string& startFile, const std::string& cacheFolder, int sizeCode, int width, bool withViewer,
           int height = 108) {
    host.options.UseCache = true;
    host.options.Size = sizeCode;
    host.options.SortType = 3;
    host.cache = cacheFolder;
    fs::remove_all(cacheFolder);
    fs::create_directories(cacheFolder);
    if (withViewer) {
      viewer = std::make_unique<TFViewer>(nullptr);
      viewer->Initialize();
      viewer->resize(1600, 900);
      viewer->show();
      host.viewer = viewer.get();
    }
    window.resize(width, height);
    strip = std::make_unique<MainStrip>(&host, &window);
    strip->Strip()->resize(width, height);
    window.show();
    QApplication::processEvents();
    strip->SetStartFile(startFile);
    strip->FormShowStrip();
    strip->PaintStripTimer().stop();
  }

  BenchHost host;
  std::unique_ptr<TFViewer> viewer;
  QWidget window;
  std::unique_ptr<MainStrip> strip;
};

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

bool Synth(const std::string& dngtool, const std::string& out, const std::string& args) {
  const std::string cmd = dngtool + " synth '" + out + "' --preview jpeg " + args + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Runs the event loop, as the program does, until done() holds (checked every millisecond).
template <class F>
bool Serve(F done, int limitMs = 60000) {
  QElapsedTimer t;
  t.start();
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done() || t.elapsed() > limitMs) loop.quit();
  });
  check.start(1);
  loop.exec();
  return done();
}

// The 24 MP DNG b1 in a strip of b0 and b1 with the real viewer: its first selection (render,
// cache hand-over, viewer), then, after b0 and with b1's image dropped, its second selection
// from the cache. With a profile, colour management converts every shown picture for it.
void BigSelections(const std::string& big, const std::string& cacheFolder, const ICCProfile* profile) {
  StripRig rig(big + "b0.dng", cacheFolder, 15, 800, true);
  BenchHost& host = rig.host;
  if (profile) {
    host.options.Management = true;
    rig.viewer->ColourTransforms().DestinationProfile = profile;
  }
  rig.strip->tmPaintStripTimer();
  Serve([&] { return rig.strip->Watcher() != nullptr; });
  StripImages& m = *rig.strip->Model();
  m.CacheWriter.WaitIdle();

  QElapsedTimer t;
  t.start();
  m.SelectOnIndex(2);
  const double renderSelect = Ms(t);
  const double handOver = host.HandOverMs();
  StripImage* b0 = m.Items[0].get();
  StripImage* b1 = m.Items[1].get();
  // b0 from its cache while the writer encodes b1.
  b0->DeleteFullImage();
  QElapsedTimer s0;
  s0.start();
  m.SelectOnIndex(1);
  const double cachedWhileEncoding = Ms(s0);
  QElapsedTimer w;
  w.start();
  m.CacheWriter.WaitIdle();
  const double encodeAfter = Ms(w) + cachedWhileEncoding;
  const int width = b1->FullImage ? b1->FullImage->Width() : 0;
  const int height = b1->FullImage ? b1->FullImage->Height() : 0;

  // Drop b1's image and select it again: from the cache, the writer idle.
  b1->DeleteFullImage();
  host.rendered = false;
  QElapsedTimer s;
  s.start();
  m.SelectOnIndex(2);
  const double cached = Ms(s);
  rig.viewer->repaint();
  const double cachedPainted = Ms(s);
  const bool hit = !host.rendered;
  // The cache file's part alone (read and decode), best of three.
  TBitmap decoded;
  bool read = true;
  double readAlone = 1e9;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer r;
    r.start();
    TBitmap again;
    read = ReadCacheFile(b1->CacheFile, again) && read;
    readAlone = std::min(readAlone, Ms(r));
    decoded = std::move(again);
  }

  if (!profile) {
    QElapsedTimer e;
    e.start();
    WriteCacheFile(cacheFolder + "/sync", decoded);
    const double encodeSync = Ms(e);
    std::printf("24 MP DNG (%dx%d render), shown in the viewer (1600x900):\n", width, height);
    std::printf("  first selection (render + cache hand-over + viewer): %.1f ms; encode finished %.1f ms after it on the writer\n",
                renderSelect, encodeAfter);
    std::printf("  main thread blocked by the cache write: %.1f ms (render done -> picture to the viewer); "
                "the encode itself: %.1f ms\n", handOver, encodeSync);
    std::printf("  second selection from the render cache: %.1f ms to the viewer, %.1f ms painted (%s); "
                "the cache file's read and decode alone (best of 3): %.1f ms%s\n",
                cached, cachedPainted, hit ? "no render" : "rendered: cache missed", readAlone, read ? "" : " (failed)");
    std::printf("  a selection from the render cache while the writer encodes the render before it: %.1f ms to the viewer\n",
                cachedWhileEncoding);
    long peak = 0;
    for (int round = 0; round < 6; ++round) {
      m.SelectOnIndex(1 + round % 2);
      peak = std::max(peak, RssKb());
    }
    std::printf("  resident memory after 6 more selections: %ld MiB\n", peak / 1024);
  } else {
    std::printf("  with a monitor profile: render done -> converted picture to the viewer %.1f ms; "
                "second selection from the render cache %.1f ms to the viewer, %.1f ms painted (%s)\n",
                handOver, cached, cachedPainted, hit ? "no render" : "rendered: cache missed");
  }
}

// Peak resident memory since the last ResetPeak (the kernel's high-water mark).
long PeakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long TrimmedRssKb() {
  // Freed memory goes back to the system first, so that what is left is what the strip holds.
  malloc_trim(0);
  return RssKb();
}

// The loaded strip's frames and the pictures it keeps: frames holding a picture, and its bytes.
void PicturesKept(const StripImages& m, int& frames, double& mib) {
  frames = 0;
  size_t bytes = 0;
  for (const auto& f : m.Items) {
    const QImage p = f->Picture();
    if (p.isNull()) continue;
    ++frames;
    bytes += static_cast<size_t>(p.sizeInBytes());
  }
  mib = static_cast<double>(bytes) / (1 << 20);
}

// Steps with Right through 12 JPEGs of 24 MP (hard links to one) in the real viewer: resident
// memory after the first and after the last step (the full pictures kept are bounded).
void SteppingMemory(const std::string& root) {
  const std::string dir = root + "/jpeg24/";
  fs::create_directories(dir);
  if (!fs::exists(dir + "j00.jpg")) {
    QImage big(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
      for (int x = 0; x < big.width(); ++x) row[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    big.save(QString::fromStdString(dir + "j00.jpg"), "JPEG", 85);
  }
  for (int i = 1; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "j%02d.jpg", i);
    if (!fs::exists(dir + name)) fs::create_hard_link(dir + "j00.jpg", dir + name);
  }
  const long base = TrimmedRssKb();
  StripRig rig(dir + "j00.jpg", root + "/cache-jpeg", 30, 1600, true);
  rig.strip->tmPaintStripTimer();
  Serve([&] { return rig.strip->Watcher() != nullptr; });
  const long first = TrimmedRssKb();
  for (int i = 1; i < 12; ++i) rig.strip->FormKeyDown(Qt::Key_Right);
  const long last = TrimmedRssKb();
  int holding = 0;
  for (auto& f : rig.strip->Model()->Items)
    holding += f->FullLoaded || !f->FullImageWIC.Empty() || !f->ScratchBitmap.Empty();
  std::printf("12 JPEGs of 24 MP stepped through with Right: +%ld MiB resident with the first shown, +%ld MiB after "
              "the last; %d frames hold a full picture\n",
              (first - base) / 1024, (last - base) / 1024, holding);
}

// Loads the strip (heights 78 and 230, 1600 wide) over kMany DNGs (hard links to one) and reports
// resident memory per frame; at 230 also after the strip was painted at every position from the
// first frame to the last, and after it was dragged back to 78.
void ManyFramesMemory(const std::string& root, const std::string& source) {
  const int kMany = 20000;
  const std::string many = root + "/many/";
  fs::create_directories(many);
  for (int i = 0; i < kMany; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.dng", i);
    if (!fs::exists(many + name)) fs::create_hard_link(source, many + name);
  }
  auto report = [](const char* what, MainStrip& strip, long base, long now) {
    const StripImages& m = *strip.Model();
    int loaded = 0, kept = 0;
    double keptMib = 0;
    for (auto& f : m.Items) loaded += f->PreviewLoaded;
    PicturesKept(m, kept, keptMib);
    const size_t n = m.Items.size();
    std::printf("  %s: +%ld MiB resident over %zu frames (%d loaded), %.1f KiB per frame; %d frames hold a picture "
                "(%.1f MiB)\n",
                what, (now - base) / 1024, n, loaded, n ? static_cast<double>(now - base) / n : 0.0, kept, keptMib);
    std::fflush(stdout);
  };
  std::printf("%d DNGs in a strip 1600 wide (memory after malloc_trim):\n", kMany);
  std::fflush(stdout);
  for (int height : {78, 230}) {
    const long base = TrimmedRssKb();
    StripRig rig(many + "IMG_00000.dng", root + "/cache-many", 30, 1600, false, height);
    MainStrip& strip = *rig.strip;
    strip.tmPaintStripTimer();
    Serve([&] { return strip.Watcher() != nullptr; }, 600000);
    TScrollBoxScroll& box = *strip.Strip();
    box.RefreshNow();
    char what[64];
    std::snprintf(what, sizeof what, "loaded at strip height %d", height);
    report(what, strip, base, TrimmedRssKb());
    if (height != 230) {
      // A quarter of the files vanish in one round of the watcher: each reported alone, the
      // strip handling its events between two reports, then settled.
      const std::vector<std::unique_ptr<StripImage>>& items = strip.Model()->Items;
      std::vector<FileAndPath> gone;
      for (size_t i = 1; i < items.size(); i += 4) gone.push_back({items[i]->Folder, items[i]->FileName, 0, 0});
      QElapsedTimer t;
      t.start();
      double handling = 0;
      for (const FileAndPath& r : gone) {
        QElapsedTimer h;
        h.start();
        strip.FileRemoved(r);
        handling += Ms(h);
        QApplication::processEvents();
      }
      const double reported = Ms(t);
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::printf("  %zu vanished files reported one by one at %d frames: %.0f ms, %.0f ms of it in the reports' "
                  "handling (%zu frames left, range %d = %s)\n",
                  gone.size(), kMany, reported, handling, items.size(), box.Range(),
                  !items.empty() && box.Range() == items.back()->StripLeft + items.back()->Panel.Width ? "laid out"
                                                                                                       : "not laid out");
      continue;
    }
    const int step = box.ClientWidth();
    const int last = strip.Model()->Items.empty() ? 0 : strip.Model()->Items.back()->StripLeft;
    int views = 0;
    for (int pos = 0; pos <= last; pos += step, ++views) {
      box.SetPosition(pos);
      box.RefreshNow();
      QApplication::processEvents();
    }
    std::snprintf(what, sizeof what, "after painting all %d views at 230", views);
    report(what, strip, base, TrimmedRssKb());
    // Dragged back to 78 as the splitter does, then the strip left to settle.
    box.SetPosition(0);
    rig.window.resize(1600, 78);
    box.resize(1600, 78);
    box.Relayout();
    Serve([&] { return !strip.LoadingThread() || strip.LoadingThread()->Finished(); }, 600000);
    report("after dragging from 230 back to 78", strip, base, TrimmedRssKb());
  }
}

std::string TestData() {
  const char* data = std::getenv("TAVROLIN_TESTDATA");
  return data && *data ? data : "../shared/testdata";
}

// kJpegs hard links to one 6000x4000 JPEG made from the sample; false when the sample is missing.
int kJpegs = 1000;
bool MakeJpegFolder(const std::string& dir) {
  fs::create_directories(dir);
  const std::string first = dir + "J0000.jpg";
  if (!fs::exists(first)) {
    QImage sample(QString::fromStdString(TestData() + "/images/orientation-3-landscape.jpg"));
    if (sample.isNull()) return false;
    sample.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(QString::fromStdString(first), "JPEG", 90);
  }
  for (int i = 1; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "J%04d.jpg", i);
    if (i < kJpegs && !fs::exists(dir + name)) fs::create_hard_link(first, dir + name);
    if (i >= kJpegs && fs::exists(dir + name)) fs::remove(dir + name);
  }
  return true;
}

// The strip over the JPEG folder, opened at its first file, 1600 wide: the open, the first visible
// frames read, all read, and the peak memory over the idle figure; then vipsthumbnail beside it.
void JpegFolder(const std::string& root) {
  const std::string dir = root + "/jpeg1000/";
  if (!MakeJpegFolder(dir)) {
    std::printf("(no sample orientation-3-landscape.jpg under %s: the JPEG folder is not measured)\n", TestData().c_str());
    return;
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    static char buf[1 << 16];
    while (f.read(buf, sizeof buf)) {
    }
    break;  // hard links: one file's pages serve all
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("%d JPEGs of 6000x4000 (%ju KiB, hard links to one) in a strip 1600 wide, %u cores:\n", kJpegs,
              static_cast<uintmax_t>(fs::file_size(dir + "J0000.jpg") / 1024), cores);
  std::fflush(stdout);
  const long idle = TrimmedRssKb();
  ResetPeak();
  {
    StripRig rig(dir + "J0000.jpg", root + "/cache-jpeg1000", 30, 1600, false);
    MainStrip& strip = *rig.strip;
    const auto& items = strip.Model()->Items;
    TScrollBoxScroll& box = *strip.Strip();
    // The frames in the view at the start, the start file's own aside (it is shown, not read).
    auto visibleRead = [&] {
      for (size_t i = 1; i < items.size() && items[i]->StripLeft < box.ClientWidth(); ++i)
        if (!items[i]->PreviewLoaded) return false;
      return !items.empty();
    };
    QElapsedTimer t;
    t.start();
    strip.tmPaintStripTimer();
    const double opened = Ms(t);
    Serve([&] { return visibleRead(); }, 600000);
    box.RefreshNow();
    const double visible = Ms(t);
    Serve([&] { return strip.Watcher() != nullptr; }, 600000);
    const double all = Ms(t);
    int loaded = 0;
    for (auto& f : items) loaded += f->PreviewLoaded;
    std::printf("  open (list, %zu frames, start file decoded whole and shown, thread started): %.0f ms\n", items.size(),
                opened);
    std::printf("  first visible thumbnails: %.0f ms after the open began (%.0f ms after it returned)\n", visible,
                visible - opened);
    std::printf("  all thumbnails (%d): %.0f ms after the open began\n", loaded, all);
    std::printf("  peak resident memory: +%ld MiB over the idle %ld MiB\n", (PeakKb() - idle) / 1024, idle / 1024);
    std::fflush(stdout);
  }
  const std::string out = root + "/vips-out/";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string cmd = "cd '" + dir + "' && ls | xargs -P " + std::to_string(cores) +
                          " -n 25 vipsthumbnail -s 200 -o '" + out + "%s.jpg' 2>/dev/null";
  const auto a = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto b = Clock::now();
  size_t made = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++made;
  if (rc != 0 || made == 0)
    std::printf("  vipsthumbnail -s 200: not run (scripts/bench-setup installs libvips-tools)\n");
  else
    std::printf("  vipsthumbnail -s 200 over the same files, %u processes: %.0f ms (%zu thumbnails)\n", cores,
                Ms(a, b), made);
  fs::remove_all(out);
}

// vipsthumbnail -s 200 over files (names in dir), one process per core: milliseconds, or -1
// when it did not run.
double VipsMs(const std::string& dir, const std::vector<std::string>& names, const std::string& out) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  fs::remove_all(out);
  fs::create_directories(out);
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  const size_t each = std::max<size_t>(1, (names.size() + cores - 1) / cores);
  const std::string cmd = "cd '" + dir + "' && printf '" + list + "' | xargs -P " + std::to_string(cores) + " -n " +
                          std::to_string(each) + " vipsthumbnail -s 200 -o '" + out + "%s.jpg' 2>/dev/null";
  const auto a = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto b = Clock::now();
  size_t made = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++made;
  fs::remove_all(out);
  return rc == 0 && made == names.size() ? Ms(a, b) : -1;
}

std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The frames in the strip's view, and whether each has been read with its picture at the
// frames' height now.
std::vector<StripImage*> FramesInView(MainStrip& strip) {
  std::vector<StripImage*> in;
  TScrollBoxScroll& box = *strip.Strip();
  const int pos = box.Position(), w = box.ClientWidth();
  for (auto& f : strip.Model()->Items)
    if (f->StripLeft < pos + w && f->StripLeft + f->Panel.Width > pos) in.push_back(f.get());
  return in;
}
bool Shown(const StripImage* f) {
  return f->PreviewLoaded && !f->Picture().isNull() && !f->ReadState.PictureWanted && !f->ReadState.Claimed;
}

// The JPEG folder opened at its first file: the first thumbnail in view and all in view after the
// start picture was shown, beside vipsthumbnail over the files in view; then, one second after the
// view was filled, Sort > Descending and the time to fill the new view; then the strip made
// taller (78 to 300 pixel frames) and the time to fill the view at that height.
void ViewFirst(const std::string& root) {
  const std::string dir = root + "/jpeg1000/";
  if (!MakeJpegFolder(dir)) return;
  std::vector<std::string> inView;
  double viewFirst = 0, viewAll = 0;
  {
    StripRig rig(dir + "J0000.jpg", root + "/cache-view", 30, 1600, false);
    MainStrip& strip = *rig.strip;
    strip.tmPaintStripTimer();  // the start picture decoded whole and shown, the thread started
    QElapsedTimer t;
    t.start();
    double first = -1;
    Serve([&] {
      const std::vector<StripImage*> in = FramesInView(strip);
      size_t shown = 0, others = 0;
      for (StripImage* f : in) {
        shown += Shown(f);
        others += Shown(f) && !f->Selected;  // the start file's picture is the start-up's
      }
      if (first < 0 && others > 0) first = Ms(t);
      return !in.empty() && shown == in.size();
    }, 600000);
    const double all = Ms(t);
    for (StripImage* f : FramesInView(strip)) inView.push_back(f->FileName);
    std::printf("  from the start picture: first thumbnail in view %.0f ms, all %zu in view %.0f ms\n", first,
                inView.size(), all);
    std::fflush(stdout);
    viewFirst = first;
    viewAll = all;
    // One second on, the load still running: Sort > Descending.
    Serve([] { return false; }, 1000);
    int loaded = 0;
    for (auto& f : strip.Model()->Items) loaded += f->PreviewLoaded;
    QElapsedTimer s;
    s.start();
    strip.pmiDescendingClick();
    Serve([&] {
      for (StripImage* f : FramesInView(strip))
        if (!Shown(f)) return false;
      return true;
    }, 600000);
    std::printf("  Sort > Descending during the load (%d of %zu read): the view filled again in %.0f ms\n", loaded,
                strip.Model()->Items.size(), Ms(s));
    std::fflush(stdout);
    loaded = 0;
    for (auto& f : strip.Model()->Items) loaded += f->PreviewLoaded;
    QElapsedTimer g;
    g.start();
    strip.Strip()->resize(1600, 330);
    strip.Strip()->Relayout(strip.Strip()->Position());
    const size_t taller = FramesInView(strip).size();
    Serve([&] {
      for (StripImage* f : FramesInView(strip))
        if (!Shown(f)) return false;
      return true;
    }, 600000);
    std::printf("  the strip made taller during the load (%d read): the %zu frames in view at their new size in %.0f ms\n",
                loaded, taller, Ms(g));
    std::fflush(stdout);
  }
  // With the strip's reads stopped.
  const double vips = VipsMs(dir, inView, root + "/vips-view/");
  if (vips > 0)
    std::printf("  vipsthumbnail -s 200 over the %zu files in view: %.0f ms (the first in view at %.2fx of it, all "
                "in view at %.2fx)\n", inView.size(), vips, viewFirst / vips, viewAll / vips);
}

// The program itself over the JPEG folder, offscreen with its own settings folder: from its start
// to all thumbnails read (its strip probe says so), beside vipsthumbnail over all files just after.
void WholeProgram(const std::string& root, const std::string& bin) {
  const std::string dir = root + "/jpeg1000/";
  if (!MakeJpegFolder(dir)) return;
  const std::string program = bin + "/tavrolin";
  if (!fs::exists(program)) {
    std::printf("  (no %s: the program is not measured)\n", program.c_str());
    return;
  }
  const std::string config = root + "/program-config";
  fs::remove_all(config);
  fs::create_directories(config);
  const size_t files = FolderNames(dir).size();
  const std::string done = " loaded " + std::to_string(files);
  const std::string cmd = "echo $$; exec env QT_QPA_PLATFORM=offscreen TAVROLIN_PAINT_PROBE=1 XDG_CONFIG_HOME='" +
                          config + "' HOME='" + config + "' '" + program + "' '" + dir + "J0000.jpg' 2>/dev/null";
  const auto a = Clock::now();
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return;
  char line[512];
  long pid = 0;
  bool all = false;
  if (std::fgets(line, sizeof line, out)) pid = std::atol(line);
  while (std::fgets(line, sizeof line, out)) {
    if (std::strstr(line, done.c_str())) {
      all = true;
      break;
    }
  }
  const auto b = Clock::now();
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  pclose(out);
  if (!all) {
    std::printf("  the program: its strip never reported all %zu read\n", files);
    return;
  }
  const double program_ms = Ms(a, b);
  const double vips = VipsMs(dir, FolderNames(dir), root + "/vips-all/");
  std::printf("  the program from its start to all %zu thumbnails read: %.0f ms", files, program_ms);
  if (vips > 0) std::printf("; vipsthumbnail -s 200 over them: %.0f ms (%.2fx)", vips, program_ms / vips);
  std::printf("\n");
  std::fflush(stdout);
}

// One thumbnail read of a 14000x14000 PNG (made once): peak resident memory over the idle figure,
// beside the size of one decoded copy.
void LargePng(const std::string& root) {
  const std::string png = root + "/large14000-palette.png";
  const int side = 14000;
  if (!fs::exists(png)) {
    // A palette picture: decoded one byte a pixel, scaled at four.
    QImage big(side, side, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 16; ++i) colours.push_back(qRgb(i * 16, 255 - i * 16, 128));
    big.setColorTable(colours);
    for (int y = 0; y < side; ++y) {
      uint8_t* row = big.scanLine(y);
      for (int x = 0; x < side; ++x) row[x] = static_cast<uint8_t>(((x / 500) + (y / 500)) & 15);
    }
    big.save(QString::fromStdString(png + ".tmp"), "PNG");
    fs::rename(png + ".tmp", png);
  }
  const long idle = TrimmedRssKb();
  ResetPeak();
  StripReadJob job;
  job.Path = png;
  job.Kind = 4;
  job.FrameHeight = 108;
  DNGConvert conv;
  QElapsedTimer t;
  t.start();
  const StripReadResult r = ReadStripFrame(job, conv, 30, root + "/cache");
  const double ms = Ms(t);
  std::printf("palette PNG of %dx%d (%ju KiB), one thumbnail read: peak +%ld MiB over the idle %ld MiB (one decoded "
              "copy: %d MiB), %.0f ms%s\n",
              side, side, static_cast<uintmax_t>(fs::file_size(png) / 1024), (PeakKb() - idle) / 1024, idle / 1024,
              static_cast<int>(static_cast<int64_t>(side) * side >> 20), ms, r.Thumbnail.Ok ? "" : " (failed)");
}

// Four progressive JPEGs of about a kilobyte whose headers claim 20000x20000 and a real 6000x4000
// progressive JPEG, beside a small start file, opened in the strip: the peak resident memory over
// the idle figure beside the read pool's budget, and what the real one is booked at.
void ProgressiveJpegs(const std::string& root) {
  const std::string dir = root + "/progressive/";
  fs::create_directories(dir);
  const std::string start = dir + "A-start.jpg", real = dir + "B-real.jpg";
  if (!fs::exists(start)) tavtest::WriteBytes(start, tavtest::MakeJpeg({1600, 1200}));
  if (!fs::exists(real)) tavtest::WriteBytes(real, tavtest::MakeJpeg({6000, 4000, true}));
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> claim = tavtest::MakeJpeg({64 + 8 * i, 48, true});
    tavtest::ClaimJpegSize(claim, 20000, 20000);
    tavtest::WriteBytes(dir + "claim" + std::to_string(i) + ".jpg", claim);
  }
  StripReadJob job;
  job.Path = real;
  job.Kind = 0;
  const double booked = static_cast<double>(StripReadBytes(job)) / (1 << 20);
  const long idle = TrimmedRssKb();
  ResetPeak();
  int read = 0, refused = 0;
  {
    StripRig rig(start, root + "/cache-progressive", 30, 1600, false);
    MainStrip& strip = *rig.strip;
    strip.tmPaintStripTimer();
    Serve([&] { return strip.Watcher() != nullptr; }, 600000);
    for (auto& f : strip.Model()->Items) read += f->PreviewLoaded;
    refused = static_cast<int>(strip.Model()->Items.size()) - read;
  }
  std::printf("progressive JPEGs: 4 of ~1 KiB claiming 20000x20000 and a real 6000x4000 one (booked at %.1f MiB) "
              "beside a 1600x1200 start file: peak +%ld MiB over the idle %ld MiB (read pool budget 512 MiB); %d frames read, %d not\n",
              booked, (PeakKb() - idle) / 1024, idle / 1024, read, refused);
  std::fflush(stdout);
}

// The longest gap between two turns of the main thread's event loop while it is on (a 2 ms
// timer counts them).
struct StallMeter {
  QTimer timer;
  Clock::time_point last = Clock::now();
  double worst = 0;
  StallMeter() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      worst = std::max(worst, Ms(last, now));
      last = now;
    });
    timer.start(2);
  }
};

// The main form's part for the watcher: its reports go to the strip.
class ReportsToStrip : public QObject {
 public:
  explicit ReportsToStrip(MainStrip* strip) : fStrip(strip) { tav::SetMainFormTarget(this); }
  ~ReportsToStrip() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    const auto* m = tav::TThreadMessageEvent::From(e);
    if (!m) return QObject::event(e);
    if (const FileAndPath* record = FileReportEvent::ValueOf(*m)) {
      if (m->Msg() == tav::UM_FILE_ADDED) fStrip->FileAdded(*record);
      else if (m->Msg() == tav::UM_FILE_REMOVED) fStrip->FileRemoved(*record);
      else if (m->Msg() == tav::UM_FILE_CHANGED) fStrip->FileChanged(*record);
    }
    return true;
  }

 private:
  MainStrip* fStrip;
};

// 200 JPEGs of 1600x1067 copied with cp into the open folder (the strip watching it): the copy's
// time, how many frames were read when it ended and when all were, and the longest stall of the
// main thread from the copy's start to the last frame read.
void CopiedIn(const std::string& root) {
  const std::string src = root + "/arrive-src/", dir = root + "/arrive/";
  constexpr int kFiles = 200;
  fs::create_directories(src);
  if (!fs::exists(src + "c199.jpg")) {
    QImage picture(1600, 1067, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255));
    picture.save(QString::fromStdString(src + "c000.jpg"), "JPEG", 90);
    for (int i = 1; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "c%03d.jpg", i);
      fs::copy_file(src + "c000.jpg", src + name, fs::copy_options::overwrite_existing);
    }
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(src + "c000.jpg", dir + "a-start.jpg");
  StripRig rig(dir + "a-start.jpg", root + "/cache-arrive", 30, 1600, false);
  MainStrip& strip = *rig.strip;
  ReportsToStrip form(&strip);
  strip.tmPaintStripTimer();
  Serve([&] { return strip.Watcher() != nullptr; }, 600000);
  strip.Watcher()->WaitUntilWatching(5000);
  auto read = [&] {
    int n = 0;
    for (auto& f : strip.Model()->Items) n += f->PreviewLoaded && f->FileName != "a-start.jpg";
    return n;
  };
  StallMeter stall;
  std::atomic<bool> copied{false};
  const auto start = Clock::now();
  Clock::time_point copyEnd;
  std::thread copier([&] {
    const int rc = std::system(("cp " + src + "*.jpg " + dir).c_str());
    (void)rc;
    copyEnd = Clock::now();
    copied = true;
  });
  Serve([&] { return copied.load(); }, 600000);
  copier.join();
  const int atCopyEnd = read();
  const bool all = Serve([&] { return read() == kFiles; }, 60000);
  const auto end = Clock::now();
  if (all)
    std::printf("copied in: %d JPEGs of 1600x1067 by cp in %.0f ms (%d read then); all read %.0f ms after the copy's "
                "end; longest main-thread stall %.0f ms\n", kFiles, Ms(start, copyEnd), atCopyEnd, Ms(copyEnd, end),
                stall.worst);
  else
    std::printf("copied in: %d JPEGs of 1600x1067 by cp in %.0f ms (%d read then); %d read 60 s after the copy's end; "
                "longest main-thread stall %.0f ms\n", kFiles, Ms(start, copyEnd), atCopyEnd, read(), stall.worst);
  std::fflush(stdout);
}

// Six progressive JPEGs of 8200x5500 among 60 baseline ones of 1200x800 (every eleventh by
// name), opened at the first: the time from the open to each small thumbnail read (median and
// slowest) and to the large ones.
void SmallBesideLarge(const std::string& root) {
  const std::string dir = root + "/beside/";
  fs::create_directories(dir);
  const std::string big = root + "/beside-big.jpg", small = root + "/beside-small.jpg";
  if (!fs::exists(big)) {
    const std::string cmd = "convert -size 8200x5500 plasma: -quality 90 -interlace Plane '" + big + "'";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(big)) tavtest::WriteBytes(big, tavtest::MakeJpeg({8200, 5500, true}));
  }
  if (!fs::exists(small)) {
    QImage picture(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb((x * 5) & 255, (y * 9) & 255, (x + y) & 255));
    picture.save(QString::fromStdString(small), "JPEG", 90);
  }
  for (int i = 0; i < 66; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.jpg", i);
    if (!fs::exists(dir + name)) fs::create_hard_link(i % 11 == 1 ? big : small, dir + name);
  }
  StripRig rig(dir + "f000.jpg", root + "/cache-beside", 30, 1600, false);
  MainStrip& strip = *rig.strip;
  strip.tmPaintStripTimer();
  const auto open = Clock::now();
  std::vector<double> at(66, -1);
  Serve([&] {
    bool all = true;
    for (auto& f : strip.Model()->Items) {
      const int i = std::atoi(f->FileName.c_str() + 1);
      if (i <= 0 || i >= 66) continue;
      if (at[i] < 0 && f->PreviewLoaded) at[i] = Ms(open, Clock::now());
      all = all && at[i] >= 0;
    }
    return all;
  }, 600000);
  std::vector<double> smallMs, bigMs;
  for (int i = 1; i < 66; ++i) (i % 11 == 1 ? bigMs : smallMs).push_back(at[i]);
  std::sort(smallMs.begin(), smallMs.end());
  std::sort(bigMs.begin(), bigMs.end());
  std::printf("small beside large: %zu thumbnails of 1200x800 JPEGs read after a median %.0f ms, the slowest %.0f ms; "
              "the %zu progressive 8200x5500 ones %.0f to %.0f ms\n", smallMs.size(), smallMs[smallMs.size() / 2],
              smallMs.back(), bigMs.size(), bigMs.front(), bigMs.back());
  std::fflush(stdout);
}

// Right held 10 s over the JPEG folder (a repeat every 33 ms, as the window system sends them:
// a release and a press of one time), once the view was filled: after the release, the time to
// the first frame in view read and to all in view, and how many frames the hold passed.
void HeldRight(const std::string& root) {
  const std::string dir = root + "/jpeg1000/";
  if (!MakeJpegFolder(dir)) return;
  StripRig rig(dir + "J0000.jpg", root + "/cache-held", 30, 1600, false);
  MainStrip& strip = *rig.strip;
  strip.tmPaintStripTimer();
  auto viewShown = [&] {
    const std::vector<StripImage*> in = FramesInView(strip);
    size_t shown = 0;
    for (StripImage* f : in) shown += Shown(f);
    return std::make_pair(shown, in.size());
  };
  Serve([&] { return viewShown().first == viewShown().second; }, 600000);
  constexpr int kRight = 0x01000014;
  const auto start = Clock::now();
  strip.FormKeyDown(kRight, false, StripKeySteps::EventClockNow());
  while (Ms(start, Clock::now()) < 10000) {
    Serve([] { return false; }, 33);
    const uint64_t now = StripKeySteps::EventClockNow();
    strip.FormKeyUp(kRight, true, now);
    strip.FormKeyDown(kRight, true, now);
  }
  strip.FormKeyUp(kRight, false, StripKeySteps::EventClockNow());
  const auto released = Clock::now();
  const size_t atRelease = viewShown().first;
  double first = -1, landed = -1;
  Serve([&] {
    const auto [shown, in] = viewShown();
    if (first < 0 && shown > atRelease) first = Ms(released, Clock::now());
    if (landed < 0 && !strip.KeysPending()) landed = Ms(released, Clock::now());
    return !strip.KeysPending() && shown == in;
  }, 120000);
  const auto [shown, in] = viewShown();
  const StripImage* selected = strip.Model()->GetSelectedStripImage();
  int passed = -1;
  for (size_t i = 0; i < strip.Model()->Items.size(); ++i)
    if (strip.Model()->Items[i].get() == selected) passed = static_cast<int>(i);
  std::printf("held key: Right held 10 s passed %d frames; %zu in view read at the release; after it the landing's "
              "full picture at %.0f ms, the next frame in view read at %.0f ms, %zu of %zu at %.0f ms\n", passed,
              atRelease, landed, first, shown, in, Ms(released, Clock::now()));
  std::fflush(stdout);
}
constexpr char kUsage[] =
    "usage: bench_strip_load [FOLDER] [--many-only] [--jpeg-only] [--png-only] [--progressive-only]\n"
    "                        [--arrivals-only] [--held-only] [--jpegs N]\n"
    "  the strip on a folder of 1,000 DNGs and of 1,000 24 MP JPEGs (first and all thumbnails, memory,\n"
    "  beside vipsthumbnail), the render cache with a 24 MP DNG and the memory of 20,000 frames;\n"
    "  FOLDER (an existing folder; default one of its own in the temp folder) is filled with the\n"
    "  files once and kept. --many-only: only the memory of 20,000 frames and of stepping through\n"
    "  large JPEGs; --jpeg-only: the JPEG folder and the large PNG; --png-only: the PNG alone;\n"
    "  --progressive-only: the progressive JPEGs alone; --arrivals-only: small thumbnails beside\n"
    "  large ones and 200 JPEGs copied into the open folder; --held-only: Right held 10 s;\n"
    "  --jpegs N: N JPEGs instead of 1,000\n";

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_strip_load", kUsage);
  bool manyOnly = false, jpegOnly = false, pngOnly = false, progressiveOnly = false, arrivalsOnly = false,
       heldOnly = false;
  std::string root = (fs::temp_directory_path() / "tavrolin-bench-strip").string();
  bool rootGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--many-only") manyOnly = true;
    else if (a == "--jpeg-only") jpegOnly = true;
    else if (a == "--png-only") jpegOnly = pngOnly = true;
    else if (a == "--progressive-only") progressiveOnly = true;
    else if (a == "--arrivals-only") arrivalsOnly = true;
    else if (a == "--held-only") heldOnly = true;
    else if (a == "--jpegs") kJpegs = args.Int(args.Value(argc, argv, i), 2, 100000, "--jpegs");
    else if (rootGiven) args.Fail("more than one FOLDER given");
    else {
      args.NoOption(argv[i]);
      root = args.Folder(a);
      rootGiven = true;
    }
  }
  if (!rootGiven) {
    std::error_code ec;
    fs::create_directory(root, ec);
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tav::InstallSynchronizeDispatcher();
  const std::string bin = fs::path(argv[0]).parent_path().string();
  const std::string dngtool = bin + "/dngtool";
  if (progressiveOnly) {
    ProgressiveJpegs(root);
    return 0;
  }
  if (arrivalsOnly) {
    SmallBesideLarge(root);
    CopiedIn(root);
    return 0;
  }
  if (heldOnly) {
    HeldRight(root);
    return 0;
  }
  if (jpegOnly) {
    if (!pngOnly) {
      JpegFolder(root);
      ViewFirst(root);
      WholeProgram(root, bin);
    }
    LargePng(root);
    return 0;
  }
  const std::string folder = root + "/folder/";
  const std::string big = root + "/big/";
  fs::create_directories(folder);
  fs::create_directories(big);
  const int kFiles = 1000;
  if (!fs::exists(folder + "IMG_0999.dng")) {
    if (!Synth(dngtool, folder + "IMG_0000.dng", "")) return 1;
    for (int i = 1; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.dng", i);
      fs::copy_file(folder + "IMG_0000.dng", folder + name, fs::copy_options::overwrite_existing);
    }
  }
  if (!fs::exists(big + "b1.dng")) {
    if (!Synth(dngtool, big + "b0.dng", "--width 6016 --height 4016 --compression 7")) return 1;
    fs::copy_file(big + "b0.dng", big + "b1.dng", fs::copy_options::overwrite_existing);
  }
  // Warm the file cache.
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream f(e.path(), std::ios::binary);
    static char buf[1 << 16];
    while (f.read(buf, sizeof buf)) {
    }
  }

  if (manyOnly) {
    ManyFramesMemory(root, folder + "IMG_0000.dng");
    SteppingMemory(root);
    return 0;
  }
  std::printf("strip benchmark: %d DNGs of %s each with a 320x240 JPEG preview\n", kFiles,
              std::to_string(fs::file_size(folder + "IMG_0000.dng") / 1024).append(" KiB").c_str());
  {
    // The loading thread's work per frame without the strip: one converter, one thread.
    DNGConvert conv;
    QElapsedTimer t;
    t.start();
    const int n = 200;
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.dng", i);
      ReadDngPreview(conv, folder + name, 30, root + "/cache");
    }
    std::printf("  preview read alone: %.2f ms per DNG (converter, JPEG decode, grey copy)\n", Ms(t) / n);
    TJPEGImage jpeg;
    QElapsedTimer o;
    o.start();
    int ok = 0;
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.dng", 200 + i);
      ok += conv.OpenDNGForPreview(folder + name, jpeg) == 1;
    }
    std::printf("  OpenDNGForPreview alone: %.2f ms per DNG (%d read)\n", Ms(o) / n, ok);
  }
  const long rss0 = RssKb();
  {
    StripRig rig(folder + "IMG_0000.dng", root + "/cache", 30, 1600, false);
    BenchHost& host = rig.host;
    MainStrip& strip = *rig.strip;

    QElapsedTimer t;
    t.start();
    strip.tmPaintStripTimer();  // list, add the frames, show the start file, start the loading thread
    const double opened = Ms(t);
    Serve([&] { return !host.loadPanel; });
    strip.Strip()->RefreshNow();
    const double firstPainted = Ms(t);
    Serve([&] { return strip.Watcher() != nullptr; });
    const double allLoaded = Ms(t);
    int loaded = 0;
    for (auto& f : strip.Model()->Items) loaded += f->PreviewLoaded;
    std::printf("  open (list, %d frames, start file rendered and shown, thread started): %.1f ms\n",
                static_cast<int>(strip.Model()->Items.size()), opened);
    std::printf("  first visible frames painted: %.1f ms after the open\n", firstPainted);
    std::printf("  all frames loaded (%d): %.1f ms after the open\n", loaded, allLoaded);
    std::printf("  resident memory: +%ld MiB with the thumbnails\n", (RssKb() - rss0) / 1024);

    // Scrolling across the loaded strip: one paint of a full view.
    QElapsedTimer p;
    p.start();
    for (int i = 0; i < 50; ++i) {
      strip.Strip()->SetPosition(i * 1500);
      strip.Strip()->RefreshNow();
    }
    std::printf("  strip repaint after a scroll: %.2f ms per view\n", Ms(p) / 50);
  }

  ManyFramesMemory(root, folder + "IMG_0000.dng");
  SteppingMemory(root);
  JpegFolder(root);
  ViewFirst(root);
  WholeProgram(root, bin);
  LargePng(root);
  ProgressiveJpegs(root);
  SmallBesideLarge(root);
  CopiedIn(root);
  HeldRight(root);
  BigSelections(big, root + "/cache24", nullptr);
  const std::string profilePath = TestData() + "/icc/adobergb1998-colord.icc";
  ICCProfile profile;
  if (fs::exists(profilePath)) profile.LoadFromFile(profilePath);
  if (profile.DeviceClass() != 0) BigSelections(big, root + "/cache24", &profile);
  else std::printf("  (no monitor profile at %s: the colour-managed selection is not measured)\n", profilePath.c_str());
  return 0;
}
