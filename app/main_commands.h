#pragma once
// The main window's commands that no other unit tells: their enable rules, moving a file to the
// trash, the default-viewer registration, full screen.
#include <functional>
#include <string>

#include "platform/core/drive_type.h"

class QDBusConnection;
class QLabel;
class QUrl;
class QProgressBar;
class QWidget;
class StripImages;
class TScrollBoxScroll;

// What the enable rules look at.
struct CommandInputs {
  bool ViewerHasBitmap = false;
  bool FrameSelected = false;
  int ProblemCode = -2;   // of the selected frame; -2 none
  std::string FullPath;   // of the selected frame
  std::string FileName;   // of the selected frame
  bool LibraryLoaded = false;
  bool EntryBound = false;
  bool operator==(const CommandInputs&) const = default;
};

constexpr const char* kDeleteCaption = "Delete [move to recycle bin]";
constexpr const char* kDeleteProhibitedCaption = "Delete from SD-card is permanent and therefore prohibited";

struct CommandStates {
  bool Center = false, FullSize = false, Fit = false, CopyImage = false;
  bool ShowInExplorer = false;
  bool CreateMonochrome = false, CreateMonochromeSettings = false;
  bool Delete = false;
  std::string DeleteCaption = kDeleteCaption;
};

// TFMain::CreateMonochromeUpdate: library and export there, a frame selected, a DNG name.
bool CreateMonochromeUpdate(const CommandInputs& in);

using DriveTypeOf = tav::DriveType (*)(const std::string&);
// Every action's enabled state (and the delete item's caption); the drive is asked only when a
// frame is selected.
CommandStates UpdateCommands(const CommandInputs& in, DriveTypeOf driveType = &tav::GetDriveType);

enum class DeleteOutcome { Cancelled, Failed, Trashed };
// Asks for confirmation, then moves the file to the trash (never a permanent delete); a failure
// is reported in a message box.
DeleteOutcome DeleteToTrash(const std::string& fullPath);

constexpr const char* kRegisterTitle = "Set Tavrolin as default";
constexpr const char* kRegisteredText =
    "Tavrolin is now the default viewer for DNG, JPEG, TIFF, PNG, GIF, BMP, ICO and JPEG XR files.";
// Registers the program at programPath (empty: its path is unknown) as the default viewer and
// says so (kRegisteredText); a failure is reported in a message box. False then.
bool RegisterAsDefaultViewer(const std::string& programPath);

// "Show in explorer": the file shown by the file manager, else its folder opened
// (tav::ShowInFileManager, over bus and through openFolder where given); when neither can be
// done a message box names the folder.
void ShowInExplorer(const std::string& fullPath, const QDBusConnection* bus = nullptr,
                    const std::function<bool(const QUrl&)>& openFolder = {});

// TFMain::SetFullScreenOnOff: a form with a frame goes borderless over the primary screen; a
// borderless one gets its frame back, maximised. The decision rests on the frame, not on the
// flag.
void SetFullScreenOnOff(QWidget* form, bool& fullScreen);

// The splitter between viewer and strip. While it is dragged the loading panel covers the strip
// ("Resizing images..." when there are frames) and the frames are hidden; when the drag ends the
// frames are laid out once at the new height.
struct StripPanels {
  QWidget* pnLoad = nullptr;
  QLabel* lbLoad = nullptr;
  QProgressBar* pbImages = nullptr;
  TScrollBoxScroll* Strip = nullptr;
  StripImages* Model = nullptr;
};
constexpr const char* kResizingCaption = "Resizing images...";
void Splitter1CanResize(const StripPanels& p);
void Splitter1Moved(const StripPanels& p);
