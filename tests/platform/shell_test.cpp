#include "platform/gui/shell.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <optional>

#include "tests/common/child_process.h"
#include "tests/common/event_loop_thread.h"
#include "tests/common/private_bus.h"
#include "tests/common/testdata.h"

namespace {
// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : fName(name), fHad(std::getenv(name) != nullptr) {
    if (fHad) fOld = std::getenv(name);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (fHad)
      setenv(fName, fOld.c_str(), 1);
    else
      unsetenv(fName);
  }

 private:
  const char* fName;
  bool fHad;
  std::string fOld;
};

// Clears an environment variable for one scope.
class ScopedUnset {
 public:
  explicit ScopedUnset(const char* name) : fName(name), fHad(std::getenv(name) != nullptr) {
    if (fHad) fOld = std::getenv(name);
    unsetenv(name);
  }
  ~ScopedUnset() {
    if (fHad) setenv(fName, fOld.c_str(), 1);
  }

 private:
  const char* fName;
  bool fHad;
  std::string fOld;
};

std::string Slurp(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A private message bus for one test.
using tavtest::PrivateBus;

// A file manager on the bus that records what it was asked to show. It answers at once, with an
// error, or only once Answer() lets it (one that starts slowly).
class FakeFileManager {
 public:
  enum class Mode { Reply, Error, Held };
  explicit FakeFileManager(const QString& address, Mode mode = Mode::Reply)
      : fAddress(address), fMode(mode), fThread([this](tavtest::EventLoopThread& t) { Serve(t); }) {}
  ~FakeFileManager() { Answer(); }
  QStringList Shown() {
    std::lock_guard<std::mutex> l(fMutex);
    return fShown;
  }
  void Answer() {
    std::lock_guard<std::mutex> l(fMutex);
    fAnswer = true;
    fAnswered.notify_all();
  }

 private:
  class Object : public QDBusVirtualObject {
   public:
    explicit Object(FakeFileManager* owner) : fOwner(owner) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
      if (m.member() != "ShowItems") return false;
      {
        std::unique_lock<std::mutex> l(fOwner->fMutex);
        fOwner->fShown += m.arguments().value(0).toStringList();
        if (fOwner->fMode == Mode::Held) fOwner->fAnswered.wait(l, [this] { return fOwner->fAnswer; });
      }
      c.send(fOwner->fMode == Mode::Error ? m.createErrorReply("org.freedesktop.DBus.Error.Failed", "cannot show")
                                          : m.createReply());
      return true;
    }
    FakeFileManager* fOwner;
  };

  void Serve(tavtest::EventLoopThread& thread) {
    {
      QDBusConnection bus = QDBusConnection::connectToBus(fAddress, "fake-file-manager");
      Object object(this);
      bus.registerVirtualObject("/org/freedesktop/FileManager1", &object);
      bus.registerService("org.freedesktop.FileManager1");
      thread.RunLoop();
      bus.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus("fake-file-manager");
  }

  QString fAddress;
  Mode fMode;
  std::mutex fMutex;
  std::condition_variable fAnswered;
  bool fAnswer = false;
  QStringList fShown;
  tavtest::EventLoopThread fThread;  // last: it starts serving once the rest is made
};
}  // namespace

TEST(Shell, DesktopEntryQuotesTheProgramPathOnlyWhereItMust) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tavrolin", "Exec=/usr/bin/tavrolin %f\n"},
      {"/opt/tav-2.0/bin_x+y,z@h:1/tavrolin", "Exec=/opt/tav-2.0/bin_x+y,z@h:1/tavrolin %f\n"},
      {"/home/caf\xC3\xA9/tavrolin", "Exec=/home/caf\xC3\xA9/tavrolin %f\n"},
      {"/opt/My Apps/tavrolin", "Exec=\"/opt/My Apps/tavrolin\" %f\n"},
      {"/opt/a'b/t", "Exec=\"/opt/a'b/t\" %f\n"},
      {"/opt/[x]/t", "Exec=\"/opt/[x]/t\" %f\n"},
      {"/opt/100%/t", "Exec=\"/opt/100%%/t\" %f\n"},
      {"/opt/$x/`y`/\"z\"", "Exec=\"/opt/\\\\$x/\\\\`y\\\\`/\\\\\"z\\\\\"\" %f\n"},
      {"/opt/a\\b", "Exec=\"/opt/a\\\\\\\\b\" %f\n"},
  };
  for (const auto& c : cases) {
    const std::string text = tav::DesktopEntryText(c.path);
    EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nIcon=tavrolin\n"), std::string::npos);
    EXPECT_NE(text.find("MimeType=image/x-adobe-dng;image/jpeg;"), std::string::npos);
  }
}

