/*
 * Builds and runs the Settings dialog. BuildControls lays out three columns of grouped controls in
 * a scroll area, with OK and Cancel below it. FormShow fills the controls from Members, or from
 * default settings, at each showing, and ApplyTo writes them back into a TavrolinSettings. While
 * filling, fFilling keeps the change handlers from setting any flag. Afterwards, DNG-related
 * changes set fDngChanged and fReload, and file name changes or cache deletion set fReload only.
 * On OK, fDngChanged or a turned-off cache leads to deleting the cache, and fReload to a reload.
 * The DeleteCache, SetViewerColor, BrowseApplication, Register and SetSettingsReload hooks are
 * called only when set.
 */
#include "app/settings.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialog_widgets.h"
#include "platform/gui/colour_value.h"
#include "app/main_filelist.h"

// Null until assigned.
TFSettings* FSettings = nullptr;

namespace {
// One predefined entry of ColorBox1: its caption and the int colour stored as the item's data.
struct NamedColour {
  const char* name;
  int value;
};
// Standard and extended colours of the class library, then its grey text colour.
constexpr NamedColour kColours[] = {
    {"Black", 0x000000},      {"Maroon", 0x000080}, {"Green", 0x008000},     {"Olive", 0x008080},
    {"Navy", 0x800000},       {"Purple", 0x800080}, {"Teal", 0x808000},      {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},     {"Red", 0x0000FF},    {"Lime", 0x00FF00},      {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},       {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},     {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0},
    {"Gray Text", kDefaultBackgroundColor},
};
// Its data is an invalid QVariant, so findData never matches it and SelectedColor returns the
// default colour while it is current.
constexpr int kCustomEntry = 0;  // "Custom..." heads the list

// Packs red, green and blue as red | green<<8 | blue<<16: RGB(255,128,0) gives 0x0080FF. Alpha is
// dropped.
int ColourValue(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

QIcon Swatch(int value) {
  QPixmap p(16, 12);
  p.fill(ColorFromValue(value));
  QPainter g(&p);
  g.setPen(Qt::black);
  // The frame runs from (0,0) to (15,11), so it lies on the outermost pixels of the 16x12 swatch.
  g.drawRect(0, 0, 15, 11);
  return QIcon(p);
}

QLabel* Wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// Returns the box and hands its vertical layout back through layout; callers keep it as l for the
// addWidget calls that follow.
QGroupBox* Group(const QString& caption, QWidget* parent, QVBoxLayout*& layout) {
  auto* g = new QGroupBox(caption, parent);
  layout = new QVBoxLayout(g);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(3);
  return g;
}

// One radio group: its buttons under each other, indented by indent.
QWidget* RadioColumn(QWidget* parent, int indent, std::initializer_list<std::pair<QRadioButton**, const char*>> radios) {
  // Each column gets its own parent widget. Qt's auto-exclusivity works among sibling radio
  // buttons, so the two groups in one box stay independent.
  auto* group = new QWidget(parent);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(indent, 0, 0, 0);
  for (const auto& [button, caption] : radios) {
    *button = new QRadioButton(caption, group);
    layout->addWidget(*button);
  }
  return group;
}

// The same kNoSecondaryApp text serves as the label and as the stored value meaning that no
// application is set.
const char* kNoneSelected = kNoSecondaryApp;
}  // namespace

// WindowStaysOnTopHint keeps the dialog above other windows.
TFSettings::TFSettings(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setWindowTitle("Settings");
  setFont(DialogFont("Trebuchet MS", 8));
  BuildControls();
  // At each showing, ScreenFit sizes the dialog from PreferredSize.
  Placement = new ScreenFit(this, [this] { return PreferredSize(); });
}

TFSettings::~TFSettings() = default;

void TFSettings::BuildControls() {
  // The controls scroll where the screen cannot hold them; OK and Cancel stay in view below.
  ScrollArea = new QScrollArea(this);
  // widgetResizable lets the page fill the area; scrollbars appear only when the page needs more
  // room than the area has.
  ScrollArea->setFrameShape(QFrame::NoFrame);
  ScrollArea->setWidgetResizable(true);
  auto* page = new QWidget(ScrollArea);
  auto* columns = new QHBoxLayout(page);
  columns->setContentsMargins(0, 0, 0, 0);
  // Three columns, each with stretch 1, share the width evenly.
  QVBoxLayout* col[3];
  for (auto*& c : col) {
    c = new QVBoxLayout;
    c->setSpacing(6);
    columns->addLayout(c, 1);
  }
  QVBoxLayout* l = nullptr;

  // Column 1: rendering and cache.
  QGroupBox* size = Group("Render DNG size", page, l);
  rbSize8 = new QRadioButton("1:8 (fastest)", size);
  rbSize4 = new QRadioButton("1:4", size);
  rbSize2 = new QRadioButton("1:2", size);
  rbSize1 = new QRadioButton("1:1 (slowest)", size);
  rbSizeLongEdge = new QRadioButton("Decide on long edge (fast)", size);
  // Only the initial state: FormShow sets all five buttons from the settings.
  rbSizeLongEdge->setChecked(true);
  for (auto* rb : {rbSize8, rbSize4, rbSize2, rbSize1, rbSizeLongEdge}) l->addWidget(rb);
  col[0]->addWidget(size);

  gbRenderDNG = Group("Render DNG in (sRGB advised)", page, l);
  cbDNGProfile = new QComboBox(gbRenderDNG);
  cbDNGProfile->addItems({"sRGB", "AdobeRGB", "ColorMatch", "ProPhoto", "Grayscale"});
  l->addWidget(cbDNGProfile);
  col[0]->addWidget(gbRenderDNG);

  Label4 = Wrapped(
      "Some cameras depend on lens correction through software. Correcting the photos takes quite a bit of time. If "
      "you want faster results - but more distortion - you can switch off the correction.",
      page);
  cbLensCorrectionOff = new QCheckBox("Turn off lens correction", page);
  col[0]->addWidget(Label4);
  col[0]->addWidget(cbLensCorrectionOff);

  gbCache = Group("Cache", page, l);
  cbUseCache = new QCheckBox("Use cache", gbCache);
  l->addWidget(cbUseCache);
  l->addWidget(Wrapped("Cache is used to store the bitmaps resulting from DNG rendering, speeding up viewing after the "
                       "first time rendering.",
                       gbCache));
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(Wrapped("Max anount in GB (between 1 and 10)", gbCache), 1);
  edCacheSize = new QSpinBox(gbCache);
  // 1 to 10 GB, changed by the arrows only.
  edCacheSize->setRange(1, 10);
  // Typed input is off: the arrows alone change the value.
  if (auto* edit = edCacheSize->findChild<QLineEdit*>()) {
    // findChild reaches the spin box's internal line edit; if none is found, the box stays
    // editable.
    edit->setReadOnly(true);
    // Two characters are enough for 10.
    edit->setMaxLength(2);
  }
  sizeRow->addWidget(edCacheSize);
  l->addLayout(sizeRow);
  btDeleteCache = new QPushButton("Delete cache", gbCache);
  l->addWidget(btDeleteCache, 0, Qt::AlignLeft);
  l->addWidget(Wrapped("Note that changing any of the DNG settings will delete the cache...", gbCache));
  col[0]->addWidget(gbCache);
  col[0]->addStretch(1);

  // Column 2: viewing and the strip.
  QGroupBox* zoom = Group("Zoom (when using mouse wheel)", page, l);
  rbZoomRelativeMousePointer = new QRadioButton("Relative to mouse pointer", zoom);
  rbZoomRelativeImageCenter = new QRadioButton("Relative to image center", zoom);
  rbZoomRelativeScreenCenter = new QRadioButton("Relative to screen center", zoom);
  cbRelativeMousePointerOnlyIn = new QCheckBox("Only when zooming in (out = relative to image center)", zoom);
  // Created hidden, and nothing here shows it; it is still filled from and written to ZoomOnlyIn.
  cbRelativeMousePointerOnlyIn->setVisible(false);
  for (auto* rb : {rbZoomRelativeMousePointer, rbZoomRelativeImageCenter, rbZoomRelativeScreenCenter}) l->addWidget(rb);
  col[1]->addWidget(zoom);

  QGroupBox* background = Group("Background color and shadow", page, l);
  auto* colourRow = new QHBoxLayout;
  ColorBox1 = new QComboBox(background);
  // Before any custom entry is inserted, index i+1 holds kColours[i], with its value as the item's
  // data.
  ColorBox1->addItem("Custom...", QVariant());
  for (const NamedColour& c : kColours) ColorBox1->addItem(Swatch(c.value), c.name, c.value);
  btDefaultColor = new QPushButton("Restore default", background);
  colourRow->addWidget(ColorBox1, 1);
  colourRow->addWidget(btDefaultColor);
  l->addLayout(colourRow);
  cbShadow = new QCheckBox("Use shadow", background);
  l->addWidget(cbShadow);
  col[1]->addWidget(background);

  // Each box holds two radio groups, each in a widget of its own.
  QGroupBox* sort = Group("Sort thumbnails", page, l);
  // The source groups and the direction groups are separate RadioColumns, so one choice from each
  // can be checked.
  l->addWidget(RadioColumn(sort, 0, {{&rbSortCreationTime, "On creation date / time"},
                                     {&rbSortLastWriteTime, "On last write date / time"},
                                     {&rbSortName, "On name"}}));
  l->addWidget(RadioColumn(sort, 0, {{&rbSortAscending, "Ascending [A -> Z, 0 -> 9, past -> present]"},
                                     {&rbSortDescending, "Descending [Z -> A, 9 -> 0, present -> past]"}}));
  col[1]->addWidget(sort);

  QGroupBox* names = Group("Show filename", page, l);
  l->addWidget(RadioColumn(names, 0, {{&rbFilenameNever, "Never"},
                                      {&rbFilenameMouseOver, "As hint text when moving over thumbnail with mouse"},
                                      {&rbFilenameUnder, "As text under the thumbnail"}}));
  // Indented by 20 because these choices belong to "under the thumbnail", and they are enabled
  // only with it.
  l->addWidget(RadioColumn(names, 20, {{&rbFilenameUnderAlways, "Show always"},
                                       {&rbFilenameUnderMouseOver, "Only on mouse over"}}));
  col[1]->addWidget(names);

  cbLoadFromSubfolders = new QCheckBox("Load photos from subfolders", page);
  cbAutoCheckUpdate = new QCheckBox("Check for new version at startup", page);
  col[1]->addWidget(cbLoadFromSubfolders);
  col[1]->addWidget(cbAutoCheckUpdate);
  col[1]->addStretch(1);

  // Column 3: colour management, the conversion and the program's registration.
  QGroupBox* cm = Group("Color management", page, l);
  cbColorManagement = new QCheckBox("Use color management (ICM)", cm);
  cbUseDefaultProfile = new QCheckBox("Use default color profile set through Windows", cm);
  cbColorProfiles = new QComboBox(cm);
  auto* intentRow = new QHBoxLayout;
  auto* Label11 = new QLabel("Rendering intent", cm);
  cbColorIntent = new QComboBox(cm);
  intentRow->addWidget(Label11);
  intentRow->addWidget(cbColorIntent, 1);
  cbCMSkipDNG = new QCheckBox("Skip color management for DNG if no cache (faster)", cm);
  l->addWidget(cbColorManagement);
  l->addWidget(cbUseDefaultProfile);
  l->addWidget(cbColorProfiles);
  l->addLayout(intentRow);
  l->addWidget(cbCMSkipDNG);
  col[2]->addWidget(cm);

  gbSablemere = Group("Sablemere", page, l);
  lbSablemere = Wrapped(
      "The core functionality of Sablemere is available in Tavrolin (via SBLM.dll). Here you can set the default "
      "interpolation to use. Note that you can only convert DNGs. For any other image type the conversion is not "
      "available. Tavrolin writes the monochrome DNG to the same folder as the color version and does need write "
      "permission on that folder.",
      gbSablemere);
  cbSablemereInterpolation = new QComboBox(gbSablemere);
  cbSablemereInterpolation->addItems({"VNG", "ACP", "ACP-D", "LMMSE"});
  l->addWidget(lbSablemere);
  l->addWidget(cbSablemereInterpolation);
  col[2]->addWidget(gbSablemere);

  QGroupBox* types = Group("Set Default Viewer", page, l);
  l->addWidget(Wrapped("The button makes Tavrolin the default viewer for DNG and the other image types it shows: it "
                       "adds Tavrolin to the desktop's applications and sets it as their default with xdg-mime.",
                       types));
  btSetAsDefault = new QPushButton("Set Tavrolin as default...", types);
  l->addWidget(btSetAsDefault, 0, Qt::AlignLeft);
  l->addWidget(Wrapped("Use selected application to open DNG if Tavrolin can't", types));
  auto* appRow = new QHBoxLayout;
  // The label shows only the application's file name; the full path is kept in fSecondaryApp.
  lbApplication = new QLabel(kNoneSelected, types);
  QFont bold = lbApplication->font();
  bold.setBold(true);
  lbApplication->setFont(bold);
  sbBrowse = new QToolButton(types);
  sbBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  sbBrowse->setToolTip("Browse for DNG capable application...");
  sbBrowse->setAutoRaise(true);
  sbSecondaryDelete = new QToolButton(types);
  sbSecondaryDelete->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
  sbSecondaryDelete->setToolTip("Remove set application");
  sbSecondaryDelete->setAutoRaise(true);
  appRow->addWidget(lbApplication, 1);
  appRow->addWidget(sbBrowse);
  appRow->addWidget(sbSecondaryDelete);
  l->addLayout(appRow);
  col[2]->addWidget(types);
  col[2]->addStretch(1);

  // OK and Cancel sit in the form's own layout, outside the scroll area.
  btOk = new QPushButton("OK", this);
  btCancel = new QPushButton("Cancel", this);
  btOk->setDefault(true);
  fButtons = new QHBoxLayout;
  fButtons->addStretch(1);
  fButtons->addWidget(btOk);
  fButtons->addWidget(btCancel);
  ScrollArea->setWidget(page);
  auto* form = new QVBoxLayout(this);
  form->addWidget(ScrollArea, 1);
  form->addLayout(fButtons);

  // Handlers.
  for (auto* rb : {rbSize8, rbSize4, rbSize2, rbSize1, rbSizeLongEdge})
    connect(rb, &QRadioButton::toggled, this, [this](bool on) {
      // toggled also fires for the button losing its check; acting only on true counts each switch
      // once.
      if (on) DngSettingChanged();
    });
  // A change of DNG profile, interpolation or monitor profile marks the DNG settings changed and
  // asks for a reload.
  for (QComboBox* cb : {cbDNGProfile, cbSablemereInterpolation, cbColorProfiles})
    connect(cb, &QComboBox::currentIndexChanged, this, [this] { DngSettingChanged(); });
  // Lens correction and subfolder loading count as DNG settings too, so toggling either also makes
  // OK delete the cache.
  for (QCheckBox* cb : {cbLensCorrectionOff, cbLoadFromSubfolders})
    connect(cb, &QCheckBox::toggled, this, [this] { DngSettingChanged(); });
  connect(cbColorManagement, &QCheckBox::toggled, this, [this] { cbColorManagementClick(); });
  // Both boxes run the default-profile handler, which re-applies the profile list's enabled state
  // and marks a DNG change.
  for (QCheckBox* cb : {cbUseDefaultProfile, cbCMSkipDNG})
    connect(cb, &QCheckBox::toggled, this, [this] { cbUseDefaultProfileClick(); });
  for (auto* rb : {rbFilenameNever, rbFilenameMouseOver, rbFilenameUnder, rbFilenameUnderAlways,
                   rbFilenameUnderMouseOver})
    connect(rb, &QRadioButton::toggled, this, [this](bool on) {
      if (on) FilenameChanged();
    });
  connect(cbUseCache, &QCheckBox::toggled, this, [this] { cbUseCacheClick(); });
  // Keeps the "only zooming in" box enabled just while "relative to mouse pointer" is checked.
  for (auto* rb : {rbZoomRelativeMousePointer, rbZoomRelativeImageCenter, rbZoomRelativeScreenCenter})
    connect(rb, &QRadioButton::toggled, this, [this] { ZoomRadioClick(); });
  // activated fires only on the user's choice, even when the same entry is chosen again. Picking
  // Custom... twice therefore reopens the picker, and SelectColor's own index changes do not come
  // back here.
  connect(ColorBox1, &QComboBox::activated, this, [this] { ColorBox1Change(); });
  connect(btDefaultColor, &QPushButton::clicked, this, [this] { btDefaultColorClick(); });
  connect(btDeleteCache, &QPushButton::clicked, this, [this] { btEmptyCacheClick(); });
  connect(sbBrowse, &QToolButton::clicked, this, [this] { sbBrowseClick(); });
  connect(sbSecondaryDelete, &QToolButton::clicked, this, [this] { sbSecondaryDeleteClick(); });
  connect(btSetAsDefault, &QPushButton::clicked, this, [this] {
    // The button does nothing when no Register hook is set.
    if (Register) Register();
  });
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  // Cancel closes without deleting the cache or asking for a reload.
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFSettings::showEvent(QShowEvent* e) {
  FormShow();
  Placement->Fit();  // after filling: the controls' texts are in
  QDialog::showEvent(e);
}

QSize TFSettings::PreferredSize() const {
  // The form's client size, larger where the controls need more (a stand-in for its font).
  const QSize client(995, 595);
  // The width is the 995-pixel client width less the margins, or the page's hint if that is wider.
  const QMargins m = layout()->contentsMargins();
  const QWidget* page = ScrollArea->widget();
  const int pageWidth = std::max(client.width() - m.left() - m.right(), page->sizeHint().width());
  // When the page's layout wraps text, its height follows the chosen width.
  const int pageHeight = page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
  const int below = layout()->spacing() + fButtons->sizeHint().height();
  // For example, with margins of 9, a page height of 700, spacing 6 and a button row of 23, the
  // height is max(595, 700+6+23+18) = 747.
  return QSize(pageWidth + m.left() + m.right(), std::max(client.height(), pageHeight + below + m.top() + m.bottom()));
}

void TFSettings::FormShow() {
  static const TavrolinSettings kDefaults;
  // Without Members, the controls show a default-constructed TavrolinSettings.
  const TavrolinSettings& s = Members ? *Members : kDefaults;
  // Stays true to the end, so the toggles caused by filling set neither fDngChanged nor fReload.
  fFilling = true;
  // 1. The conversion library.
  gbSablemere->setTitle(LibraryLoaded ? "Sablemere" : "Sablemere [SBLM.dll not found]");
  for (QWidget* w : {static_cast<QWidget*>(gbSablemere), static_cast<QWidget*>(lbSablemere),
                     static_cast<QWidget*>(cbSablemereInterpolation)})
    w->setEnabled(LibraryLoaded);
  // 2.
  cbColorProfiles->clear();
  // Both lists are cleared and refilled below, so repeated showings do not duplicate their
  // entries.
  cbColorIntent->clear();
  // Stays disabled unless a secondary application is set.
  sbSecondaryDelete->setEnabled(false);
  // 3. Size and output profile; an unknown size checks none.
  QRadioButton* sizes[] = {rbSize8, rbSize4, rbSize2, rbSize1, rbSizeLongEdge};
  // The same codes as in ApplyTo, in button order.
  const int sizeCodes[] = {2, 5, 10, 15, 30};
  for (auto* rb : sizes) rb->setAutoExclusive(false);
  for (int i = 0; i < 5; ++i) sizes[i]->setChecked(s.Size == sizeCodes[i]);
  // Auto-exclusivity is lifted while the five buttons are set, so a code matching none can uncheck
  // them all: Size 5 checks only 1:4, Size 7 checks none.
  for (auto* rb : sizes) rb->setAutoExclusive(true);
  // An out-of-range profile index selects nothing (-1).
  cbDNGProfile->setCurrentIndex(s.ColorProfile >= 0 && s.ColorProfile < cbDNGProfile->count() ? s.ColorProfile : -1);
  // 4. Zoom.
  cbRelativeMousePointerOnlyIn->setEnabled(false);
  QRadioButton* zoom[] = {rbZoomRelativeMousePointer, rbZoomRelativeImageCenter, rbZoomRelativeScreenCenter};
  // Only 0 to 2 check a button; any other value leaves the previous check in place.
  if (s.ZoomStyle >= 0 && s.ZoomStyle < 3) zoom[s.ZoomStyle]->setChecked(true);
  cbRelativeMousePointerOnlyIn->setEnabled(rbZoomRelativeMousePointer->isChecked());
  cbRelativeMousePointerOnlyIn->setChecked(s.ZoomOnlyIn);
  // 5.
  cbAutoCheckUpdate->setChecked(s.AutoCheckUpdate);
  cbLensCorrectionOff->setChecked(s.LensCorrectionOff);
  SelectColor(s.BackgroundColor);
  cbShadow->setChecked(s.Shadow);
  edCacheSize->setValue(s.CacheSize);
  cbUseCache->setChecked(s.UseCache);
  // Called directly because setChecked emits toggled only when the state changes, and the enabled
  // states must match in either case.
  cbUseCacheClick();
  // 6. Secondary application.
  if (!NoSecondaryApp(s.SecondaryApp)) {
    // A set application can be removed, so its delete button is enabled.
    sbSecondaryDelete->setEnabled(true);
    lbApplication->setText(QFileInfo(QFile::decodeName(QByteArray::fromStdString(s.SecondaryApp))).fileName());
  } else {
    lbApplication->setText(kNoneSelected);
  }
  fSecondaryApp = s.SecondaryApp;
  // 7.
  fDngChanged = false;
  // Both flags are reset, so only changes made after this showing count.
  fReload = false;
  // 8. Sorting.
  rbSortAscending->setEnabled(true);
  // SortType 2 checks last write and 3 checks name; any other value checks creation time, which
  // ApplyTo stores as 1.
  rbSortDescending->setEnabled(true);
  (s.SortType == 2 ? rbSortLastWriteTime : s.SortType == 3 ? rbSortName : rbSortCreationTime)->setChecked(true);
  (s.SortAscending ? rbSortAscending : rbSortDescending)->setChecked(true);
  // 9. Colour management.
  cbColorManagement->setChecked(s.Management);
  // The profile list is enabled only while management is on and the default profile is not used.
  cbColorProfiles->setEnabled(s.Management);
  cbUseDefaultProfile->setEnabled(s.Management);
  cbUseDefaultProfile->setChecked(s.UseDefaultProfile);
  if (s.UseDefaultProfile) cbColorProfiles->setEnabled(false);
  cbColorIntent->setEnabled(s.Management);
  cbCMSkipDNG->setEnabled(s.Management);
  cbCMSkipDNG->setChecked(s.SkipDNG);
  // 10. Monitor profiles: the default entry, then the one named in the settings.
  for (const SettingsProfileItem& p : Profiles) cbColorProfiles->addItem(QString::fromStdString(p.Text));
  // Entries are added in Profiles order, so list index i is Profiles[i]; ApplyTo relies on this.
  if (!Profiles.empty()) {
    if (DefaultProfileIndex >= 0 && DefaultProfileIndex < cbColorProfiles->count())
      cbColorProfiles->setCurrentIndex(DefaultProfileIndex);
    for (size_t i = 0; i < Profiles.size(); ++i)
      if (Profiles[i].Name == s.Profile) {
        // The first profile whose Name equals s.Profile overrides DefaultProfileIndex. For
        // example, with profiles A, B and C, index 0 as default and s.Profile "C", index 2 is
        // selected.
        cbColorProfiles->setCurrentIndex(static_cast<int>(i));
        break;
      }
  }
  // 11.
  cbColorIntent->addItems({"Perceptual", "Relative"});
  // 0 is Perceptual and 1 Relative; other values select nothing, which ApplyTo stores as -1.
  cbColorIntent->setCurrentIndex(s.RenderingIntent >= 0 && s.RenderingIntent < 2 ? s.RenderingIntent : -1);
  // 12.
  cbLoadFromSubfolders->setChecked(s.LoadFromSubfolders);
  // An out-of-range interpolation selects nothing and is stored back as -1.
  cbSablemereInterpolation->setCurrentIndex(s.Interpolation >= 0 && s.Interpolation < 4 ? s.Interpolation : -1);
  // 13. File names.
  EnableFilenameSubRadios(false);
  if (s.FilenameShow == 0) rbFilenameNever->setChecked(true);
  if (s.FilenameShow == 1) rbFilenameMouseOver->setChecked(true);
  // The sub-choice below is set even while disabled, so it is ready once "under" is chosen.
  if (s.FilenameShow == 2) {
    rbFilenameUnder->setChecked(true);
    EnableFilenameSubRadios(true);
  }
  (s.ShowUnderAlways ? rbFilenameUnderAlways : rbFilenameUnderMouseOver)->setChecked(true);
  // 14.
  fFilling = false;
}

void TFSettings::DngSettingChanged() {
  if (fFilling) return;
  // fDngChanged makes OK delete the cache, and fReload makes it ask for a reload.
  fDngChanged = true;
  fReload = true;
}

void TFSettings::EnableFilenameSubRadios(bool on) {
  rbFilenameUnderAlways->setEnabled(on);
  rbFilenameUnderMouseOver->setEnabled(on);
}

void TFSettings::FilenameChanged() {
  if (rbFilenameUnder->isChecked()) EnableFilenameSubRadios(true);
  // After filling, a file name change needs a reload but leaves the cache alone.
  if (rbFilenameNever->isChecked() || rbFilenameMouseOver->isChecked()) EnableFilenameSubRadios(false);
  if (!fFilling) fReload = true;
}

void TFSettings::cbColorManagementClick() {
  // While filling, the filling steps set the boxes' enabled states themselves.
  if (fFilling) return;
  // Management on enables the four controls; the profile list then stays off while the default
  // profile is in use.
  const bool on = cbColorManagement->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(cbUseDefaultProfile), static_cast<QWidget*>(cbColorIntent),
                     static_cast<QWidget*>(cbColorProfiles), static_cast<QWidget*>(cbCMSkipDNG)})
    w->setEnabled(on);
  if (cbColorProfiles->isEnabled()) cbColorProfiles->setEnabled(!cbUseDefaultProfile->isChecked());
  DngSettingChanged();
}

