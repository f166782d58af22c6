#pragma once
// Three small pieces the program carries without putting them to use: the borderless quick-info
// window (created at start-up, never shown), a black histogram panel that draws no histogram, and
// a progress-bar-and-status driver that nothing calls.
#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <string>

class QTreeWidget;
class QProgressBar;
class QLabel;

class TFQuickInfo : public QWidget {
  Q_OBJECT
 public:
  explicit TFQuickInfo(QWidget* owner);
  QTreeWidget* ExifList() const { return lvExif; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QTreeWidget* lvExif;
};

// Closed outline of four lines and four quarter arcs inscribed in 2r x 2r corner squares.
QPainterPath RoundRectanglePath(const QRectF& r, int radius);
void DrawRoundRectangle(class QPainter* g, const class QPen& pen, const QRectF& r, int radius);
void FillRoundRectangle(class QPainter* g, const class QBrush& brush, const QRectF& r, int radius);

class HistogramPanel : public QWidget {
  Q_OBJECT
 public:
  explicit HistogramPanel(QWidget* owner);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int64_t fValues[4] = {0, 0, 0, 0};
};

class ProgressStatus {
 public:
  QProgressBar* ProgressBar = nullptr;  // not owned
  QLabel* TextControl = nullptr;        // not owned

  void Reset(bool clearText);
  void SetText(const std::string& text);
  void StepProgressBar(int32_t step);
  void AddTextToPhase(const std::string& text);
  std::string GetText() const;
  void SetProgressBarMinMaxPos(int32_t minimum, int32_t maximum, int32_t position);
  int32_t Accumulator() const { return fSteps; }
  // How often pending messages were processed (every 100 accumulated steps).
  int ProcessedEvents() const { return fProcessed; }

 private:
  int32_t fSteps = 0;
  std::string fPhase;
  int fProcessed = 0;
};

extern TFQuickInfo* FQuickInfo;
