// The viewer's zoom step and pan frame on a 24 MP and a 60 MP picture: the time of one zoom-bar
// step (geometry and the repaint it causes) and of one drag frame (panel move and repaint) at
// 1:1 and 8x, in a 1920 x 1080 viewer. Uses the platform in QT_QPA_PLATFORM (offscreen when no
// DISPLAY is set). Usage: bench_viewer_pan [frames]
#include <QApplication>
#include <QMouseEvent>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "bench/bench_args.h"
#include "platform/core/tbitmap.h"
#include "viewer/trackbarmouse.h"
#include "viewer/viewer.h"
#include "viewer/viewpanel.h"

namespace {
// Counts the panel's paints, to show that each measured frame really painted.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
// The main thread's own processor time: on a busy machine the wall time also counts waiting.
double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TBitmap Pattern(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) >> 2);
    }
  }
  return b;
}

// A pointer event at a place of the viewer, delivered to the panel in its own coordinates.
void Mouse(TFViewer& v, QEvent::Type type, QPoint inViewer, Qt::MouseButtons buttons, Qt::MouseButton button) {
  ViewPanel* p = v.MainPanel();
  const QPoint global = v.mapToGlobal(inViewer);
  QMouseEvent e(type, QPointF(p->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(p, &e);
}

// Mean wall and processor time of one drag frame: move by a few pixels, then paint at once.
std::pair<double, double> PanFrame(TFViewer& v, int frames) {
  ViewPanel* p = v.MainPanel();
  QPoint at(960, 500);
  Mouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  PaintCounter counter;
  p->installEventFilter(&counter);
  const Clock::time_point t0 = Clock::now();
  const double c0 = CpuMs();
  for (int i = 0; i < frames; ++i) {
    // Back and forth so the picture stays under the view.
    at += QPoint((i / 40) % 2 ? -6 : 6, (i / 40) % 2 ? -3 : 3);
    Mouse(v, QEvent::MouseMove, at, Qt::LeftButton, Qt::NoButton);
    v.repaint();
  }
  const double ms = Ms(t0, Clock::now()) / frames;
  const double cpu = (CpuMs() - c0) / frames;
  p->removeEventFilter(&counter);
  if (counter.paints < frames - 1) std::printf("  (only %d paints in %d frames)\n", counter.paints, frames);
  Mouse(v, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
  return {ms, cpu};
}

void Run(int w, int h, int frames) {
  TFViewer v(nullptr);
  v.Initialize();
  v.resize(1920, 1080);
  v.show();
  QApplication::processEvents();
  const TBitmap b = Pattern(w, h);
  Clock::time_point t0 = Clock::now();

  v.SetBitmap(&b, true, false, false, 1.0f, 1.0f);
  const Clock::time_point t1 = Clock::now();
  v.repaint();
  std::printf("%d x %d: picture handed over %.1f ms, first paint at fit %.1f ms\n", w, h, Ms(t0, t1),
              Ms(t1, Clock::now()));
  // One zoom step: 1:2 -> 1:1 and 4x -> 8x, geometry plus the repaint.
  for (auto [from, to] : {std::pair{4, 5}, std::pair{7, 8}}) {
    double sum = 0, cpu = 0;
    const int steps = 10;
    for (int i = 0; i < steps; ++i) {
      v.ZoomBar()->SetPosition(from);
      v.repaint();
      t0 = Clock::now();
      const double c0 = CpuMs();
      v.ZoomBar()->SetPosition(to);
      v.repaint();
      sum += Ms(t0, Clock::now());
      cpu += CpuMs() - c0;
    }
    std::printf("%d x %d: zoom step %d -> %d %.2f ms (main thread busy %.2f ms)\n", w, h, from, to, sum / steps,
                cpu / steps);
  }
  for (int pos : {5, 8, 0}) {
    v.ZoomBar()->SetPosition(pos);
    v.repaint();
    const auto [wall, cpu] = PanFrame(v, frames);
    std::printf("%d x %d: pan frame at %s %.2f ms (main thread busy %.2f ms)\n", w, h,
                pos == 5 ? "1:1" : pos == 8 ? "8x" : "fit", wall, cpu);
  }
}
}  // namespace

constexpr char kUsage[] =
    "usage: bench_viewer_pan [FRAMES]\n"
    "  one zoom-bar step and one drag frame of the viewer at 1:1 and 8x on a 24 MP and a 60 MP\n"
    "  picture in a 1920 x 1080 viewer, mean over FRAMES (default 200); offscreen without DISPLAY\n";

int main(int argc, char** argv) {
  const bench::Args args(argc, argv, "bench_viewer_pan", kUsage);
  for (int i = 1; i < argc; ++i) args.NoOption(argv[i]);
  if (argc > 2) args.Fail("too many arguments");
  const int frames = argc > 1 ? args.Int(argv[1], 1, 100000, "FRAMES") : 200;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
  Run(6000, 4000, frames);
  Run(9504, 6336, frames);
  return 0;
}