// The installed entry and the one the program writes offer the same types, and both pass the
// desktop's validator; the AppStream file passes its own.
TEST(Shell, InstalledAndWrittenEntriesAgreeAndValidate) {
  const std::string source = Slurp(std::string(TAV_SOURCE_DIR) + "/desktop/tavrolin.desktop.in");
  ASSERT_FALSE(source.empty());
  std::string mime;
  for (const std::string& t : tav::ViewerMimeTypes()) mime += t + ";";
  EXPECT_NE(source.find("\nMimeType=" + mime + "\n"), std::string::npos) << source;
  const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
  if (validate.isEmpty()) GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  const std::string dir = tavtest::MakeTempDir("shell-validate");
  std::string installed = source;
  installed.replace(installed.find("@TAV_EXEC@"), 10, "/usr/bin/tavrolin");
  std::ofstream(dir + "/tavrolin.desktop") << installed;
  std::filesystem::create_directories(dir + "/written");
  std::ofstream(dir + "/written/tavrolin.desktop") << tav::DesktopEntryText("/opt/My Apps/tavrolin");
  for (const char* entry : {"/tavrolin.desktop", "/written/tavrolin.desktop"}) {
    QProcess run;
    run.start(validate, {QString::fromStdString(dir + entry)});
    ASSERT_TRUE(run.waitForFinished(15000));
    EXPECT_EQ(run.exitCode(), 0) << entry << ": " << run.readAllStandardOutput().toStdString();
  }
  const std::string metainfo = std::string(TAV_SOURCE_DIR) + "/desktop/org.tavrolin.Tavrolin.metainfo.xml";
  EXPECT_NE(Slurp(metainfo).find("<launchable type=\"desktop-id\">tavrolin.desktop</launchable>"), std::string::npos);
  const QString appstream = QStandardPaths::findExecutable("appstreamcli");
  if (appstream.isEmpty()) GTEST_SKIP() << "appstreamcli (appstream) is not installed";
  QProcess run;
  run.start(appstream, {"validate", "--no-net", QString::fromStdString(metainfo)});
  ASSERT_TRUE(run.waitForFinished(30000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();
}

// The machine's own viewers stay out: the system folders are a fixture of their own, holding
// another viewer that claims the same types, as an installed one does.
TEST(Shell, RegistersTheDefaultViewerWithXdgMime) {
  const std::string data = tavtest::MakeTempDir("shell-data"), config = tavtest::MakeTempDir("shell-config");
  const std::string system = tavtest::MakeTempDir("shell-system"), systemConfig = tavtest::MakeTempDir("shell-sysconf");
  ScopedEnv d("XDG_DATA_HOME", data), c("XDG_CONFIG_HOME", config), desktop("XDG_CURRENT_DESKTOP", "X-Generic");
  ScopedEnv dirs("XDG_DATA_DIRS", system), configDirs("XDG_CONFIG_DIRS", systemConfig);
  std::filesystem::create_directories(system + "/applications");
  std::ofstream(system + "/applications/other-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\nMimeType=image/x-adobe-dng;image/jpeg;\n";
  std::ofstream(system + "/applications/mimeinfo.cache")
      << "[MIME Cache]\nimage/x-adobe-dng=other-viewer.desktop;\nimage/jpeg=other-viewer.desktop;\n";
  // A program that exists, as desktops skip entries whose program is missing.
  const std::string program = data + "/bin/tavrolin";
  std::filesystem::create_directories(data + "/bin");
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));

  std::string why;
  ASSERT_TRUE(tav::RegisterDefaultViewer(program, &why)) << why;
  EXPECT_EQ(Slurp(data + "/applications/tavrolin.desktop"), tav::DesktopEntryText(program));
  // The defaults xdg-mime wrote, where every desktop reads them.
  const std::string defaults = Slurp(config + "/mimeapps.list");
  const size_t section = defaults.find("[Default Applications]\n");
  ASSERT_NE(section, std::string::npos) << defaults;
  const std::string ours = defaults.substr(section, defaults.find("\n[", section + 1) - section);
  const QString gio = QStandardPaths::findExecutable("gio");
  for (const char* type : {"image/x-adobe-dng", "image/jpeg"}) {
    EXPECT_NE(ours.find(std::string("\n") + type + "=tavrolin.desktop"), std::string::npos) << type << "\n" << defaults;
    if (gio.isEmpty()) continue;
    // GLib's answer, over the other viewer that the system folder offers.
    QProcess query;
    query.start(gio, {"mime", type});
    ASSERT_TRUE(query.waitForFinished(15000));
    const std::string answer = query.readAllStandardOutput().toStdString();
    // First line: "Default application for <type>: <entry>" (the quotes around the type follow the locale).
    const std::string first = answer.substr(0, answer.find('\n'));
    EXPECT_EQ(first.rfind("Default application for ", 0), 0u) << answer;
    EXPECT_NE(first.find(type), std::string::npos) << answer;
    EXPECT_TRUE(first.ends_with(": tavrolin.desktop")) << answer;
  }
  EXPECT_FALSE(tav::RegisterDefaultViewer("tavrolin", &why));  // not absolute
  EXPECT_FALSE(tav::RegisterDefaultViewer("/opt/a\nb", &why));
  if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed: the defaults were read from mimeapps.list only";
}

// Outside any known desktop (XDG_CURRENT_DESKTOP unset), xdg-utils' own query and opener and
// GLib's opener all start the registered program on a file: one at a plain path, one at a path
// that needs quotes (named through a link), and one whose installed entry is made the default, an
// entry left by an earlier registration removed, as it would hide the installed one.
TEST(Shell, EveryOpenerStartsTheRegisteredProgram) {
  const QString xdgOpen = QStandardPaths::findExecutable("xdg-open"), gio = QStandardPaths::findExecutable("gio");
  if (xdgOpen.isEmpty() || gio.isEmpty()) GTEST_SKIP() << "xdg-utils or gio is not installed";
  enum Kind { Plain, NeedsQuotes, Installed };
  for (Kind kind : {Plain, NeedsQuotes, Installed}) {
    SCOPED_TRACE(kind);
    const std::string root = tavtest::MakeTempDir("shell-open");
    const std::string data = root + "/data", config = root + "/config", system = root + "/system";
    std::filesystem::create_directories(system + "/applications");
    std::filesystem::create_directories(config);
    // The machine's file types, without its programs.
    if (std::filesystem::is_directory("/usr/share/mime"))
      std::filesystem::create_directory_symlink("/usr/share/mime", system + "/mime");
    ScopedEnv d("XDG_DATA_HOME", data), c("XDG_CONFIG_HOME", config), dirs("XDG_DATA_DIRS", system);
    ScopedEnv configDirs("XDG_CONFIG_DIRS", root + "/sysconf");
    ScopedUnset desktop("XDG_CURRENT_DESKTOP");
    const std::string bin = root + (kind == NeedsQuotes ? "/My Apps" : "/bin");
    const std::string program = bin + "/tavrolin", marker = root + "/started";
    std::filesystem::create_directories(bin);
    std::ofstream(program) << "#!/bin/sh\necho \"$1\" > '" << marker << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    if (kind == Installed) {
      std::string entry = Slurp(std::string(TAV_SOURCE_DIR) + "/desktop/tavrolin.desktop.in");
      entry.replace(entry.find("@TAV_EXEC@"), 10, program);
      std::ofstream(system + "/applications/tavrolin.desktop") << entry;
      std::filesystem::create_directories(data + "/applications");
      std::ofstream(data + "/applications/tavrolin.desktop") << tav::DesktopEntryText("/old/build/tavrolin");
      EXPECT_EQ(tav::InstalledDesktopEntry(program), system + "/applications/tavrolin.desktop");
      EXPECT_EQ(tav::InstalledDesktopEntry("/usr/bin/true"), "");
    }
    std::string why;
    ASSERT_TRUE(tav::RegisterDefaultViewer(program, &why)) << why;
    const std::string userEntry = Slurp(data + "/applications/tavrolin.desktop");
    if (kind == Installed) {
      EXPECT_EQ(userEntry, "") << "the installed entry is hidden";
    } else {
      const std::string named = kind == Plain ? program : data + "/Tavrolin/tavrolin";
      EXPECT_NE(userEntry.find("\nExec=" + named + " %f\n"), std::string::npos) << userEntry;
      // update-desktop-database ran: the "Open With" lists see the entry.
      if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
        EXPECT_NE(Slurp(data + "/applications/mimeinfo.cache").find("image/x-adobe-dng=tavrolin.desktop"),
                  std::string::npos);
      }
    }
    const std::string photo = root + "/photo.dng";
    std::ofstream(photo) << std::string("II*\0\x08\0\0\0\0\0", 10);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xdg-open asks the desktop's default only where there is a display; none is opened here.
    env.insert("DISPLAY", ":tavrolin-none");
    for (const char* other : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION",
                              "DBUS_SESSION_BUS_ADDRESS", "BROWSER"})
      env.remove(other);
    const auto run = [&](const QString& tool, const QStringList& args) {
      QProcess p;
      p.setProcessEnvironment(env);
      p.start(tool, args);
      EXPECT_TRUE(p.waitForFinished(30000));
      return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    };
    EXPECT_EQ(run("xdg-mime", {"query", "default", "image/x-adobe-dng"}), "tavrolin.desktop\n");
    for (const auto& opener : {std::pair{xdgOpen, QStringList{QString::fromStdString(photo)}},
                               std::pair{gio, QStringList{"open", QString::fromStdString(photo)}}}) {
      std::filesystem::remove(marker);
      const std::string said = run(opener.first, opener.second);
      for (int i = 0; i < 200 && Slurp(marker).empty(); ++i) QThread::msleep(50);
      EXPECT_EQ(Slurp(marker), photo + "\n") << opener.first.toStdString() << ": " << said;
    }
  }
}

