#include "platform/gui/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/utf16.h"
#include "platform/core/xdg_data_dirs.h"

namespace tav {
namespace {
constexpr int kToolTimeoutMs = 15000;
// How every entry RegisterDefaultViewer writes begins (those of earlier versions too), so that one
// is known again.
constexpr const char* kEntryHead =
    "[Desktop Entry]\nType=Application\nName=Tavrolin\nGenericName=Photo viewer\nComment=DNG raw photo viewer\n";

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// A desktop entry's quoted argument: ", `, $ and \ get a backslash, then every backslash is
// doubled as the entry's string escapes require; % is doubled.
std::string QuoteExecArgument(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A file URI of an absolute path's bytes: all but unreserved characters and '/' percent-encoded.
QByteArray FileUri(const std::string& absolute) {
  return "file://" + QByteArray::fromStdString(absolute).toPercentEncoding("/");
}

std::string UserDataFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  if (!xdg.isEmpty() && xdg.startsWith('/')) return xdg.toStdString();
  const QString home = QDir::homePath();
  return home.isEmpty() ? std::string() : home.toStdString() + "/.local/share";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string FileText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The program an entry's Exec line starts: its first word, unquoted (a quoted one without escapes
// is read too), looked up on the search path when it holds no '/'.
std::string ExecProgram(const std::string& entry) {
  const size_t key = entry.find("\nExec=");
  if (key == std::string::npos) return {};
  const size_t at = key + 6;
  const std::string line = entry.substr(at, entry.find('\n', at) - at);
  std::string word;
  if (!line.empty() && line[0] == '"') {
    const size_t end = line.find('"', 1);
    if (end == std::string::npos) return {};
    word = line.substr(1, end - 1);
    if (word.find('\\') != std::string::npos) return {};
  } else {
    word = line.substr(0, line.find(' '));
  }
  if (word.find('/') == std::string::npos)
    return QStandardPaths::findExecutable(QString::fromStdString(word)).toStdString();
  return word;
}

// Runs a tool with arguments (no shell); false with its error output when it fails.
bool RunTool(const QString& tool, const QStringList& args, std::string* error) {
  QProcess run;
  run.start(tool, args);
  if (!run.waitForFinished(kToolTimeoutMs) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
    return Fail(error, QFileInfo(tool).fileName().toStdString() + " failed: " + run.readAllStandardError().toStdString());
  return true;
}

// The "Open With" lists read the folder's mimeinfo.cache; without the tool they scan the folder.
bool UpdateDesktopDatabase(const std::string& folder, std::string* error) {
  const QString update = QStandardPaths::findExecutable("update-desktop-database");
  return update.isEmpty() || RunTool(update, {QString::fromStdString(folder)}, error);
}

// A name for the program that needs no quotes: itself, else a link to it under the user's data
// folder, else (that folder's own path needs quotes) the program quoted after all.
std::string UnquotedProgramName(const std::string& programPath, const std::string& dataFolder) {
  if (!ExecNeedsQuotes(programPath)) return programPath;
  const std::string folder = dataFolder + "/Tavrolin", link = folder + "/tavrolin";
  if (ExecNeedsQuotes(link) || !QDir().mkpath(QString::fromStdString(folder))) return programPath;
  ::unlink(link.c_str());  // a link of an earlier registration
  return ::symlink(programPath.c_str(), link.c_str()) == 0 ? link : programPath;
}
}  // namespace

bool OpenWebPage(const QUrl& url) { return QDesktopServices::openUrl(url); }

void OpenFolderWithDesktop(const QUrl& folder, const std::function<void(bool)>& done) {
  // Not parented and never killed: a program that xdg-open waits for outlives this one. Its
  // complaints (every browser it tried) stay off the console.
  auto* process = new QProcess;
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (done) done(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;
    process->deleteLater();
    if (done) done(false);
  });
  process->start(QStringLiteral("xdg-open"), {QString::fromLatin1(folder.toEncoded())});
}

ShowResult ShowInFileManager(const std::string& path, const QDBusConnection* bus,
                             const std::function<bool(const QUrl&)>& openFolder,
                             const std::function<void(ShowResult)>& done) {
  // Paths stay bytes: a name that is not UTF-8 reaches the file manager percent-encoded.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return ShowResult::Missing;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec) {
    if (done) done(ShowResult::Failed);
    return ShowResult::Failed;
  }
  const size_t slash = absolute.rfind('/');
  const QUrl folder = QUrl::fromEncoded(FileUri(slash == 0 ? std::string("/") : absolute.substr(0, slash)));
  // The given opener answers at once; the desktop's is asked through xdg-open, whose exit
  // status says whether any program took the folder.
  const auto openTheFolder = [folder, openFolder](const std::function<void(ShowResult)>& then) {
    if (openFolder) {
      const ShowResult r = openFolder(folder) ? ShowResult::FolderOpened : ShowResult::Failed;
      if (then) then(r);
      return r;
    }
    OpenFolderWithDesktop(folder, [then](bool opened) {
      if (then) then(opened ? ShowResult::FolderOpened : ShowResult::Failed);
    });
    return ShowResult::Asked;
  };
  const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
  if (!connection.isConnected()) return openTheFolder(done);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QString::fromLatin1(FileUri(absolute))} << QString();
  // A file manager that starts slowly still answers in time (the bus's own time-out): the
  // folder is opened only for a missing service or an error, never beside a window to come.
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openTheFolder, done] {
    watcher->deleteLater();
    if (watcher->isError()) {
      openTheFolder(done);
    } else if (done) {
      done(ShowResult::Shown);
    }
  });
  return ShowResult::Asked;
}

