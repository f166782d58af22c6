#pragma once
// The desktop's shell services: web pages and folders in their default programs, a file shown
// in the file manager, and the program registered as the default image viewer.
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

class QDBusConnection;

namespace tav {

// Opens a web page or folder with the desktop's default program.
bool OpenWebPage(const QUrl& url);

// How ShowInFileManager reached the file manager.
enum class ShowResult { Missing, Asked, Shown, FolderOpened, Failed };

// Opens a folder with the desktop's default program (xdg-open) without waiting for it; done
// gets whether a program took it (xdg-open ended well) once that is known.
void OpenFolderWithDesktop(const QUrl& folder, const std::function<void(bool)>& done);

// Asks the file manager to show the file selected (FileManager1.ShowItems over the given bus,
// the session bus by default) without waiting for it: Asked, and done gets Shown once the file
// manager answers. Only when there is no such service or it answers with an error is the file's
// folder opened (through openFolder, else OpenFolderWithDesktop): done then gets FolderOpened or
// Failed. Without a bus the folder is opened at once: openFolder's result is returned, the
// desktop's comes later (Asked); done gets it either way, as a Failed before any call. Missing
// when the file is not there; done is then not called.
ShowResult ShowInFileManager(const std::string& path, const QDBusConnection* bus = nullptr,
                             const std::function<bool(const QUrl&)>& openFolder = {},
                             const std::function<void(ShowResult)>& done = {});

// The image types the program registers for, and its desktop entry. The program's path stands
// bare where it holds only characters that need no quoting (ExecNeedsQuotes), else quoted as
// desktop entries require.
const std::vector<std::string>& ViewerMimeTypes();
constexpr const char* kDesktopFileName = "tavrolin.desktop";
std::string DesktopEntryText(const std::string& programPath);
// True for a path that an Exec line must quote, or that xdg-open's word split would change:
// anything but letters, digits, bytes of UTF-8 sequences and / . _ + , @ : -.
bool ExecNeedsQuotes(const std::string& programPath);
// True when a desktop entry can start the program at this absolute path: false, with a reason,
// for a path that is not UTF-8 or holds '%' or a control character.
bool DesktopEntryCanName(const std::string& programPath, std::string* error = nullptr);
// Makes the program the default for ViewerMimeTypes with xdg-mime. An installed tavrolin.desktop
// (in a folder of $XDG_DATA_DIRS) that starts this same program is made the default as it is,
// and an entry this function wrote before in the user's folder, which would hide it, is removed.
// Otherwise the entry is written into $XDG_DATA_HOME/applications (~/.local/share/applications)
// and update-desktop-database is run on that folder; a program path that needs quotes is named
// through a link $XDG_DATA_HOME/Tavrolin/tavrolin, as xdg-open cannot start a quoted one. False,
// with a reason, on failure, and at once (nothing written) for a path no entry can name
// (DesktopEntryCanName).
bool RegisterDefaultViewer(const std::string& programPath, std::string* error = nullptr);

// The installed tavrolin.desktop of the first folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share) that holds one, when its Exec line starts the program at
// programPath; empty otherwise.
std::string InstalledDesktopEntry(const std::string& programPath);

}  // namespace tav
