// Strip benchmark: opening a folder of 1,000 DNGs with embedded JPEG previews (warm file cache):
// time to the first visible frames painted and to all frames loaded; the render cache with a
// 24 MP DNG: the main thread's share of writing its cache file, and its second selection from
// the cache; resident memory as the thumbnails and full images come and go.
//
// Usage: bench_strip_load [FOLDER]   (FOLDER is made and filled when missing; default a temp folder)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/class_rendercache.h"
#include "app/class_scrollboxscroll.h"
#include "app/main_settings.h"
#include "app/main_imagereadthread.h"
#include "app/main_strip.h"
#include "dng/class_dngconvert.h"
#include "platform/gui/qt_synchronize.h"

namespace fs = std::filesystem;

namespace {

class BenchHost : public MainStripHost {
 public:
  void ViewerSetBitmap(const TBitmap*, bool, float, float) override { ++shown; }
  void ViewerSetProblemText(const std::string&, bool) override {}
  void ViewerPrepareNewBitmap() override {}
  void ViewerSetSettingsZoom(int) override {}
  void ViewerSetRenderDivisor(int) override {}
  void ViewerSetIndicatorColor(int c) override { rendered |= c == 0x0000FF; }
  Proofing* ViewerProofing() override { return nullptr; }
  const ICCProfile* ViewerDefaultProfile() override { return nullptr; }
  const TavrolinSettings& Settings() const override { return options; }
  std::string CacheFolder() const override { return cache; }
  DNGConvert& MainConverter() override { return converter; }
  void SetProgressMax(int) override {}
  void ShowLoadPanel(bool v) override { loadPanel = v; }
  void ShowLoadLabel(bool) override {}
  void SetProgress(int) override {}
  void SetBusyCursor(bool) override {}
  void ViewerReset() override {}
  void ViewerRepaintNow() override {}

  TavrolinSettings options;
  std::string cache;
  DNGConvert converter;
  int shown = 0;
  bool rendered = false;
  bool loadPanel = true;
};

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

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

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tav::InstallSynchronizeDispatcher();
  const std::string bin = fs::path(argv[0]).parent_path().string();
  const std::string dngtool = bin + "/dngtool";
  const std::string root = argc > 1 ? argv[1] : (fs::temp_directory_path() / "tavrolin-bench-strip").string();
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
      ReadDngPreview(conv, folder + name, 30, root + "/cache", false);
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
    BenchHost host;
    host.options.UseCache = true;
    host.options.Size = 30;
    host.options.SortType = 3;
    host.cache = root + "/cache";
    fs::remove_all(host.cache);
    fs::create_directories(host.cache);
    QWidget window;
    window.resize(1600, 108);
    MainStripFileStore files;
    MainStrip strip(&host, &window, files.Files());
    strip.Strip()->resize(1600, 108);
    window.show();
    strip.SetStartFile(folder + "IMG_0000.dng");
    strip.FormShowStrip();
    strip.PaintStripTimer().stop();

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

  {
    BenchHost host;
    host.options.UseCache = true;
    host.options.Size = 15;
    host.options.SortType = 3;
    host.cache = root + "/cache24";
    fs::remove_all(host.cache);
    fs::create_directories(host.cache);
    QWidget window;
    window.resize(800, 108);
    MainStripFileStore files;
    MainStrip strip(&host, &window, files.Files());
    strip.Strip()->resize(800, 108);
    strip.SetStartFile(big + "b0.dng");
    strip.FormShowStrip();
    strip.PaintStripTimer().stop();
    strip.tmPaintStripTimer();
    Serve([&] { return strip.Watcher() != nullptr; });
    StripImages& m = *strip.Model();
    m.CacheWriter.WaitIdle();

    // Select b1: rendered; time the main thread's part of writing its cache file.
    QElapsedTimer t;
    t.start();
    m.SelectOnIndex(2);
    const double renderSelect = Ms(t);
    StripImage* b1 = m.Items[1].get();
    QElapsedTimer w;
    w.start();
    m.CacheWriter.WaitIdle();
    const double encodeAfter = Ms(w);
    // The hand-over alone: the copy kept for showing and the queueing of the encode.
    TBitmap render(b1->FullImage.Width(), b1->FullImage.Height());
    QElapsedTimer h;
    h.start();
    TBitmap shown = render;
    m.CacheWriter.Enqueue(host.cache + "/handover", std::make_shared<const TBitmap>(std::move(render)));
    const double handOver = Ms(h);
    QElapsedTimer e;
    e.start();
    WriteCacheFile(host.cache + "/sync", shown);
    const double encodeSync = Ms(e);
    m.CacheWriter.WaitIdle();
    std::printf("24 MP DNG (%dx%d render):\n", b1->FullImage.Width(), b1->FullImage.Height());
    std::printf("  first selection (render + cache hand-over): %.1f ms; encode finished %.1f ms later on the writer\n",
                renderSelect, encodeAfter);
    std::printf("  main thread blocked by the cache write: %.1f ms (copy + queue); the encode itself: %.1f ms\n",
                handOver, encodeSync);

    // Back to b0, drop b1's image, select b1 again: from the cache.
    m.SelectOnIndex(1);
    b1->DeleteFullImage();
    host.rendered = false;
    QElapsedTimer s;
    s.start();
    m.SelectOnIndex(2);
    const double cached = Ms(s);
    std::printf("  second selection from the render cache: %.1f ms (%s)\n", cached,
                host.rendered ? "rendered: cache missed" : "no render");
    long peak = 0;
    for (int round = 0; round < 6; ++round) {
      m.SelectOnIndex(1 + round % 2);
      peak = std::max(peak, RssKb());
    }
    std::printf("  resident memory after 6 more selections: %ld MiB\n", peak / 1024);
  }
  return 0;
}