void TFSettings::cbUseDefaultProfileClick() {
  if (fFilling) return;
  cbColorProfiles->setEnabled(!cbUseDefaultProfile->isChecked());
  DngSettingChanged();
}

void TFSettings::cbUseCacheClick() {
  // Not guarded by fFilling, since it only sets enabled states and no flag; FormShow calls it
  // directly.
  const bool on = cbUseCache->isChecked();
  btDeleteCache->setEnabled(on);
  edCacheSize->setEnabled(on);
}

void TFSettings::ZoomRadioClick() { cbRelativeMousePointerOnlyIn->setEnabled(rbZoomRelativeMousePointer->isChecked()); }

int TFSettings::SelectedColor() const {
  const QVariant v = ColorBox1->currentData();
  // The Custom... entry has no data and yields the default colour.
  return v.isValid() ? v.toInt() : kDefaultBackgroundColor;
}

void TFSettings::SelectColor(int value) {
  // A colour inserted at an earlier showing is found again, so the same value is not added twice.
  int at = ColorBox1->findData(value);
  if (at < 0) {
    // A colour of the user's own: kept as a named custom entry after "Custom...".
    ColorBox1->insertItem(kCustomEntry + 1, Swatch(value), QString("Custom (%1)").arg(ColorFromValue(value).name()),
                          value);
    at = kCustomEntry + 1;
  }
  ColorBox1->setCurrentIndex(at);
}

