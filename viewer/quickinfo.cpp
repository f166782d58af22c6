/*
 * A frameless tool window drawn as a black rounded rectangle with a grey border, holding a
 * two-column list with ISO, shutter speed and a blank row; helper functions build and draw the
 * rounded path. HistogramPanel is a black panel that paints nothing itself. ProgressStatus drives
 * an optional label and progress bar, appends a phase text and lets pending events run every 100
 * accumulated steps.
 */
#include "viewer/quickinfo.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTreeWidget>

TFQuickInfo* FQuickInfo = nullptr;

TFQuickInfo::TFQuickInfo(QWidget* owner) : QWidget(owner, Qt::FramelessWindowHint | Qt::Tool) {
  setWindowTitle(QStringLiteral("FQuickInfo"));
  // Without a translucent background, the corners outside the rounded path would show the window's
  // own fill.
  setAttribute(Qt::WA_TranslucentBackground);
  resize(231, 311);
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  lvExif = new QTreeWidget(this);
  lvExif->setGeometry(24, 8, 185, 286);
  lvExif->setColumnCount(2);
  lvExif->setHeaderLabels({QStringLiteral("Quick info"), QString()});
  lvExif->header()->hide();
  lvExif->setColumnWidth(1, 70);
  lvExif->setRootIsDecorated(false);
  lvExif->setFrameShape(QFrame::NoFrame);
  lvExif->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QPalette pal = lvExif->palette();
  pal.setColor(QPalette::Base, Qt::black);
  pal.setColor(QPalette::Text, QColor(255, 255, 225));  // clInfoBk
  lvExif->setPalette(pal);
  for (const char* caption : {"ISO", "Shutterspeed", ""})
    new QTreeWidgetItem(lvExif, QStringList{QString::fromLatin1(caption), QString()});
}

void TFQuickInfo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, width(), height());
  FillRoundRectangle(&p, QBrush(Qt::black), r, 10);
  DrawRoundRectangle(&p, QPen(QColor(128, 128, 128), 5), r, 10);
}

// The path goes clockwise from just past the top-left corner. Each corner is a quarter arc in a
// square of side 2 * radius, and arcTo joins it to the current point with a straight line.
QPainterPath RoundRectanglePath(const QRectF& rect, int radius) {
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const double r = radius, d = 2.0 * radius;
  QPainterPath path;
  path.moveTo(x + r, y);
  path.lineTo(x + w - d, y);
  path.arcTo(QRectF(x + w - d, y, d, d), 90, -90);
  path.lineTo(x + w, y + h - d);
  path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
  path.lineTo(x + r, y + h);
  path.arcTo(QRectF(x, y + h - d, d, d), 270, -90);
  path.lineTo(x, y + r);
  path.arcTo(QRectF(x, y, d, d), 180, -90);
  path.closeSubpath();
  return path;
}

void DrawRoundRectangle(QPainter* g, const QPen& pen, const QRectF& r, int radius) {
  if (!g) return;
  g->strokePath(RoundRectanglePath(r, radius), pen);
}

void FillRoundRectangle(QPainter* g, const QBrush& brush, const QRectF& r, int radius) {
  if (!g) return;
  g->fillPath(RoundRectanglePath(r, radius), brush);
}

HistogramPanel::HistogramPanel(QWidget* owner) : QWidget(owner) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

// Empty on purpose: the black comes from the auto-filled palette background.
void HistogramPanel::paintEvent(QPaintEvent*) {}

void ProgressStatus::Reset(bool clearText) {
  fSteps = 0;
  if (clearText) fPhase.clear();
}

void ProgressStatus::SetText(const std::string& text) {
  if (!TextControl) return;
  std::string shown = text;
  if (!fPhase.empty()) shown += " " + fPhase;
  TextControl->setText(QString::fromStdString(shown));
  TextControl->repaint();
}

// The phase is stored for later SetText calls and is also appended to what the label shows now.
void ProgressStatus::AddTextToPhase(const std::string& text) {
  fPhase = text;
  if (!TextControl) return;
  TextControl->setText(TextControl->text() + QStringLiteral(" ") + QString::fromStdString(text));
  TextControl->repaint();
}

std::string ProgressStatus::GetText() const { return TextControl ? TextControl->text().toStdString() : std::string(); }

// The bar moves at once, but events run only when the steps reach 100. With steps of 30, the
// fourth call reaches 120, processes events, counts this in fProcessed and starts again at 0.
void ProgressStatus::StepProgressBar(int32_t step) {
  if (ProgressBar) {
    ProgressBar->setValue(ProgressBar->value() + step);
    ProgressBar->repaint();
  }
  fSteps += step;
  if (fSteps >= 100) {
    QCoreApplication::processEvents();
    ++fProcessed;
    fSteps = 0;
  }
}

// A negative minimum or maximum leaves that bound as it was; the position is always set.
void ProgressStatus::SetProgressBarMinMaxPos(int32_t minimum, int32_t maximum, int32_t position) {
  if (!ProgressBar) return;
  if (minimum >= 0) ProgressBar->setMinimum(minimum);
  if (maximum >= 0) ProgressBar->setMaximum(maximum);
  ProgressBar->setValue(position);
}
