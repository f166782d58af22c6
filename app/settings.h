#pragma once
// The settings dialog: edits every user setting of Tavrolin.ini. Filled from the main form's
// members each time it is shown; while the user edits it tracks two flags that decide, on OK,
// whether the render cache is emptied and whether the folder is reloaded.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "app/main_settings.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class ScreenFit;

// One monitor profile of the viewer's list: its text and the profile's own name.
struct SettingsProfileItem {
  std::string Text;
  std::string Name;
};

// The secondary application's file dialog: one file, every file and folder listed.
void SetUpApplicationDialog(QFileDialog& dialog);

class TFSettings : public QDialog {
 public:
  explicit TFSettings(QWidget* owner = nullptr);
  ~TFSettings() override;

  // ---- given by the main form ----
  const TavrolinSettings* Members = nullptr;  // read by FormShow
  bool LibraryLoaded = false;
  std::vector<SettingsProfileItem> Profiles;  // the viewer's monitor profiles
  int DefaultProfileIndex = -1;               // the viewer's default-profile entry
  std::function<void()> DeleteCache;          // TFMain::DeleteCache(false)
  std::function<void(int)> SetViewerColor;    // TFViewer::SetColor
  std::function<void()> Register;             // TFMain::Register
  std::function<void()> SetSettingsReload;    // sets the main form's SettingsReload
  // Chooses the secondary application; empty when cancelled. A file dialog when unset.
  std::function<std::string()> BrowseApplication;

  // ---- after OK ----
  // Copies the controls into the members (the dialog's part of applying, steps 1 to 9) and
  // returns the index of the selected monitor profile, or -1.
  int ApplyTo(TavrolinSettings& s) const;
  bool DngChanged() const { return fDngChanged; }
  bool ReloadFlag() const { return fReload; }
  const std::string& SecondaryApplication() const { return fSecondaryApp; }

  // Filling: also run when the dialog is shown.
  void FormShow();

  // ---- controls ----
  // Holds every control but OK and Cancel; scrolls where the screen cannot hold them.
  QScrollArea* ScrollArea;
  ScreenFit* Placement;  // sizes and places the dialog inside its screen at each showing
  QRadioButton *rbSize8, *rbSize4, *rbSize2, *rbSize1, *rbSizeLongEdge;
  QGroupBox* gbRenderDNG;
  QComboBox* cbDNGProfile;
  QLabel* Label4;
  QCheckBox* cbLensCorrectionOff;
  QGroupBox* gbCache;
  QCheckBox* cbUseCache;
  QSpinBox* edCacheSize;  // with its up-down arrows (udCacheSize)
  QPushButton* btDeleteCache;
  QRadioButton *rbZoomRelativeMousePointer, *rbZoomRelativeImageCenter, *rbZoomRelativeScreenCenter;
  QCheckBox* cbRelativeMousePointerOnlyIn;  // never shown
  QComboBox* ColorBox1;
  QPushButton* btDefaultColor;
  QCheckBox* cbShadow;
  QRadioButton *rbSortCreationTime, *rbSortLastWriteTime, *rbSortName, *rbSortAscending, *rbSortDescending;
  QRadioButton *rbFilenameNever, *rbFilenameMouseOver, *rbFilenameUnder, *rbFilenameUnderAlways,
      *rbFilenameUnderMouseOver;
  QCheckBox *cbLoadFromSubfolders, *cbAutoCheckUpdate;
  QCheckBox *cbColorManagement, *cbUseDefaultProfile, *cbCMSkipDNG;
  QComboBox *cbColorProfiles, *cbColorIntent;
  QGroupBox* gbSablemere;
  QLabel* lbSablemere;
  QComboBox* cbSablemereInterpolation;
  QPushButton* btSetAsDefault;
  QLabel* lbApplication;
  QToolButton *sbBrowse, *sbSecondaryDelete;
  QPushButton *btOk, *btCancel;

  // The colour box's colour value (0x00BBGGRR or the system colour clGrayText).
  int SelectedColor() const;
  void SelectColor(int value);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildControls();
  // The client size where the screen has room: the form's, or what its controls need.
  QSize PreferredSize() const;
  // A user edit that invalidates rendered images: both flags (never while filling).
  void DngSettingChanged();
  void FilenameChanged();
  void EnableFilenameSubRadios(bool on);
  void cbColorManagementClick();
  void cbUseDefaultProfileClick();
  void cbUseCacheClick();
  void ZoomRadioClick();
  void ColorBox1Change();
  void btDefaultColorClick();
  void btEmptyCacheClick();
  void sbBrowseClick();
  void sbSecondaryDeleteClick();
  void btOkClick();

  bool fDngChanged = false;
  bool fReload = false;
  bool fFilling = false;
  std::string fSecondaryApp;
  QHBoxLayout* fButtons = nullptr;
};

// Created by the program entry; lives until the application ends.
extern TFSettings* FSettings;