void TFSettings::ColorBox1Change() {
  if (ColorBox1->currentIndex() == kCustomEntry) {
    const QColor chosen = QColorDialog::getColor(Qt::gray, this, "Color");
    // A cancelled picker returns an invalid colour; the stored background, or the default, is then
    // reselected, so "Custom..." does not stay current.
    SelectColor(chosen.isValid() ? ColourValue(chosen) : (Members ? Members->BackgroundColor : kDefaultBackgroundColor));
  }
  // SetViewerColor receives the colour at once, before OK; the setting itself is written only by
  // ApplyTo.
  if (SetViewerColor) SetViewerColor(SelectedColor());
}

void TFSettings::btDefaultColorClick() {
  SelectColor(kDefaultBackgroundColor);
  if (SetViewerColor) SetViewerColor(kDefaultBackgroundColor);
}

void TFSettings::btEmptyCacheClick() {
  if (DeleteCache) DeleteCache();
  // Deleting marks a reload but not fDngChanged, so OK deletes again only after a DNG change or
  // with the cache turned off.
  fReload = true;
}

void SetUpApplicationDialog(QFileDialog& dialog) {
  dialog.setFileMode(QFileDialog::ExistingFile);
  // ExistingFile allows a single existing file, and the "(*)" pattern matches every name.
  dialog.setNameFilters({"DNG capable application (*)"});
  // Files and folders: a permission flag in the filter would hide every readable entry; the
  // choice is tested for execution afterwards.
  dialog.setFilter(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
}

void TFSettings::sbBrowseClick() {
  std::string chosen;
  // A set BrowseApplication replaces the file dialog; its empty result counts as no choice.
  if (BrowseApplication) {
    chosen = BrowseApplication();
  } else {
    QFileDialog dialog(this, "Select DNG capable application", "/usr/bin");
    SetUpApplicationDialog(dialog);
    // The first selected path is turned back into its local 8-bit bytes with encodeName.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = QFile::encodeName(dialog.selectedFiles().first()).toStdString();  // the path's bytes
  }
  // A cancelled or unusable choice leaves the application as it was.
  const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(chosen)));
  if (chosen.empty() || !info.isExecutable()) return;
  // Only the dialog's copy changes here; ApplyTo moves it into the settings.
  fSecondaryApp = chosen;
  lbApplication->setText(info.fileName());
  sbSecondaryDelete->setEnabled(true);
}

