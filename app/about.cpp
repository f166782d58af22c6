/*
 * Builds the About dialog: a painted lens picture, an empty bold label for the main form to fill,
 * a link to ProductPage, a credits line, and Update and Close buttons. Clicking the link hands its
 * URL to OpenPage, or to the desktop's browser when OpenPage is unset. Update calls OnUpdate when
 * one is set, and Close rejects the dialog. At every showing, Update is disabled while
 * UpdateRunning reports a running check, and Placement refits the dialog to its screen.
 */
#include "app/about.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/dialog_widgets.h"
#include "app/version.h"

TFAbout* FAbout = nullptr;

namespace {
// The program's picture: a lens ring.
QPixmap ProgramPicture(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // Inset 3 px across and 2 px down, so the 51 by 49 picture gives a 45 by 45 circle.
  const QRectF ring(3, 2, w - 6, h - 4);
  g.setBrush(QColor(40, 44, 52));
  g.setPen(QPen(QColor(150, 150, 150), 2));
  g.drawEllipse(ring);
  g.setBrush(QColor(90, 110, 140));
  g.setPen(Qt::NoPen);
  // The inner disc sits 11 px inside the ring on every side, which makes it 23 by 23 here.
  g.drawEllipse(ring.adjusted(11, 11, -11, -11));
  g.setBrush(QColor(220, 230, 240, 180));
  g.drawEllipse(QRectF(ring.center().x() - 9, ring.center().y() - 10, 7, 7));
  return p;
}
}  // namespace

QUrl ProductPage() { return QUrl("https://www.drovanhaus.com/software/tavrolin.html"); }

QString AboutText() { return QString("%1 - 64-bit - version %2").arg(kProductName, kProgramVersion); }

TFAbout::TFAbout(QWidget* owner) : QDialog(owner) {
  setWindowTitle("About");
  setFont(DialogFont("Tahoma", 8));

  auto* image = new QLabel(this);
  image->setGeometry(8, 10, 51, 49);
  image->setPixmap(ProgramPicture(51, 49));

  lbAbout = PlacedLabel(this, "", 70, 22);
  QFont bold = font();
  bold.setBold(true);
  lbAbout->setFont(bold);

  const QString page = ProductPage().toString();
  // The same escaped URL serves as both target and caption, so characters such as & stay valid in
  // the rich text.
  LinkLabel1 = new QLabel(QString("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()), this);
  LinkLabel1->setGeometry(70, 41, 304, 19);
  LinkLabel1->setTextFormat(Qt::RichText);
  LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(LinkLabel1, &QLabel::linkActivated, this, [this](const QString& l) { LinkLabel1LinkClick(l); });

  auto* bevel = new QFrame(this);
  bevel->setGeometry(5, 71, 458, 2);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);

  QLabel* portions = PlacedLabel(this, "Portions of code by Adobe (from their DNG Software Development Kit 1.14)", 70, 81);
  QFont italic = font();
  italic.setItalic(true);
  portions->setFont(italic);
  portions->adjustSize();

  btUpdate = new QPushButton("Update?", this);
  btUpdate->setGeometry(307, 116, 75, 25);
  btClose = new QPushButton("Close", this);
  btClose->setGeometry(388, 116, 75, 25);
  btClose->setDefault(true);
  connect(btUpdate, &QPushButton::clicked, this, [this] { btUpdateClick(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  FitFormToLabels(this, 471, 149);
  Placement = new ScreenFit(this, [this] { return size(); });
}

TFAbout::~TFAbout() = default;

void TFAbout::showEvent(QShowEvent* e) {
  // Enabled when no UpdateRunning is set, or when it returns false.
  btUpdate->setEnabled(!(UpdateRunning && UpdateRunning()));
  Placement->Fit();
  QDialog::showEvent(e);
}

void TFAbout::btUpdateClick() {
  if (OnUpdate) OnUpdate();
}

void TFAbout::LinkLabel1LinkClick(const QString& link) {
  const QUrl url(link);
  if (OpenPage)
    OpenPage(url);
  else
    QDesktopServices::openUrl(url);
}
