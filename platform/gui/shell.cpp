#include "platform/gui/shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <filesystem>
#include <sys/stat.h>

#include "platform/core/utf16.h"

namespace tav {
namespace {
constexpr int kBusTimeoutMs = 3000;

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

std::string ApplicationsFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  if (!xdg.isEmpty() && xdg.startsWith('/')) return xdg.toStdString() + "/applications";
  const QString home = QDir::homePath();
  return home.isEmpty() ? std::string() : home.toStdString() + "/.local/share/applications";
}
}  // namespace

bool OpenWebPage(const QUrl& url) { return QDesktopServices::openUrl(url); }

ShowResult ShowInFileManager(const std::string& path, const QDBusConnection* bus,
                             const std::function<bool(const QUrl&)>& openFolder) {
  // Paths stay bytes: a name that is not UTF-8 reaches the file manager percent-encoded.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return ShowResult::Missing;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  if (ec) return ShowResult::Failed;
  const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
  if (connection.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QString::fromLatin1(FileUri(absolute))} << QString();
    const QDBusMessage reply = connection.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return ShowResult::Shown;
  }
  const size_t slash = absolute.rfind('/');
  const QUrl folder = QUrl::fromEncoded(FileUri(slash == 0 ? std::string("/") : absolute.substr(0, slash)));
  const bool opened = openFolder ? openFolder(folder) : QDesktopServices::openUrl(folder);
  return opened ? ShowResult::FolderOpened : ShowResult::Failed;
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

std::string DesktopEntryText(const std::string& programPath) {
  std::string mime;
  for (const std::string& t : ViewerMimeTypes()) mime += t + ";";
  return "[Desktop Entry]\nType=Application\nName=Tavrolin\nGenericName=Photo viewer\nComment=DNG raw photo "
         "viewer\nExec=" +
         QuoteExecArgument(programPath) + " %f\nTerminal=false\nCategories=Graphics;Photography;Viewer;\nMimeType=" +
         mime + "\n";
}

bool RegisterDefaultViewer(const std::string& programPath, std::string* error) {
  if (!DesktopEntryCanName(programPath, error)) return false;
  const std::string folder = ApplicationsFolder();
  if (folder.empty() || !QDir().mkpath(QString::fromStdString(folder)))
    return Fail(error, "cannot make the applications folder " + folder);
  QSaveFile entry(QString::fromStdString(folder + "/" + kDesktopFileName));
  const std::string text = DesktopEntryText(programPath);
  if (!entry.open(QIODevice::WriteOnly) || entry.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !entry.commit())
    return Fail(error, "cannot write " + entry.fileName().toStdString());

  const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
  if (xdgMime.isEmpty()) return Fail(error, "xdg-mime is not installed");
  QStringList args{"default", kDesktopFileName};
  for (const std::string& t : ViewerMimeTypes()) args << QString::fromStdString(t);
  QProcess run;
  run.start(xdgMime, args);
  if (!run.waitForFinished(15000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
    return Fail(error, "xdg-mime failed: " + run.readAllStandardError().toStdString());
  return true;
}

}  // namespace tav
