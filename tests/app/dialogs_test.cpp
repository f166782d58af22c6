/*
 * Exercises the program's dialogs under Qt: the monochrome conversion dialog, the about and legend
 * windows, the settings dialog, and the fitting of every dialog onto a screen. The settings tests
 * build a SettingsFixture whose callbacks record cache deletions, reload requests, viewer colours
 * and registrations. They then drive widgets, press OK or Cancel, and compare those records and
 * ApplyTo's output with what should change. The screen tests feed chosen available areas through
 * each dialog's ScreenFit Area callback, then check placement, the reach of every control, and
 * rounding at fractional scales.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "app/about.h"
#include "app/dialog_widgets.h"
#include "app/legend.h"
#include "app/main_filelist.h"
#include "app/open_dialog.h"
#include "app/sablemere.h"
#include "app/settings.h"
#include "tests/common/testdata.h"

namespace {
// The settings of a fresh profile, as ReadIni gives them.
TavrolinSettings Defaults() {
  TavrolinSettings s;
  s.Size = 5;
  s.AutoCheckUpdate = true;
  s.CacheSize = 2;
  s.SecondaryApp = kNoSecondaryApp;
  s.BackgroundColor = kDefaultBackgroundColor;
  s.SortType = 1;
  s.SortAscending = true;
  s.UseDefaultProfile = true;
  s.UseCache = true;
  s.FilenameShow = 1;
  s.ShowUnderAlways = true;
  s.FileCounter = 1;
  return s;
}

// A settings dialog bound to its own settings copy, with every callback replaced by a recorder, so
// a test reads from plain fields what OK or a button asked the program to do.
struct SettingsFixture {
  TavrolinSettings members = Defaults();
  TFSettings dialog;
  int cacheDeletes = 0;
  bool reload = false;
  std::vector<int> viewerColours;
  int registers = 0;

  // Passing false marks the library as not loaded, which changes the interpolation group. Profiles
  // pairs a shown name with a stored name; entry 0 is the default, stored as "Display".
  explicit SettingsFixture(bool library = true) {
    dialog.Members = &members;
    dialog.LibraryLoaded = library;
    dialog.Profiles = {{"Display [default profile] ", "Display"}, {"sRGB monitor", "sRGB IEC61966-2.1"}, {"Wide", "Wide"}};
    dialog.DefaultProfileIndex = 0;
    dialog.DeleteCache = [this] { ++cacheDeletes; };
    dialog.SetSettingsReload = [this] { reload = true; };
    dialog.SetViewerColor = [this](int c) { viewerColours.push_back(c); };
    dialog.Register = [this] { ++registers; };
  }
  // processEvents lets the handlers queued by showing run before a test reads widget states.
  void Show() {
    dialog.show();
    QApplication::processEvents();
  }
};
}  // namespace

TEST(SablemereDialog, SlidersReadInStepsOfFiveAndValuesStay) {
  TFSablemere d;
  d.show();
  // The label shows the slider value times five: 20 reads 100%, 7 reads 35%, and 0 reads 0%.
  EXPECT_EQ(d.lbPercentageRed->text(), "0%");
  d.tbFilterRed->setValue(20);
  EXPECT_EQ(d.lbPercentageRed->text(), "100%");
  d.tbFilterBlue->setValue(7);
  EXPECT_EQ(d.lbPercentageBlue->text(), "35%");
  d.tbFilterRed->setValue(0);
  EXPECT_EQ(d.lbPercentageRed->text(), "0%");
  d.tbFilterRed->setValue(25);  // the range ends at 20
  EXPECT_EQ(d.Red(), 20);
  EXPECT_EQ(d.cbSablemereInterpolation->count(), 4);
  d.cbSablemereInterpolation->setCurrentIndex(2);
  // Button1 accepts the dialog; its choices must survive into the next showing.
  d.Button1->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  d.show();  // the next showing keeps the choice
  EXPECT_EQ(d.Interpolation(), 2);
  EXPECT_EQ(d.Red(), 20);
  EXPECT_EQ(d.Blue(), 7);
  d.Button2->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);  // Cancel: no conversion
  d.show();
  d.close();  // the close box: not accepted either
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(d.size(), QSize(225, 174));
  EXPECT_EQ(d.windowTitle(), "Sablemere");
}

// UpdateRunning is asked at each showing: the update button stays disabled while it returns true
// and is enabled after a hide and a fresh show once it returns false.
TEST(AboutDialog, UpdateButtonFollowsTheRunningCheck) {
  TFAbout d;
  bool running = true;
  int updates = 0;
  std::vector<QUrl> opened;
  d.UpdateRunning = [&] { return running; };
  d.OnUpdate = [&] { ++updates; };
  d.OpenPage = [&](const QUrl& u) { opened.push_back(u); };
  d.show();
  EXPECT_FALSE(d.btUpdate->isEnabled());
  d.hide();
  running = false;
  d.show();
  EXPECT_TRUE(d.btUpdate->isEnabled());
  d.btUpdate->click();
  EXPECT_EQ(updates, 1);
  // Emitting the link signal by hand checks that the product link is passed to OpenPage as an
  // https URL.
  emit d.LinkLabel1->linkActivated(ProductPage().toString());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_EQ(AboutText(), "Tavrolin - 64-bit - version 2.0.0");
  EXPECT_GE(d.width(), 471);
  EXPECT_EQ(d.height(), 149);
}

TEST(LegendDialog, ListsEveryColourWithItsCaption) {
  TFLegend d;
  QStringList captions;
  // Collects the text of every label in the dialog, so each caption can be looked up regardless of
  // layout order.
  for (QLabel* l : d.findChildren<QLabel*>()) captions << l->text();
  for (const char* c : {"Upscaled preview showing", "Upscaled preview showing, loading cached image", "Final result showing",
                        "Preview tiles ", "DNG - no cache found", "DNG - cache found [or any other image format]",
                        "Full image loaded", "Hovering", "Hovering over full image loaded", "Selected image"})
    EXPECT_TRUE(captions.contains(c)) << c;
  EXPECT_GE(d.width(), 322);
  EXPECT_EQ(d.height(), 328);
  // No label may reach past the dialog's width, so no caption is clipped at the right edge.
  for (QLabel* l : d.findChildren<QLabel*>()) EXPECT_LE(l->geometry().right(), d.width()) << l->text().toStdString();
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
  d.show();
  d.btClose->click();
  EXPECT_FALSE(d.isVisible());
}

// What an OK after one edit does: empty the cache, ask for a reload.
TEST(SettingsDialog, ApplyRules) {
  const struct Case {
    const char* edit;
    std::function<void(TFSettings&)> act;
    bool deletes;
    bool reloads;
    bool managed = false;  // colour management on, own profile: its boxes are enabled
  } cases[] = {
      {"nothing", [](TFSettings&) {}, false, false},
      {"size 1:8", [](TFSettings& d) { d.rbSize8->click(); }, true, true},
      {"size long edge", [](TFSettings& d) { d.rbSizeLongEdge->click(); }, true, true},
      {"output profile", [](TFSettings& d) { d.cbDNGProfile->setCurrentIndex(3); }, true, true},
      {"default interpolation", [](TFSettings& d) { d.cbSablemereInterpolation->setCurrentIndex(1); }, true, true},
      {"lens correction", [](TFSettings& d) { d.cbLensCorrectionOff->click(); }, true, true},
      {"subfolders", [](TFSettings& d) { d.cbLoadFromSubfolders->click(); }, true, true},
      {"colour management", [](TFSettings& d) { d.cbColorManagement->click(); }, true, true},
      {"default profile", [](TFSettings& d) { d.cbUseDefaultProfile->click(); }, true, true, true},
      {"skip DNG", [](TFSettings& d) { d.cbCMSkipDNG->click(); }, true, true, true},
      {"monitor profile", [](TFSettings& d) { d.cbColorProfiles->setCurrentIndex(2); }, true, true, true},
      {"intent", [](TFSettings& d) { d.cbColorIntent->setCurrentIndex(1); }, false, false, true},
      {"name under thumbnail", [](TFSettings& d) { d.rbFilenameUnder->click(); }, false, true},
      {"name never", [](TFSettings& d) { d.rbFilenameNever->click(); }, false, true},
      {"use cache off", [](TFSettings& d) { d.cbUseCache->click(); }, true, false},
      {"sort on name", [](TFSettings& d) { d.rbSortName->click(); }, false, false},
      {"descending", [](TFSettings& d) { d.rbSortDescending->click(); }, false, false},
      {"shadow", [](TFSettings& d) { d.cbShadow->click(); }, false, false},
      {"update at start", [](TFSettings& d) { d.cbAutoCheckUpdate->click(); }, false, false},
      {"cache size", [](TFSettings& d) { d.edCacheSize->setValue(9); }, false, false},
      {"zoom anchor", [](TFSettings& d) { d.rbZoomRelativeScreenCenter->click(); }, false, false},
      {"background", [](TFSettings& d) { d.btDefaultColor->click(); }, false, false},
  };
  // Each case gets a fresh fixture. Managed cases turn colour management on and the default
  // profile off, so the profile, intent and skip-DNG boxes are enabled and can be edited.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    SettingsFixture f;
    f.members.Management = c.managed;
    f.members.UseDefaultProfile = !c.managed;
    f.Show();
    c.act(f.dialog);
    f.dialog.btOk->click();
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    // Deleting happens during OK, at most once per edit.
    EXPECT_EQ(f.cacheDeletes, c.deletes ? 1 : 0);
    EXPECT_EQ(f.reload, c.reloads);
    // The flags start clear at the next showing, whatever was edited.
    f.reload = false;
    f.cacheDeletes = 0;
    f.Show();
    EXPECT_FALSE(f.dialog.DngChanged());
    EXPECT_FALSE(f.dialog.ReloadFlag());
    // A second OK with nothing edited must not ask for a reload again.
    f.dialog.btOk->click();
    EXPECT_FALSE(f.reload);
  }
}

// The delete button calls DeleteCache at once. Cancel neither undoes that nor calls it again, and
// it asks for no reload.
TEST(SettingsDialog, DeleteCacheThenCancelKeepsTheFolder) {
  SettingsFixture f;
  f.Show();
  f.dialog.btDeleteCache->click();
  EXPECT_EQ(f.cacheDeletes, 1);  // at once
  f.dialog.btCancel->click();
  EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
  EXPECT_EQ(f.cacheDeletes, 1);
  EXPECT_FALSE(f.reload);
}

// With UseCache off, the cache button and size box are disabled, and every OK empties the cache
// again: the count reads 1, then 2, with no reload either time.
TEST(SettingsDialog, EveryOkWithoutCacheEmptiesIt) {
  SettingsFixture f;
  f.members.UseCache = false;
  for (int i = 1; i <= 2; ++i) {
    f.Show();
    EXPECT_FALSE(f.dialog.btDeleteCache->isEnabled());
    EXPECT_FALSE(f.dialog.edCacheSize->isEnabled());
    f.dialog.btOk->click();
    EXPECT_EQ(f.cacheDeletes, i);
    EXPECT_FALSE(f.reload);
  }
}

TEST(SettingsDialog, FillingRaisesNoFlagWhateverIsStored) {
  SettingsFixture f;
  // Size 7, FilenameShow 2 and the other stored values are set before showing so the filling
  // itself is tested for raising flags.
  f.members.Size = 7;  // checks no size radio
  f.members.ColorProfile = 4;
  f.members.Interpolation = 3;
  f.members.Management = true;
  f.members.UseDefaultProfile = false;
  f.members.Profile = "Wide";
  f.members.FilenameShow = 2;
  f.members.ShowUnderAlways = false;
  f.members.LensCorrectionOff = true;
  f.members.LoadFromSubfolders = true;
  f.Show();
  EXPECT_FALSE(f.dialog.DngChanged());
  EXPECT_FALSE(f.dialog.ReloadFlag());
  for (auto* rb : {f.dialog.rbSize8, f.dialog.rbSize4, f.dialog.rbSize2, f.dialog.rbSize1, f.dialog.rbSizeLongEdge})
    EXPECT_FALSE(rb->isChecked());
  // The stored profile "Wide" is the third entry, so the list selects index 2; it is enabled
  // because management is on and the default profile is off.
  EXPECT_EQ(f.dialog.cbColorProfiles->currentIndex(), 2);
  EXPECT_TRUE(f.dialog.cbColorProfiles->isEnabled());
  EXPECT_TRUE(f.dialog.rbFilenameUnderAlways->isEnabled());
  // FilenameShow 2 with ShowUnderAlways false selects the mouse-over radio.
  EXPECT_TRUE(f.dialog.rbFilenameUnderMouseOver->isChecked());
  f.dialog.btOk->click();
  EXPECT_EQ(f.cacheDeletes, 0);
  EXPECT_FALSE(f.reload);
  TavrolinSettings back = f.members;
  EXPECT_EQ(f.dialog.ApplyTo(back), 2);
  // With no size radio checked, ApplyTo leaves Size as it was.
  EXPECT_EQ(back.Size, 7);  // no radio checked: unchanged
  EXPECT_EQ(back.Profile, "Wide");
}

TEST(SettingsDialog, OkWritesBackWhatWasShown) {
  SettingsFixture f;
  TavrolinSettings& m = f.members;
  m.ZoomStyle = 2;
  m.Size = 15;
  m.ColorProfile = 1;
  m.SkipToneCurve = true;
  m.AutoCheckUpdate = false;
  m.CacheSize = 7;
  m.SecondaryApp = "/usr/bin/true";
  m.BackgroundColor = 0x123456;  // not a listed colour: a custom entry
  m.Shadow = true;
  m.SortType = 2;
  m.SortAscending = false;
  m.RenderingIntent = 1;
  m.SkipDNG = true;
  m.Interpolation = 2;
  m.FilenameShow = 0;
  f.Show();
  // The label shows only the file name of the stored application path.
  EXPECT_EQ(f.dialog.lbApplication->text(), "true");
  EXPECT_TRUE(f.dialog.sbSecondaryDelete->isEnabled());
  f.dialog.btOk->click();
  // ApplyTo writes onto fresh defaults, so each compared field must come from the dialog rather
  // than from m.
  TavrolinSettings back = Defaults();
  f.dialog.ApplyTo(back);
  TavrolinSettings expect = m;
  // The stored SkipToneCurve true is expected back as false, and the profile as the default
  // entry's stored name.
  expect.SkipToneCurve = false;
  expect.Profile = "Display";  // the default entry is selected
  // Ties the compared fields into one tuple, so any mismatch shows in a single comparison.
  const auto key = [](const TavrolinSettings& s) {
    return std::make_tuple(s.ZoomStyle, s.ZoomOnlyIn, s.Size, s.ColorProfile, s.SkipToneCurve, s.AutoCheckUpdate,
                           s.LensCorrectionOff, s.CacheSize, s.SecondaryApp, s.BackgroundColor, s.Shadow, s.SortType,
                           s.SortAscending, s.Management, s.Profile, s.UseDefaultProfile, s.RenderingIntent, s.SkipDNG,
                           s.UseCache, s.LoadFromSubfolders, s.Interpolation, s.FilenameShow, s.ShowUnderAlways);
  };
  EXPECT_EQ(key(back), key(expect));
  // Ascending is a global that OK sets from SortAscending; it is put back to true so later tests
  // start from the default order.
  EXPECT_FALSE(Ascending.load());
  Ascending = true;
}

TEST(SettingsDialog, ColourManagementBoxesEnableTogether) {
  SettingsFixture f;
  f.Show();
  auto& d = f.dialog;
  // The fixture starts with management off, so the profile list and intent box begin disabled.
  EXPECT_FALSE(d.cbColorProfiles->isEnabled());
  EXPECT_FALSE(d.cbColorIntent->isEnabled());
  d.cbColorManagement->click();  // on, with the default profile checked
  EXPECT_TRUE(d.cbUseDefaultProfile->isEnabled());
  EXPECT_TRUE(d.cbColorIntent->isEnabled());
  EXPECT_TRUE(d.cbCMSkipDNG->isEnabled());
  EXPECT_FALSE(d.cbColorProfiles->isEnabled());
  d.cbUseDefaultProfile->click();
  EXPECT_TRUE(d.cbColorProfiles->isEnabled());
  d.cbColorManagement->click();  // off again
  EXPECT_FALSE(d.cbColorProfiles->isEnabled());
  EXPECT_FALSE(d.cbUseDefaultProfile->isEnabled());
}

// Filling sets the colour-management boxes after the stored settings, whatever the order in
// which their handlers would run.
TEST(SettingsDialog, FillingEnablesTheColourBoxesAfterTheSettings) {
  const struct {
    bool management, useDefault, skipDng;
  } rows[] = {{false, false, false}, {false, false, true}, {false, true, true},
              {true, false, false},  {true, false, true},  {true, true, false}};
  // One fixture is reused: each row is shown and then cancelled, so enabled states must come from
  // this showing's filling, not the last row's.
  SettingsFixture f;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.management << r.useDefault << r.skipDng);
    f.members.Management = r.management;
    f.members.UseDefaultProfile = r.useDefault;
    f.members.SkipDNG = r.skipDng;
    f.Show();
    auto& d = f.dialog;
    // The profile list is enabled only with management on and the default profile off; the other
    // three boxes follow management alone.
    EXPECT_EQ(d.cbColorProfiles->isEnabled(), r.management && !r.useDefault);
    EXPECT_EQ(d.cbUseDefaultProfile->isEnabled(), r.management);
    EXPECT_EQ(d.cbColorIntent->isEnabled(), r.management);
    EXPECT_EQ(d.cbCMSkipDNG->isEnabled(), r.management);
    EXPECT_FALSE(d.DngChanged());
    d.btCancel->click();
  }
}

// The secondary application's dialog lists the folder's files and folders (a program is chosen
// among them; the choice is tested for execution afterwards).
TEST(SettingsDialog, ApplicationDialogListsFilesAndFolders) {
  // A folder with a subfolder, an owner-executable file and a plain text file; the dialog must
  // list all three, not just programs.
  const std::string dir = tavtest::MakeTempDir("settings-browse");
  QDir(QString::fromStdString(dir)).mkdir("bin");
  for (const char* n : {"/viewer", "/notes.txt"}) QFile(QString::fromStdString(dir + n)).open(QIODevice::WriteOnly);
  QFile::setPermissions(QString::fromStdString(dir + "/viewer"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFileDialog dialog(nullptr, "Select DNG capable application", QString::fromStdString(dir));
  // The non-native dialog builds a QFileSystemModel as its child, which the test reads below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  SetUpApplicationDialog(dialog);
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const auto listed = [&] {
    QStringList names;
    const QModelIndex root = model->index(QString::fromStdString(dir));
    for (int i = 0; i < model->rowCount(root); ++i) names << model->index(i, 0, root).data().toString();
    names.sort();
    return names;
  };
  // The model fills in the background, so the test polls for up to 30 s until the folder shows
  // three rows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 3; }, 30000));
  EXPECT_EQ(listed(), (QStringList{"bin", "notes.txt", "viewer"}));
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
}

TEST(SettingsDialog, ColourBoxAndDefaultReachTheViewerAtOnce) {
  SettingsFixture f;
  f.Show();
  auto& d = f.dialog;
  EXPECT_EQ(d.SelectedColor(), kDefaultBackgroundColor);
  const int red = d.ColorBox1->findText("Red");
  ASSERT_GE(red, 0);
  d.ColorBox1->setCurrentIndex(red);
  // setCurrentIndex alone does not emit activated, which Qt raises only for user choices, so it is
  // emitted by hand to reach the viewer.
  emit d.ColorBox1->activated(red);
  d.btDefaultColor->click();
  // Each action calls SetViewerColor once, in order: the red entry, then the default colour.
  EXPECT_EQ(f.viewerColours, (std::vector<int>{0x0000FF, kDefaultBackgroundColor}));
}

TEST(SettingsDialog, SecondaryApplicationAndLibraryState) {
  // false marks the library as not loaded. BrowseApplication is replaced so each browse returns
  // next, with an empty string standing for a cancelled choice.
  SettingsFixture f(false);
  std::string next = "/bin/sh";
  f.dialog.BrowseApplication = [&] { return next; };
  f.Show();
  auto& d = f.dialog;
  // Without the library the group title says so and its interpolation box is disabled.
  EXPECT_EQ(d.gbSablemere->title(), "Sablemere [SBLM.dll not found]");
  EXPECT_FALSE(d.cbSablemereInterpolation->isEnabled());
  EXPECT_EQ(d.lbApplication->text(), "[none selected]");
  EXPECT_FALSE(d.sbSecondaryDelete->isEnabled());
  d.sbBrowse->click();
  EXPECT_EQ(d.lbApplication->text(), "sh");
  EXPECT_EQ(d.SecondaryApplication(), "/bin/sh");
  next = "";  // cancelled: the choice stays
  d.sbBrowse->click();
  EXPECT_EQ(d.SecondaryApplication(), "/bin/sh");
  EXPECT_EQ(d.lbApplication->text(), "sh");
  const std::string plain = tavtest::MakeTempDir("settings-app") + "/notes.txt";
  QFile(QString::fromStdString(plain)).open(QIODevice::WriteOnly);
  // A file without execute permission is refused, and the previous program stays.
  next = plain;  // not a program
  d.sbBrowse->click();
  EXPECT_EQ(d.SecondaryApplication(), "/bin/sh");
  d.sbSecondaryDelete->click();
  EXPECT_EQ(d.lbApplication->text(), "[none selected]");
  EXPECT_EQ(d.SecondaryApplication(), "[none selected]");
  EXPECT_FALSE(d.sbSecondaryDelete->isEnabled());
  // The set-as-default button calls Register once.
  d.btSetAsDefault->click();
  EXPECT_EQ(f.registers, 1);
  d.btOk->click();
  EXPECT_FALSE(f.reload);  // the application is taken on OK only, without a reload
  TavrolinSettings back = f.members;
  d.ApplyTo(back);
  EXPECT_EQ(back.SecondaryApp, "[none selected]");
}

// A dialog filling the screen at a fractional scale: its logical frame and screen are its device
// ones over the scale, rounded, and may say a device pixel less than there is. Allowed for, the
// whole framed window stays on the screen in device pixels (1366x769 on 1366x768 at 1.5 without).
TEST(DialogsOnScreen, FittedAtFractionalScalesTheFrameStaysOnTheScreenInDevicePixels) {
  // Device-pixel frames with various side widths, including none and an even one.
  const QMargins deviceFrames[] = {{1, 20, 1, 5}, {0, 0, 0, 0}, {4, 29, 4, 4}, {1, 1, 1, 1}};
  const QSize screens[] = {{1366, 768}, {1600, 1000}, {1920, 1080}};
  for (const QMargins& dev : deviceFrames) {
    for (const QSize& screen : screens) {
      for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        SCOPED_TRACE(testing::Message() << "frame " << dev.top() << "/" << dev.bottom() << " on " << screen.width() << "x"
                                        << screen.height() << " at " << ratio);
        // Rounds a device length to the nearest logical one. For example, 1366 at 1.5 gives 911,
        // yet 911 times 1.5 is 1366.5, half a device pixel more than the screen has.
        const auto logical = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
        QMargins frame(logical(dev.left()), logical(dev.top()), logical(dev.right()), logical(dev.bottom()));
        QRect area(0, 0, logical(screen.width()), logical(screen.height()));
        AllowForRounding(area, frame, ratio);
        // A 4000x4000 wanted size is larger than any screen here, so the result fills the allowed
        // area as far as the fit permits.
        const QRect client = FittedGeometry(QSize(4000, 4000), QSize(1, 1), area, frame);
        // The client rectangle is mapped back to device pixels, and the device frame is added
        // outside it on each side.
        const double left = client.left() * ratio - dev.left(), top = client.top() * ratio - dev.top();
        const double right = (client.left() + client.width()) * ratio + dev.right();
        const double bottom = (client.top() + client.height()) * ratio + dev.bottom();
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_LE(right, screen.width());
        EXPECT_LE(bottom, screen.height());
        // At a whole scale nothing is given away but the rounding of the frame's sides.
        if (ratio == std::floor(ratio)) {
          // At scales 1 and 2 the framed height may fall short of the screen by less than ratio
          // device pixels.
          EXPECT_GE(client.height() * ratio + dev.top() + dev.bottom(), screen.height() - ratio);
        }
      }
    }
  }
}

// Pairs a new dialog with its Placement member, so the table rows can build any dialog type the
// same way.
template <class Dialog>
std::pair<QDialog*, ScreenFit*> Made(Dialog* d) {
  return {d, d->Placement};
}

// Each dialog on a 960x540 logical screen (1920x1080 at 200 %, 1600x1000 at 2 less its frame),
// a large one, and a second screen with a panel: the dialog lies inside the available area, its
// closing buttons in view without scrolling, every other control in view or scrolled into it.
TEST(DialogsOnScreen, FitTheAvailableAreaWithEveryControlReachable) {
  const struct {
    const char* name;
    std::function<std::pair<QDialog*, ScreenFit*>()> make;
    QStringList closing;  // the buttons that end the dialog
  } dialogs[] = {
      {"settings", [] { return Made(new TFSettings); }, {"OK", "Cancel"}},
      {"legend", [] { return Made(new TFLegend); }, {"Close"}},
      {"about", [] { return Made(new TFAbout); }, {"Update?", "Close"}},
      {"monochrome", [] { return Made(new TFSablemere); }, {"Run", "Cancel"}},
      {"open", [] { return Made(new TFOpenImage(nullptr, QDir::tempPath().toStdString())); }, {"&Open", "Cancel"}},
  };
  // A small logical screen, a large one, and a second screen to the right whose area starts 30
  // pixels down below a panel.
  const QRect areas[] = {{0, 0, 960, 540}, {0, 0, 1600, 1000}, {1600, 30, 960, 510}};
  for (const auto& d : dialogs) {
    for (const QRect& area : areas) {
      SCOPED_TRACE(testing::Message() << d.name << " in " << area.width() << "x" << area.height() << "+" << area.x()
                                      << "+" << area.y());
      // The dialog is owned by a unique_ptr, and Area is replaced before showing, so placement
      // uses the chosen area.
      auto [made, placement] = d.make();
      std::unique_ptr<QDialog> dialog(made);
      placement->Area = [area] { return area; };
      dialog->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
      QApplication::processEvents();
      EXPECT_TRUE(area.contains(dialog->frameGeometry()))
          << dialog->frameGeometry().x() << "," << dialog->frameGeometry().y() << " " << dialog->width() << "x"
          << dialog->height();
      // Centred where it fits.
      EXPECT_LE(std::abs(dialog->frameGeometry().center().x() - area.center().x()), 1);
      QStringList closing;
      for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Buttons, combo boxes, spin boxes, sliders and labels with text count as controls; parts
        // of scroll bars are skipped below.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QSlider*>(w) ||
                             (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty());
        if (!control || !w->isVisibleTo(dialog.get()) || qobject_cast<QScrollBar*>(w->parentWidget())) continue;
        const QString what = w->metaObject()->className() + QString(" ") + w->objectName() +
                             (qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text()
                              : qobject_cast<QLabel*>(w)       ? static_cast<QLabel*>(w)->text().left(30)
                                                               : QString());
        // Finds the nearest scroll area between the control and the dialog, if any.
        QScrollArea* scroll = nullptr;
        for (QWidget* p = w->parentWidget(); p && p != dialog.get() && !scroll; p = p->parentWidget())
          scroll = qobject_cast<QScrollArea*>(p);
        const bool closes = qobject_cast<QPushButton*>(w) && d.closing.contains(static_cast<QPushButton*>(w)->text());
        // Closing buttons must sit outside any scroll area so they are always in view.
        if (closes) {
          closing << static_cast<QPushButton*>(w)->text();
          EXPECT_EQ(scroll, nullptr) << what.toStdString() << " scrolls away";
        }
        QWidget* frame = dialog.get();
        // A scrolled control is first scrolled into view and then checked against the viewport
        // instead of the whole dialog.
        if (scroll) {
          scroll->ensureWidgetVisible(w, 0, 0);
          QApplication::processEvents();
          frame = scroll->viewport();
        }
        const QRect at(w->mapTo(frame, QPoint(0, 0)), w->size());
        EXPECT_TRUE(frame->rect().contains(at)) << what.toStdString() << " out of reach";
      }
      // Sorting both lists means each closing button must be found visible once, whatever order
      // findChildren returns.
      closing.sort();
      QStringList expected = d.closing;
      expected.sort();
      EXPECT_EQ(closing, expected);
      // With room enough, nothing needs scrolling and the form keeps its size.
      if (area.width() >= 1600) {
        for (QScrollArea* scroll : dialog->findChildren<QScrollArea*>()) {
          EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
          EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        }
        // The settings form must keep at least 995x595 when the area leaves room for it.
        if (std::string(d.name) == "settings") {
          EXPECT_GE(dialog->width(), 995);
          EXPECT_GE(dialog->height(), 595);
        }
      }
    }
  }
}