const std::vector<std::string>& ViewerMimeTypes() {
  static const std::vector<std::string> types = {"image/x-adobe-dng", "image/jpeg", "image/tiff", "image/png",
                                                 "image/gif",         "image/bmp",  "image/vnd.microsoft.icon",
                                                 "image/jxr",         "image/vnd.ms-photo"};
  return types;
}

bool DesktopEntryCanName(const std::string& programPath, std::string* error) {
  // GLib refuses an entry that is not UTF-8 as a whole, and looks the program up by the Exec
  // argument as written, before "%%" becomes "%", so a path holding '%' is never found.
  if (programPath.empty() || programPath[0] != '/') return Fail(error, "not an absolute program path");
  for (unsigned char c : programPath)
    if (c < 0x20 || c == 0x7F) return Fail(error, "the program path holds a control character");
  if (programPath.find('%') != std::string::npos)
    return Fail(error, "the program path holds '%', which a desktop entry cannot name");
  std::u16string wide;
  if (!Utf8ToUtf16(programPath, wide))
    return Fail(error, "the program path is not UTF-8, which a desktop entry cannot hold");
  return true;
}

bool ExecNeedsQuotes(const std::string& programPath) {
  for (unsigned char c : programPath)
    if (!(std::isalnum(c) || c >= 0x80 || std::strchr("/._+,@:-", c))) return true;
  return programPath.empty();
}

std::string DesktopEntryText(const std::string& programPath) {
  std::string mime;
  for (const std::string& t : ViewerMimeTypes()) mime += t + ";";
  const std::string program = ExecNeedsQuotes(programPath) ? QuoteExecArgument(programPath) : programPath;
  return std::string(kEntryHead) + "Exec=" + program +
         " %f\nIcon=tavrolin\nTerminal=false\nCategories=Graphics;Photography;Viewer;\nMimeType=" + mime + "\n";
}

std::string InstalledDesktopEntry(const std::string& programPath) {
  const std::string user = UserDataFolder();
  for (const std::string& folder : XdgDataDirs()) {
    if (folder == user) continue;
    const std::string entry = folder + "/applications/" + kDesktopFileName;
    const std::string text = FileText(entry);
    if (text.empty()) continue;
    // The first one found is the one desktops use.
    const std::string program = ExecProgram(text);
    return !program.empty() && SameFile(program, programPath) ? entry : std::string();
  }
  return {};
}

bool RegisterDefaultViewer(const std::string& programPath, std::string* error) {
  if (!DesktopEntryCanName(programPath, error)) return false;
  const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
  if (xdgMime.isEmpty()) return Fail(error, "xdg-mime is not installed");
  const std::string data = UserDataFolder();
  if (data.empty()) return Fail(error, "the user's data folder is unknown");
  const std::string folder = data + "/applications", userEntry = folder + "/" + kDesktopFileName;
  if (InstalledDesktopEntry(programPath).empty()) {
    if (!QDir().mkpath(QString::fromStdString(folder))) return Fail(error, "cannot make the applications folder " + folder);
    QSaveFile entry(QString::fromStdString(userEntry));
    const std::string text = DesktopEntryText(UnquotedProgramName(programPath, data));
    if (!entry.open(QIODevice::WriteOnly) || entry.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !entry.commit())
      return Fail(error, "cannot write " + userEntry);
    if (!UpdateDesktopDatabase(folder, error)) return false;
  } else if (FileText(userEntry).rfind(kEntryHead, 0) == 0) {
    // An entry of an earlier registration would hide the installed one of the same name.
    ::unlink(userEntry.c_str());
    UpdateDesktopDatabase(folder, nullptr);
  }
  QStringList args{"default", kDesktopFileName};
  for (const std::string& t : ViewerMimeTypes()) args << QString::fromStdString(t);
  return RunTool(xdgMime, args, error);
}

}  // namespace tav
