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
enum class ShowResult { Missing, Shown, FolderOpened, Failed };

// Asks the file manager to show the file selected (FileManager1.ShowItems over the given bus,
// the session bus by default); without such a service opens the file's folder instead (through
// openFolder, the desktop's default when unset). Missing when the file is not there.
ShowResult ShowInFileManager(const std::string& path, const QDBusConnection* bus = nullptr,
                             const std::function<bool(const QUrl&)>& openFolder = {});

// The image types the program registers for, and its desktop entry. The program's path is
// quoted as desktop entries require.
const std::vector<std::string>& ViewerMimeTypes();
constexpr const char* kDesktopFileName = "tavrolin.desktop";
std::string DesktopEntryText(const std::string& programPath);
// True when a desktop entry can start the program at this absolute path: false, with a reason,
// for a path that is not UTF-8 or holds '%' or a control character.
bool DesktopEntryCanName(const std::string& programPath, std::string* error = nullptr);
// Writes the desktop entry into $XDG_DATA_HOME/applications (~/.local/share/applications) and
// makes it the default for ViewerMimeTypes with xdg-mime. False, with a reason, on failure, and
// at once (nothing written) for a path no entry can name (DesktopEntryCanName).
bool RegisterDefaultViewer(const std::string& programPath, std::string* error = nullptr);

}  // namespace tav
