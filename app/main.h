#pragma once
// The main form: owns the converter, the viewer, the ini objects, the folder list and the
// program's threads; starts up on its first show, answers the worker threads' messages
// (2025/2026/2034/2044) and writes the settings when it closes.
//
// Members are grouped by concern; each group is owned by one part of the program.
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/main_filelist.h"
#include "app/main_monochrome.h"
#include "app/main_settings.h"
#include "app/main_updatecheck.h"
#include "platform/core/tinifile.h"

class DNGConvert;
class MainActions;
class MainStrip;

// Where a window's frame goes so that its title bar lies in area (available screen area): its
// top edge inside, and some of its width.
QPoint TitleBarInside(const QRect& frame, const QRect& area);

class TFMainStripLink;
struct CommandInputs;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class TFViewer;
class TNotifyDirThread;
namespace tav {
class TThreadMessageEvent;
}  // namespace tav

class TFMain : public QWidget {
  Q_OBJECT
 public:
  explicit TFMain(QWidget* owner = nullptr);
  ~TFMain() override;

  // ---- program start ----
  // The command line as the process got it, bytes (program name first); the application's
  // arguments unless set before the first show.
  std::vector<std::string> CommandLine;
  // The data folder's and the cache's bases (GetIniDataFolder() and GetCacheBaseFolder() unless
  // set before the first show; an empty CacheFolderBase then means no cache).
  std::string DataFolderBase;
  std::string CacheFolderBase;
  bool DataFolderBaseSet = false;
  void FormShow();
  void FormClose();
  bool Started() const { return fStarted; }
  // Ends the program without the close handling (message 2025).
  bool EndedByUpdate() const { return fEndedByUpdate; }
  int UpdateCloseDelayMs = 2000;

  // ---- controls ----
  QSplitter* Splitter1 = nullptr;
  QWidget* pnMain = nullptr;
  QWidget* pnStrip = nullptr;
  QWidget* pnLoad = nullptr;
  QLabel* lbLoad = nullptr;
  QProgressBar* pbImages = nullptr;
  QTimer tmPaintStrip;
  QTimer tmCheckVersion;
  QMenu* pmStrip = nullptr;   // the strip's pop-up menu
  QMenu* pmViewer = nullptr;  // the viewer's pop-up menu

  // ---- files (the strip's; the strip exists from construction on) ----
  std::string& StartFile() const;      // full path of the file to open and select
  std::string& StartFolder() const;    // folder of StartFile with trailing '/', or empty
  FileAndPathList& FolderList() const;  // the last listing of StartFolder
  std::string& LastConverted() const;  // file name of the last conversion's output

  // ---- data folder and settings ----
  std::string DataFolder;
  std::string CacheFolder;  // render cache; empty when there is no data folder
  std::unique_ptr<TIniFile> MainIni;
  std::unique_ptr<TIniFile> RejectedIni;
  TavrolinSettings Options;  // one member per setting of Tavrolin.ini
  bool Grayscale = false;      // ColorProfile is Grayscale (4)
  void ReadIni();
  void WriteTavrolinIni();
  void WriteRejectedIni();
  int StripHeight() const;

  // ---- threads ----
  TNotifyDirThread* NotifyDirThread() const;  // the strip's folder watcher, or null
  // Stops every thread that still exists (ask, wait, free); the main thread keeps serving
  // hand-overs while it waits.
  void StopThreads();

  // ---- viewer ----
  TFViewer* Viewer() const { return fViewer.get(); }
  void viewerMouseEnter(QObject* sender);
  void ZoomChanged(QObject* sender);
  void PositionChanged(QObject* sender);

  // ---- converter ----
  DNGConvert* Converter() const { return fConverter.get(); }

  // ---- strip (folder opening, loading thread, strip model) ----
  // tmPaintStrip's one-shot: opens StartFile.
  void tmPaintStripTimer();
  // The strip: model, scroll box, loading thread, folder opening (app/main_strip).
  MainStrip* Strip() const { return fStrip.get(); }
  // Messages 2034 and 2044, and the watcher's report of a file written since it was listed: the
  // record stays valid until the handler returns.
  void FileAdded(const FileAndPath& record);
  void FileRemoved(const FileAndPath& record);
  void FileChanged(const FileAndPath& record);
  bool SettingsReload = false;
  bool SplitterToggle = false;

  // ---- commands, settings dialog, conversion, update check ----
  void Settings(QObject* sender);
  void ShowImageInExplorer(QObject* sender);
  void CreateMonochrome(QObject* sender);
  void CreateMonochromeSettings(QObject* sender);
  bool CreateMonochromeUpdate(QObject* sender);
  void tmCheckVersionTimer();
  // (main_actions.cpp)
  MainActions* Actions = nullptr;  // the action list and both pop-up menus
  UpdateChecker UpdateChecks;      // the update-check thread
  void BuildCommands();
  CommandInputs CommandState() const;
  // The selection or the shown picture changed: the commands' enabled states follow, so that
  // their shortcuts act whenever their rule holds.
  void CommandStatesChanged();
  void RunMonochrome(int interpolation, int red, int blue, int extra);
  void UpdateCheck();
  void Update1Click();
  void SetFullScreenOnOff();
  void Register();
  void actionOpenExecute();
  void actionDeleteExecute();
  // The selected frame, as the commands see it.
  struct SelectedFrameInfo {
    bool Present = false;
    std::string FullPath, Folder, FileName;
    int Problem = -2;
  };
  SelectedFrameInfo SelectedFrame() const;
  // Key steps still to come are made now, so that what follows them (a command, a click, a wheel
  // step, another key) acts on the frame they led to. False while a selection's load is on the
  // stack (nothing is done then).
  bool SettleInput();
  QMenu* SortMenu();
  void ConversionDone();
  void DeleteCache(bool oldestHalf);
  void SettingsReloadStrip();
  void FrameDeleted(const std::string& fullPath);
  bool SilentCheck = false;
  bool UpdateRunning = false;
  bool FullScreen = false;
  int FileCounter = TavrolinSettings().FileCounter;  // kept without a data folder
  SblmLibrary LibraryHandle;  // the conversion library beside the program, never unloaded
  DoMonochromeFunc DoMonochromeEntry = nullptr;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void WndProc(const tav::TThreadMessageEvent& message);
  void BuildControls();
  void CreateViewer();
  void CreateStrip();
  // The menu key or Shift+F10: the strip's menu with the pointer over the strip, else the viewer's.
  void KeyboardMenu();
  bool OwnMenu(const QObject* o) const;  // a menu of this window (its submenus included)
  // Input that acts after the key steps still to come (any but Left and Right and releases).
  static bool FollowsKeySteps(const QEvent* e);
  void TakeFocusBack();
  void RestoreWindowPlacement();
  void SaveWindowPlacement();

  std::unique_ptr<DNGConvert> fConverter;
  std::unique_ptr<TFViewer> fViewer;
  std::unique_ptr<TFMainStripLink> fStripLink;
  std::unique_ptr<MainStrip> fStrip;
  bool fStarted = false;
  bool fEndedByUpdate = false;
  bool fClosed = false;  // the close was made: the program is ending
  SettingsControls fControls;  // the zoom position and strip height as read
};

// The program's forms, created by the program entry in this order.
extern TFMain* FMain;
