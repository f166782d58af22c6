/*
 * Builds the Sablemere dialog by hand at fixed pixel positions. It holds an interpolation list, a
 * red and a blue filter slider each between two small colour shapes with a percentage label, and
 * Run and Cancel buttons wired to accept and reject. Moving a slider rewrites its label through
 * FilterPercentText. Each showing recolours the shapes and then fits the dialog inside its screen.
 * Interpolation, Red and Blue read the widgets' current values.
 */
#include "app/sablemere.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/dialog_widgets.h"
#include "platform/gui/colour_value.h"

// Null until assigned.
TFSablemere* FSablemere = nullptr;

namespace {
QSlider* FilterSlider(QWidget* parent, int x, int y) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setGeometry(x, y, 150, 26);
  // 21 positions from 0 to 20; with a page step of 1, clicking beside the handle moves it one
  // position, like the arrow keys.
  s->setRange(0, 20);
  s->setPageStep(1);
  s->setSingleStep(1);
  s->setTickPosition(QSlider::NoTicks);
  return s;
}

QLabel* PercentLabel(QWidget* parent, int x, int y, int w) {
  // "0%" matches a new slider's starting value 0; the text changes only on valueChanged.
  auto* l = new QLabel("0%", parent);
  l->setGeometry(x, y, w, 16);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}
}  // namespace

// Each position is worth 5 percent: 0 gives "0%", 7 gives "35%" and 20 gives "100%".
QString FilterPercentText(int position) { return QString::number(position * 5) + "%"; }

TFSablemere::TFSablemere(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Sablemere");
  // Every child is placed by absolute geometry, so the size is fixed rather than resizable.
  setFixedSize(225, 174);
  setFont(DialogFont("Tahoma", 8));

  cbSablemereInterpolation = new QComboBox(this);
  cbSablemereInterpolation->setGeometry(8, 8, 209, 24);
  cbSablemereInterpolation->addItems({"VNG", "ACP", "ACP-D", "LMMSE"});
  // A new dialog starts on VNG; Interpolation returns this index in list order, 0 VNG to 3 LMMSE.
  cbSablemereInterpolation->setCurrentIndex(0);
  cbSablemereInterpolation->setMaxVisibleItems(15);
  cbSablemereInterpolation->setFont(DialogFont("Trebuchet MS", 8));

  HeadingWithLine(this, "Filters (RAW) ", 12, 42, 5, 48, 213);

  // The shapes start light grey; FormShow gives them their colours at each showing.
  shFilterWeakRed = ColourShape(this, 11, 72, 7, 7, QColor(240, 240, 240));
  tbFilterRed = FilterSlider(this, 20, 63);
  shFilterStrongRed = ColourShape(this, 178, 70, 7, 7, QColor(240, 240, 240));
  lbPercentageRed = PercentLabel(this, 188, 65, 30);

  shFilterWeakBlue = ColourShape(this, 11, 98, 7, 7, QColor(240, 240, 240));
  tbFilterBlue = FilterSlider(this, 20, 89);
  shFilterStrongBlue = ColourShape(this, 178, 96, 7, 7, QColor(240, 240, 240));
  lbPercentageBlue = PercentLabel(this, 189, 92, 29);

  Button1 = new QPushButton("Run", this);
  Button1->setGeometry(8, 141, 73, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", this);
  Button2->setGeometry(144, 141, 73, 25);
  // Run accepts and Cancel rejects; neither resets the controls, so their values remain for the
  // next showing.
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(tbFilterRed, &QSlider::valueChanged, this, [this] { tbFilterRedChange(); });
  connect(tbFilterBlue, &QSlider::valueChanged, this, [this] { tbFilterBlueChange(); });
  // The fixed size is the size ScreenFit works with.
  Placement = new ScreenFit(this, [this] { return size(); });
}

TFSablemere::~TFSablemere() = default;

int TFSablemere::Interpolation() const { return cbSablemereInterpolation->currentIndex(); }
int TFSablemere::Red() const { return tbFilterRed->value(); }
int TFSablemere::Blue() const { return tbFilterBlue->value(); }

void TFSablemere::showEvent(QShowEvent* e) {
  // The shapes are recoloured first, then the dialog is placed, then QDialog shows it.
  FormShow();
  Placement->Fit();
  QDialog::showEvent(e);
}

void TFSablemere::FormShow() {
  SetShapeColour(shFilterWeakRed, ColorFromValue(0xC1C1FF));
  SetShapeColour(shFilterStrongRed, ColorFromValue(0x0000FF));
  SetShapeColour(shFilterWeakBlue, ColorFromValue(0xFFDFDF));
  SetShapeColour(shFilterStrongBlue, ColorFromValue(0xFF0000));
}

void TFSablemere::tbFilterRedChange() { lbPercentageRed->setText(FilterPercentText(tbFilterRed->value())); }
void TFSablemere::tbFilterBlueChange() { lbPercentageBlue->setText(FilterPercentText(tbFilterBlue->value())); }
