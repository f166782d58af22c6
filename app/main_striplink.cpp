#include "app/main_striplink.h"

#include <QActionGroup>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QLabel>
#include <QObject>
#include <QProgressBar>

#include "app/class_stripimagepanel.h"
#include "app/main.h"
#include "app/main_strip.h"
#include "viewer/viewer.h"

// The commands that need a shown picture follow the viewer as it gains or loses one.
void TFMainStripLink::ViewerSetBitmap(const TBitmap* bitmap, bool transparent, float sx, float sy) {
  if (bitmap) f.Viewer()->SetBitmap(bitmap, true, false, transparent, sx, sy);
  f.CommandStatesChanged();
}
void TFMainStripLink::ViewerSetProblemText(const std::string& text, bool show) {
  f.Viewer()->SetProblemText(text, show);
  f.CommandStatesChanged();
}
void TFMainStripLink::SelectionChanged() { f.CommandStatesChanged(); }
void TFMainStripLink::ViewerPrepareNewBitmap() { f.Viewer()->PrepareNewBitmap(); }
void TFMainStripLink::ViewerSetSettingsZoom(int style) { f.Viewer()->SetSettingsZoom(style); }
void TFMainStripLink::ViewerSetRenderDivisor(int divisor) { f.Viewer()->RenderDivisor = divisor; }

void TFMainStripLink::ViewerSetIndicatorColor(int colour) {
  QWidget* ind = f.Viewer()->Indicator();
  if (!ind) return;
  ind->setAutoFillBackground(true);
  QPalette pal = ind->palette();
  pal.setColor(QPalette::Window, ColorFromValue(colour));
  ind->setPalette(pal);
  ind->repaint();
}

Proofing* TFMainStripLink::ViewerProofing() { return &f.Viewer()->ColourTransforms(); }
const ICCProfile* TFMainStripLink::ViewerDefaultProfile() { return f.Viewer()->DefaultProfile(); }
const TavrolinSettings& TFMainStripLink::Settings() const { return f.Options; }
std::string TFMainStripLink::CacheFolder() const { return f.CacheFolder; }
DNGConvert& TFMainStripLink::MainConverter() { return *f.Converter(); }
void TFMainStripLink::SetProgressMax(int maximum) { f.pbImages->setMaximum(std::max(0, maximum)); }

void TFMainStripLink::ShowLoadPanel(bool visible) {
  f.pnLoad->setVisible(visible);
  if (visible) {
    f.pnLoad->raise();
    f.pnLoad->repaint();
  }
}

void TFMainStripLink::ShowLoadLabel(bool visible) { f.lbLoad->setVisible(visible); }
void TFMainStripLink::SetProgress(int position) { f.pbImages->setValue(position); }

void TFMainStripLink::SetBusyCursor(bool busy) {
  if (busy) f.setCursor(Qt::WaitCursor);
  else f.unsetCursor();
}

void TFMainStripLink::ViewerReset() { f.Viewer()->Reset(); }
void TFMainStripLink::ViewerRepaintNow() { f.Viewer()->repaint(); }

namespace {
class StripPlacer : public QObject {
 public:
  StripPlacer(QWidget* strip, QWidget* panel, QWidget* load) : QObject(panel), fStrip(strip), fPanel(panel), fLoad(load) {
    panel->installEventFilter(this);
    Place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == fPanel && e->type() == QEvent::Resize) Place();
    return false;
  }
  void Place() {
    fStrip->setGeometry(8, 0, std::max(0, fPanel->width() - 16), fPanel->height());
    if (fLoad && fLoad->isVisible()) fLoad->raise();
  }

 private:
  QWidget* fStrip;
  QWidget* fPanel;
  QWidget* fLoad;
};
}  // namespace

void PlaceStripInPanel(QWidget* strip, QWidget* panel, QWidget* loadPanel) {
  new StripPlacer(strip, panel, loadPanel);
  strip->show();
  if (loadPanel) loadPanel->raise();
}

QMenu* BuildSortMenu(QWidget* parent, MainStrip& strip) {
  auto* menu = new QMenu(QStringLiteral("Sort"), parent);
  auto* keys = new QActionGroup(menu);
  auto* dirs = new QActionGroup(menu);
  auto add = [&](QActionGroup* group, const char* caption, std::function<void()> run) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setCheckable(true);
    group->addAction(a);
    QObject::connect(a, &QAction::triggered, menu, [run] { run(); });
    return a;
  };
  QAction* created = add(keys, "Creation time", [&strip] { strip.pmiSortCreationTimeClick(); });
  QAction* written = add(keys, "Last write time", [&strip] { strip.pmiSortLastWriteTimeClick(); });
  QAction* name = add(keys, "Name", [&strip] { strip.pmiSortNameClick(); });
  menu->addSeparator();
  QAction* up = add(dirs, "Ascending", [&strip] { strip.pmiAscendingClick(); });
  QAction* down = add(dirs, "Descending", [&strip] { strip.pmiDescendingClick(); });
  created->setChecked(true);
  up->setChecked(true);
  // The checks follow the strip's state (ReadIni's settings, a reload) each time it opens.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [&strip, created, written, name, up, down] {
    const int key = strip.CheckedSortKey();
    created->setChecked(key == 1);
    written->setChecked(key == 2);
    name->setChecked(key == 3);
    up->setChecked(strip.AscendingChecked());
    down->setChecked(!strip.AscendingChecked());
  });
  return menu;
}

std::string ChooseImageToOpen(QWidget* parent, const std::string& folder) {
  const QString filters = QStringLiteral(
      "All (*.gif *.png *.jpg *.jpeg *.jxr *.bmp *.tif *.tiff *.ico *.dng);;GIF Image (*.gif);;"
      "Portable Network Graphics (*.png);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;"
      "JPEG XR Image File (*.jxr);;TIFF Images (*.tif);;TIFF Images (*.tiff);;BMP Images (*.bmp);;"
      "ICON Images (*.ico);;Leica DNG Images (*.dng)");
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Tavrolin open image"),
                                                    QFile::decodeName(QByteArray::fromStdString(folder)), filters, nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  return QFile::encodeName(path).toStdString();
}