// GLib, which starts programs from desktop entries, is the judge of an entry: every program path
// that is registered starts from it, and one that no entry can name is refused, with nothing
// written.
TEST(Shell, RegisteredEntriesStartTheProgramOthersAreRefused) {
  const std::string data = tavtest::MakeTempDir("shell-glib"), config = tavtest::MakeTempDir("shell-glib-config");
  ScopedEnv d("XDG_DATA_HOME", data), c("XDG_CONFIG_HOME", config), desktop("XDG_CURRENT_DESKTOP", "X-Generic");
  const QString gio = QStandardPaths::findExecutable("gio");
  const std::string marker = data + "/started";
  for (const char* folder : {"plain", "My Apps", "$x `y` \"z\"", "a\\b", "caf\xC3\xA9"}) {
    SCOPED_TRACE(folder);
    const std::string program = data + "/" + folder + "/tavrolin";
    std::filesystem::create_directories(data + "/" + folder);
    std::ofstream(program) << "#!/bin/sh\necho \"$1\" > '" << marker << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    // xdg-mime is slow; what it is given does not depend on the path, so it runs once.
    std::string why;
    ASSERT_TRUE(tav::DesktopEntryCanName(program, &why)) << why;
    if (std::string(folder) == "plain") {
      ASSERT_TRUE(tav::RegisterDefaultViewer(program, &why)) << why;
    } else {
      std::ofstream(data + "/applications/tavrolin.desktop") << tav::DesktopEntryText(program);
    }
    if (gio.isEmpty()) continue;
    std::filesystem::remove(marker);
    QProcess launch;
    launch.start(gio, {"launch", QString::fromStdString(data + "/applications/tavrolin.desktop"), "/etc/hostname"});
    ASSERT_TRUE(launch.waitForFinished(15000));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    for (int i = 0; i < 100 && Slurp(marker).empty(); ++i) QThread::msleep(50);
    EXPECT_EQ(Slurp(marker), "/etc/hostname\n");
  }
  std::filesystem::remove(data + "/applications/tavrolin.desktop");
  for (const char* program : {"/opt/100%/tavrolin", "/opt/x%f/tavrolin", "/opt/caf\xE9/tavrolin", "/opt/\xC3/t"}) {
    std::string why;
    EXPECT_FALSE(tav::RegisterDefaultViewer(program, &why)) << program;
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(data + "/applications/tavrolin.desktop")) << program;
  }
  if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed: entries were written but not started";
}

