/*
 * Builds the legend dialog: a colour swatch and caption for each row of kRows, a heading over the
 * frame-colour rows, and a Close button that rejects. ScreenFit places the dialog at each showing.
 */
#include "app/legend.h"

#include <QPushButton>

#include "app/dialog_widgets.h"
#include "platform/gui/colour_value.h"

TFLegend* FLegend = nullptr;

namespace {
struct Row {
  int y;
  int colour;  // 0x00BBGGRR
  const char* caption;
};
constexpr int clRed = 0x0000FF, clTeal = 0x808000, clGray = 0x808080, clBlue = 0xFF0000;
constexpr int kFinal = 0x568000;
// The indicator's states, then (under the heading) the frame colours.
constexpr Row kRows[] = {
    {16, clRed, "Upscaled preview showing"},
    {43, clTeal, "Upscaled preview showing, loading cached image"},
    {70, kFinal, "Final result showing"},
    {128, clGray, "DNG - no cache found"},
    {155, clTeal, "DNG - cache found [or any other image format]"},
    {182, kFinal, "Full image loaded"},
    {209, 0xCCCC00, "Hovering"},
    {236, 0x00D200, "Hovering over full image loaded"},
    {263, clBlue, "Selected image"},
};
}  // namespace

TFLegend::TFLegend(QWidget* owner) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Legend");
  setFont(DialogFont("Trebuchet MS", 8));
  int n = 0;
  for (const Row& r : kRows) {
    // n++ compares before counting, so the first six swatches are 21 high and the last three 20.
    const int h = n++ >= 6 ? 20 : 21;
    ColourShape(this, 16, r.y, 29, h, ColorFromValue(r.colour));
    PlacedLabel(this, r.caption, 61, r.y + 3);
  }
  HeadingWithLine(this, "Preview tiles ", 16, 104, 12, 112, 298);
  btClose = new QPushButton("Close", this);
  btClose->setGeometry(239, 295, 75, 25);
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  // Called after every label exists, since it measures them all.
  FitFormToLabels(this, 322, 328);
  // setFixedSize made the minimum equal this size, so ScreenFit keeps the size and only moves the
  // dialog.
  Placement = new ScreenFit(this, [this] { return size(); });
}

TFLegend::~TFLegend() = default;

void TFLegend::showEvent(QShowEvent* e) {
  Placement->Fit();
  QDialog::showEvent(e);
}