void TFSettings::sbSecondaryDeleteClick() {
  lbApplication->setText(kNoneSelected);
  // The "none" text is stored as the value as well.
  fSecondaryApp = kNoneSelected;
  sbSecondaryDelete->setEnabled(false);
}

void TFSettings::btOkClick() {
  // The cache is deleted after a DNG change or when the cache is turned off, in both cases only if
  // DeleteCache is set.
  if ((fDngChanged || !cbUseCache->isChecked()) && DeleteCache) DeleteCache();
  if (fReload && SetSettingsReload) SetSettingsReload();
  // accept only closes the dialog; writing the controls into the settings is ApplyTo's part.
  accept();
}

int TFSettings::ApplyTo(TavrolinSettings& s) const {
  // 1.
  if (rbZoomRelativeMousePointer->isChecked()) s.ZoomStyle = 0;
  // If no zoom radio is checked, ZoomStyle keeps its old value.
  if (rbZoomRelativeImageCenter->isChecked()) s.ZoomStyle = 1;
  if (rbZoomRelativeScreenCenter->isChecked()) s.ZoomStyle = 2;
  s.ZoomOnlyIn = cbRelativeMousePointerOnlyIn->isChecked();
  // 2.
  const std::pair<QRadioButton*, int> sizes[] = {{rbSize8, 2}, {rbSize4, 5}, {rbSize2, 10}, {rbSize1, 15}, {rbSizeLongEdge, 30}};
  for (const auto& [rb, code] : sizes)
    if (rb->isChecked()) s.Size = code;
  s.ColorProfile = cbDNGProfile->currentIndex();
  // Always written as false; no control here sets it.
  s.SkipToneCurve = false;
  // 3.
  s.AutoCheckUpdate = cbAutoCheckUpdate->isChecked();
  s.LensCorrectionOff = cbLensCorrectionOff->isChecked();
  s.CacheSize = edCacheSize->value();
  s.SecondaryApp = fSecondaryApp;
  s.BackgroundColor = SelectedColor();
  // 4.
  s.Shadow = cbShadow->isChecked();
  // 5.
  s.SortType = rbSortLastWriteTime->isChecked() ? 2 : rbSortName->isChecked() ? 3 : 1;
  s.SortAscending = rbSortAscending->isChecked();
  Ascending = s.SortAscending;
  // 6.
  s.LoadFromSubfolders = cbLoadFromSubfolders->isChecked();
  s.Management = cbColorManagement->isChecked();
  s.UseDefaultProfile = cbUseDefaultProfile->isChecked();
  // 7.
  s.Profile.clear();
  // The profile name is stored only when the list index maps into Profiles; otherwise Profile
  // stays empty.
  const int profile = cbColorProfiles->currentIndex();
  const bool haveProfile = profile >= 0 && profile < static_cast<int>(Profiles.size());
  if (haveProfile) s.Profile = Profiles[profile].Name;
  // 8.
  s.RenderingIntent = cbColorIntent->currentIndex();
  // RenderingIntent above is -1 when no intent was selected.
  s.SkipDNG = cbCMSkipDNG->isChecked();
  s.UseCache = cbUseCache->isChecked();
  s.Interpolation = cbSablemereInterpolation->currentIndex();
  // 9.
  s.FilenameShow = rbFilenameNever->isChecked() ? 0 : rbFilenameMouseOver->isChecked() ? 1 : 2;
  // FilenameShow above is 2 whenever neither "never" nor "mouse over" is checked.
  s.ShowUnderAlways = rbFilenameUnderAlways->isChecked();
  // Returns the chosen profile's index into Profiles, or -1 when none maps; for example, list
  // index 1 with two profiles returns 1.
  return haveProfile ? profile : -1;
}