// The result ShowInFileManager hands to done, once it came (the event loop runs meanwhile).
std::optional<tav::ShowResult> ShowAndWait(const std::string& file, const QDBusConnection& client,
                                           const std::function<bool(const QUrl&)>& openFolder) {
  std::optional<tav::ShowResult> result;
  const tav::ShowResult now = tav::ShowInFileManager(file, &client, openFolder, [&](tav::ShowResult r) { result = r; });
  if (now != tav::ShowResult::Asked) return now;
  if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000)) return std::nullopt;
  return result;
}

TEST(Shell, ShowsTheFileThroughTheFileManagerElseItsFolder) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  const std::string dir = tavtest::MakeTempDir("shell-show");
  const std::string file = dir + "/100%s photo.jpg";
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  const QString uri = QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded);
  std::vector<QUrl> folders;
  const auto openFolder = [&](const QUrl& u) {
    folders.push_back(u);
    return true;
  };
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(dir));
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "shell-test-client");
    ASSERT_TRUE(client.isConnected());
    // No file manager on the bus: the folder is opened.
    EXPECT_EQ(ShowAndWait(file, client, openFolder), tav::ShowResult::FolderOpened);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], folder);

    {
      // A file manager that answers with an error: the folder is opened too.
      FakeFileManager failing(bus.Address(), FakeFileManager::Mode::Error);
      EXPECT_EQ(ShowAndWait(file, client, openFolder), tav::ShowResult::FolderOpened);
      EXPECT_EQ(failing.Shown(), QStringList{uri});
      ASSERT_EQ(folders.size(), 2u);
      EXPECT_EQ(folders[1], folder);
    }
    {
      // One that is slow to answer: the call returns before the answer, and the answer alone
      // counts, however late; no folder is opened beside it.
      FakeFileManager slow(bus.Address(), FakeFileManager::Mode::Held);
      std::optional<tav::ShowResult> late;
      EXPECT_EQ(tav::ShowInFileManager(file, &client, openFolder, [&](tav::ShowResult r) { late = r; }),
                tav::ShowResult::Asked);
      EXPECT_FALSE(late.has_value());
      ASSERT_TRUE(QTest::qWaitFor([&] { return !slow.Shown().isEmpty(); }, 20000));
      QTest::qWait(50);
      EXPECT_FALSE(late.has_value()) << "answered before the file manager did";
      slow.Answer();
      ASSERT_TRUE(QTest::qWaitFor([&] { return late.has_value(); }, 20000));
      EXPECT_EQ(late, tav::ShowResult::Shown);
      EXPECT_EQ(folders.size(), 2u);
    }

    FakeFileManager manager(bus.Address());
    EXPECT_EQ(ShowAndWait(file, client, openFolder), tav::ShowResult::Shown);
    EXPECT_EQ(manager.Shown(), QStringList{uri});
    EXPECT_EQ(folders.size(), 2u);

    // A name that is not UTF-8 keeps its bytes in the URI.
    const std::string latin1 = dir + "/caf\xE9 1.dng";
    std::ofstream(latin1) << "x";
    EXPECT_EQ(ShowAndWait(latin1, client, openFolder), tav::ShowResult::Shown);
    ASSERT_EQ(manager.Shown().size(), 2);
    const QByteArray shown = manager.Shown()[1].toLatin1();
    EXPECT_EQ(QByteArray::fromPercentEncoding(shown).toStdString(), "file://" + latin1) << shown.toStdString();

    // A file that is gone: nothing happens.
    EXPECT_EQ(tav::ShowInFileManager(dir + "/gone.jpg", &client, openFolder), tav::ShowResult::Missing);
    EXPECT_EQ(manager.Shown().size(), 2);
    EXPECT_EQ(folders.size(), 2u);
  }
  QDBusConnection::disconnectFromBus("shell-test-client");
}

