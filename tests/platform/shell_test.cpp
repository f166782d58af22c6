#include "platform/gui/shell.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/common/child_process.h"
#include "tests/common/event_loop_thread.h"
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

std::string Slurp(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A private message bus for one test.
class PrivateBus {
 public:
  PrivateBus() : fDaemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    fAddress = QString::fromStdString(fDaemon.ReadLine(5000)).trimmed();
  }
  const QString& Address() const { return fAddress; }

 private:
  tavtest::ChildProcess fDaemon;
  QString fAddress;
};

// A file manager on the bus that records what it was asked to show.
class FakeFileManager {
 public:
  explicit FakeFileManager(const QString& address)
      : fAddress(address), fThread([this](tavtest::EventLoopThread& t) { Serve(t); }) {}
  QStringList Shown() {
    std::lock_guard<std::mutex> l(fMutex);
    return fShown;
  }

 private:
  class Object : public QDBusVirtualObject {
   public:
    explicit Object(FakeFileManager* owner) : fOwner(owner) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
      if (m.member() != "ShowItems") return false;
      {
        std::lock_guard<std::mutex> l(fOwner->fMutex);
        fOwner->fShown += m.arguments().value(0).toStringList();
      }
      c.send(m.createReply());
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
  std::mutex fMutex;
  QStringList fShown;
  tavtest::EventLoopThread fThread;  // last: it starts serving once the rest is made
};
}  // namespace

TEST(Shell, DesktopEntryQuotesTheProgramPath) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tavrolin", "Exec=\"/usr/bin/tavrolin\" %f\n"},
      {"/opt/My Apps/tavrolin", "Exec=\"/opt/My Apps/tavrolin\" %f\n"},
      {"/opt/100%/t", "Exec=\"/opt/100%%/t\" %f\n"},
      {"/opt/$x/`y`/\"z\"", "Exec=\"/opt/\\\\$x/\\\\`y\\\\`/\\\\\"z\\\\\"\" %f\n"},
      {"/opt/a\\b", "Exec=\"/opt/a\\\\\\\\b\" %f\n"},
  };
  for (const auto& c : cases) {
    const std::string text = tav::DesktopEntryText(c.path);
    EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("MimeType=image/x-adobe-dng;image/jpeg;"), std::string::npos);
  }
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
    // GLib's answer (xdg-mime's own query cannot read a quoted Exec line and answers with any
    // other viewer it finds).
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

TEST(Shell, ShowsTheFileThroughTheFileManagerElseItsFolder) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
  const std::string dir = tavtest::MakeTempDir("shell-show");
  const std::string file = dir + "/100%s photo.jpg";
  QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
  std::vector<QUrl> folders;
  const auto openFolder = [&](const QUrl& u) {
    folders.push_back(u);
    return true;
  };
  {
    QDBusConnection client = QDBusConnection::connectToBus(bus.Address(), "shell-test-client");
    ASSERT_TRUE(client.isConnected());
    // No file manager on the bus: the folder is opened.
    EXPECT_EQ(tav::ShowInFileManager(file, &client, openFolder), tav::ShowResult::FolderOpened);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], QUrl::fromLocalFile(QString::fromStdString(dir)));

    FakeFileManager manager(bus.Address());
    EXPECT_EQ(tav::ShowInFileManager(file, &client, openFolder), tav::ShowResult::Shown);
    EXPECT_EQ(manager.Shown(), QStringList{QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded)});
    EXPECT_EQ(folders.size(), 1u);

    // A name that is not UTF-8 keeps its bytes in the URI.
    const std::string latin1 = dir + "/caf\xE9 1.dng";
    std::ofstream(latin1) << "x";
    EXPECT_EQ(tav::ShowInFileManager(latin1, &client, openFolder), tav::ShowResult::Shown);
    ASSERT_EQ(manager.Shown().size(), 2);
    const QByteArray uri = manager.Shown()[1].toLatin1();
    EXPECT_EQ(QByteArray::fromPercentEncoding(uri).toStdString(), "file://" + latin1) << uri.toStdString();

    // A file that is gone: nothing happens.
    EXPECT_EQ(tav::ShowInFileManager(dir + "/gone.jpg", &client, openFolder), tav::ShowResult::Missing);
    EXPECT_EQ(manager.Shown().size(), 2);
    EXPECT_EQ(folders.size(), 1u);
  }
  QDBusConnection::disconnectFromBus("shell-test-client");
}