// The desktop's folder opener is xdg-open, which fails where no program takes a folder (a bare
// X session: it tries a list of browsers and says so on its error output): that failure is
// reported, a success too, and neither prints anything on the program's console.
TEST(Shell, TheDesktopsFolderOpenerSaysWhetherItOpened) {
  const std::string bin = tavtest::MakeTempDir("shell-xdg-open");
  const std::string marker = bin + "/opened";
  const std::string dir = tavtest::MakeTempDir("shell-xdg-folder") + "/My 100% photos";
  std::filesystem::create_directories(dir);
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(dir));
  const struct Case {
    const char* what;
    const char* script;  // null: no xdg-open at all
    bool opened;
  } cases[] = {
      {"a program took it", "echo \"$1\" > '%s'; exit 0", true},
      {"no program for folders", "echo \"$1\" > '%s'; echo 'xdg-open: no method available' >&2; exit 3", false},
      {"killed", "echo \"$1\" > '%s'; kill -9 $$", false},
      {"no xdg-open", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(bin + "/xdg-open");
    std::filesystem::remove(marker);
    if (c.script) {
      char body[512];
      std::snprintf(body, sizeof body, c.script, marker.c_str());
      std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n" << body << "\n";
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms(0755));
    }
    ScopedEnv path("PATH", bin);
    std::optional<bool> opened;
    // This process's error output, which the opener inherits, goes to a file meanwhile.
    const std::string errors = bin + "/stderr";
    std::fflush(stderr);
    const int saved = ::dup(2), file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, 2);
    tav::OpenFolderWithDesktop(folder, [&](bool ok) { opened = ok; });
    const bool answered = QTest::qWaitFor([&] { return opened.has_value(); }, 20000);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*opened, c.opened);
    EXPECT_EQ(Slurp(errors), "");
    if (c.script) {
      EXPECT_EQ(Slurp(marker), folder.toString(QUrl::FullyEncoded).toStdString() + "\n");
    }
  }
}
