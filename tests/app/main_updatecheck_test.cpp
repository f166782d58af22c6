/*
 * Tests the update check: how version texts are judged, how addresses are read from settings, and
 * whole checks run against a local HTTPS server. TestCertificate makes a self-signed certificate
 * with the openssl tool and adds it to the process-wide default TLS configuration. HttpsServer
 * answers on its own event-loop thread with canned bodies. MainForm records the thread messages
 * the checker posts. CheckOnce runs one check, waits for its message and hands UM_UPDATE_DONE back
 * to the checker's Done. HeldCheck leaves the first request unanswered, so that a restart or a
 * stop can be tested while a check is still waiting.
 */
#include "app/main_updatecheck.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <atomic>
#include <mutex>

#include "app/version.h"
#include "platform/core/message_box.h"
#include "platform/core/tinifile.h"
#include "platform/gui/qt_synchronize.h"
#include "tests/common/child_process.h"
#include "tests/common/event_loop_thread.h"
#include "tests/common/testdata.h"

namespace {
// A self-signed certificate for 127.0.0.1, made once per run and trusted for this process only.
struct TestCertificate {
  QSslCertificate cert;
  QSslKey key;
  // The function-local static builds the certificate on the first call only. That first call also
  // changes the default TLS configuration, so it must come before any code that saves or replaces
  // that configuration.
  static const TestCertificate& Get() {
    static TestCertificate c = Make();
    return c;
  }

 private:
  static TestCertificate Make() {
    const std::string dir = tavtest::MakeTempDir("update-cert");
    const QString certPath = QString::fromStdString(dir + "/cert.pem"), keyPath = QString::fromStdString(dir + "/key.pem");
    tavtest::ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                   "subjectAltName=IP:127.0.0.1", "-keyout", keyPath.toStdString(), "-out",
                                   certPath.toStdString()});
    // The PEM files exist only once openssl has exited, so the reads below must wait for it.
    openssl.Wait();
    TestCertificate c;
    const auto certs = QSslCertificate::fromPath(certPath);
    // If openssl produced nothing, the certificate and key stay null and Make still returns.
    if (!certs.isEmpty()) c.cert = certs.first();
    QFile k(keyPath);
    if (k.open(QIODevice::ReadOnly)) c.key = QSslKey(&k, QSsl::Ec);
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(c.cert);
    // Every TLS socket made later in this process starts from the default configuration, so the
    // checker's requests now accept the server's certificate.
    QSslConfiguration::setDefaultConfiguration(trusted);
    return c;
  }
};

// HTTPS on 127.0.0.1, on its own thread. Each request gets the next of the given bodies, the
// first one after delayMs, with the given status line.
class HttpsServer {
 public:
  // fThread is built last and starts Serve on another thread, so every other member is ready
  // before it is used there.
  explicit HttpsServer(std::vector<QByteArray> bodies, int delayMs = 0, QByteArray status = "200 OK")
      : fBodies(std::move(bodies)), fDelay(delayMs), fStatus(std::move(status)), fCertificate(TestCertificate::Get()),
        fThread([this](tavtest::EventLoopThread& t) { Serve(t); }) {}
  QUrl Url() const { return QUrl(QString("https://127.0.0.1:%1/software/tavrolin.txt").arg(fPort)); }
  int Requests() const { return fRequests.load(); }

 private:
  void Serve(tavtest::EventLoopThread& thread) {
    QSslServer server;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(fCertificate.cert);
    tls.setPrivateKey(fCertificate.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(tls);
    // The loop drains every connection that is waiting, because several can be queued before this
    // slot runs.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // Only the request header counts: the answer goes out once a read chunk contains the
          // blank line that ends the header, and the bytes read are discarded.
          if (!s->readAll().contains("\r\n\r\n")) return;
          // fRequests is atomic because the test thread reads it through Requests() while this
          // thread counts.
          const int n = fRequests++;
          // The index is clamped to the last body: with bodies {"2.0.1","2.0.0"}, request 0 gets
          // "2.0.1" and requests 1, 2 and later all get "2.0.0".
          const QByteArray body = fBodies[std::min<size_t>(n, fBodies.size() - 1)];
          const auto answer = [s, body, status = fStatus] {
            s->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
            // The reply sends Connection: close and then disconnects, so the client sees a
            // complete, closed response; the disconnect in turn triggers the deleteLater below.
            s->disconnectFromHost();
          };
          // Only the first request is delayed. The timer's context is the socket, so if the socket
          // is deleted first, the delayed answer is dropped.
          if (n == 0 && fDelay > 0)
            QTimer::singleShot(fDelay, s, answer);
          else
            answer();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    // Port 0 lets the system choose a free port, which serverPort then reports.
    server.listen(QHostAddress::LocalHost, 0);
    fPort = server.serverPort();  // read once the constructor returns
    // The server object lives on this stack frame, so it listens only while RunLoop is running.
    thread.RunLoop();
  }

  std::vector<QByteArray> fBodies;
  int fDelay;
  QByteArray fStatus;
  // This refers to the function-local static, which lives for the whole run.
  const TestCertificate& fCertificate;  // made here, on the test's thread
  std::atomic<int> fRequests{0};
  quint16 fPort = 0;
  tavtest::EventLoopThread fThread;  // last: it starts serving once the rest is made
};

// Stands for the main form: records the thread messages that reach it.
class MainForm : public QObject {
 public:
  // Registering as the main-form target lets messages posted during a check reach this object; the
  // destructor clears that registration.
  MainForm() {
    tav::InstallSynchronizeDispatcher();
    tav::SetMainFormTarget(this);
  }
  ~MainForm() override { tav::SetMainFormTarget(nullptr); }
  bool event(QEvent* e) override {
    // Thread messages are recorded and consumed; every other event goes to the base class.
    if (const auto* m = tav::TThreadMessageEvent::From(e)) {
      messages.push_back({m->Msg(), m->WParam()});
      return true;
    }
    return QObject::event(e);
  }
  std::vector<std::pair<int, intptr_t>> messages;
};

// Binds a free port and then releases it, so connecting to the returned URL is expected to be
// refused at once.
QUrl NothingListens() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QUrl(QString("https://127.0.0.1:%1/software/tavrolin.txt").arg(port));
}

struct CheckRun {
  std::vector<tav::RecordingMessageBoxes::Entry> boxes;
  std::vector<std::pair<int, intptr_t>> messages;
  std::vector<QUrl> opened;
};

// One check through the main form's side, waiting until its message arrives.
CheckRun CheckOnce(const QUrl& versionFile, bool silent, int answer = tav::mrNo) {
  // The form is declared before the checker, so the checker is destroyed first and the form still
  // exists while the checker shuts down.
  MainForm form;
  tav::RecordingMessageBoxes boxes(answer);
  CheckRun run;
  UpdateCheckOptions o;
  o.Addresses.VersionFile = versionFile;
  // Every server here answers or refuses at once: limits and a wait a loaded machine never reaches.
  o.Read.stallTimeoutMs = 20000;
  o.Read.totalTimeoutMs = 30000;
  o.OpenPage = [&](const QUrl& u) { run.opened.push_back(u); };
  UpdateChecker checker(o);
  checker.Start(silent);
  EXPECT_TRUE(checker.Running());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.messages.empty(); }, 40000));
  // The short extra wait lets any second message arrive, so callers can assert that exactly one
  // was posted.
  QTest::qWait(50);
  for (const auto& m : form.messages)
    if (m.first == tav::UM_UPDATE_DONE) checker.Done(m.second);
  // Running is checked only in the plain case of a single done message.
  if (form.messages.size() == 1 && form.messages[0].first == tav::UM_UPDATE_DONE) {
    EXPECT_FALSE(checker.Running());
  }
  run.boxes = boxes.Entries();
  run.messages = form.messages;
  return run;
}

// The question asked when the server reports 2.0.1 while this program is 2.0.0.
const char* kNewVersionQuestion =
    "A new version (2.0.1) of Tavrolin is available.\n\nDo you want to download it now?\n\nNote that Tavrolin will "
    "close when you click yes: the download page opens in your web browser.";
}  // namespace

TEST(UpdateCheck, VersionTextsAreJudgedByteForByte) {
  EXPECT_EQ(kProgramVersion, std::string("2.0.0"));  // the about box's text
  const struct {
    QByteArray body;
    VersionVerdict verdict;
  } cases[] = {
      {"", VersionVerdict::Empty},         {QByteArray("\0" "2.0.1", 6), VersionVerdict::Empty},
      {"2.0.0", VersionVerdict::Same},     {QByteArray("2.0.0\0junk", 10), VersionVerdict::Same},
      {"2.0.0\r\n", VersionVerdict::Unusable}, {"<html>", VersionVerdict::Newer},
      {"2.0.1", VersionVerdict::Newer},    {"1.0.0", VersionVerdict::Newer},
      {"2.0.0 ", VersionVerdict::Newer},   {"2.0.10", VersionVerdict::Newer},
      {"2.0.100", VersionVerdict::Unusable}, {"<html><body>", VersionVerdict::Unusable},
  };
  // Judging stops at the first NUL, so "2.0.0\0junk" counts as Same. Among these cases, a text
  // longer than six bytes is Unusable, while a shorter text that differs, even "1.0.0" or
  // "<html>", counts as Newer.
  for (const auto& c : cases) EXPECT_EQ(JudgeVersionText(c.body, kProgramVersion), c.verdict) << c.body.toStdString();
}

TEST(UpdateCheck, AddressesAreHttpsSettings) {
  const UpdateAddresses d = DefaultUpdateAddresses();
  EXPECT_EQ(d.VersionFile.scheme(), "https");
  EXPECT_EQ(d.VersionFile.path(), "/software/tavrolin.txt");
  EXPECT_EQ(d.DownloadPage.path(), "/software/tavrolin.html");
  EXPECT_EQ(d.DownloadPage.fragment(), "download");
  // With no settings file, the addresses are the defaults.
  EXPECT_EQ(ReadUpdateAddresses(nullptr).VersionFile, d.VersionFile);

  const std::string dir = tavtest::MakeTempDir("update-ini");
  TIniFile ini(dir + "/Tavrolin.ini");
  ini.WriteString("Update", "VersionFile", "https://mirror.example/v.txt");
  // An address that is not https is rejected field by field: DownloadPage keeps its default, while
  // the https VersionFile is taken.
  ini.WriteString("Update", "DownloadPage", "http://mirror.example/get");  // not https: ignored
  const UpdateAddresses a = ReadUpdateAddresses(&ini);
  EXPECT_EQ(a.VersionFile, QUrl("https://mirror.example/v.txt"));
  EXPECT_EQ(a.DownloadPage, d.DownloadPage);
}

TEST(UpdateCheck, NoServer) {
  const QUrl url = NothingListens();
  // With nothing listening, a check started by the user shows an information box and a silent one
  // shows none; each posts exactly one done message.
  CheckRun shown = CheckOnce(url, false);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].title, "Update check");
  EXPECT_EQ(shown.boxes[0].icon, tav::MsgIcon::Information);
  EXPECT_EQ(shown.boxes[0].text,
            "Cannot check for updates...\n\nYou might be disconnected from the Internet or the update server might be "
            "down.\n\nPlease try again later.");
  ASSERT_EQ(shown.messages.size(), 1u);
  EXPECT_EQ(shown.messages[0].first, tav::UM_UPDATE_DONE);

  CheckRun silent = CheckOnce(url, true);
  EXPECT_TRUE(silent.boxes.empty());
  ASSERT_EQ(silent.messages.size(), 1u);
  EXPECT_EQ(silent.messages[0].first, tav::UM_UPDATE_DONE);
}

TEST(UpdateCheck, UntrustedCertificateCountsAsNoServer) {
  // A server whose certificate nobody trusts: the default checks refuse it.
  TestCertificate::Get();
  // The certificate is made first, so its addition to the defaults happens before they are saved
  // and cannot come back later to undo the emptied CA list.
  QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
  const auto saved = plain;
  plain.setCaCertificates({});
  QSslConfiguration::setDefaultConfiguration(plain);
  HttpsServer server({"2.0.1"});
  CheckRun r = CheckOnce(server.Url(), false);
  // Restoring the saved configuration lets later tests trust the test certificate again.
  QSslConfiguration::setDefaultConfiguration(saved);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_NE(r.boxes[0].text.find("You might be disconnected"), std::string::npos);
}

TEST(UpdateCheck, OwnVersion) {
  HttpsServer server({"2.0.0"});
  CheckRun shown = CheckOnce(server.Url(), false);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text, "No update of Tavrolin is available.\n\nYou are using the latest version.");
  // The wParam 1 identifies the first check started on a new checker.
  EXPECT_EQ(shown.messages, (std::vector<std::pair<int, intptr_t>>{{tav::UM_UPDATE_DONE, 1}}));
  CheckRun silent = CheckOnce(server.Url(), true);
  EXPECT_TRUE(silent.boxes.empty());
  // The silent check also fetched the version file; it only kept the result from being shown.
  EXPECT_EQ(server.Requests(), 2);
}

TEST(UpdateCheck, NewVersionAskedAlsoAtStartUp) {
  HttpsServer server({"2.0.1"});
  // A newer version is asked about even in silent mode.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    CheckRun no = CheckOnce(server.Url(), silent, tav::mrNo);
    ASSERT_EQ(no.boxes.size(), 1u);
    EXPECT_EQ(no.boxes[0].text, kNewVersionQuestion);
    EXPECT_EQ(no.boxes[0].buttons, tav::mbYesNo);
    EXPECT_TRUE(no.opened.empty());
    EXPECT_EQ(no.messages[0].first, tav::UM_UPDATE_DONE);

    CheckRun yes = CheckOnce(server.Url(), silent, tav::mrYes);
    ASSERT_EQ(yes.opened.size(), 1u);
    EXPECT_EQ(yes.opened[0], DefaultUpdateAddresses().DownloadPage);
    ASSERT_EQ(yes.messages.size(), 1u);
    // Answering yes opens the default download page, because only VersionFile was set in the
    // options, and posts UM_UPDATE_CLOSE in place of the done message.
    EXPECT_EQ(yes.messages[0].first, tav::UM_UPDATE_CLOSE);
  }
}

TEST(UpdateCheck, VersionWithALineEnd) {
  HttpsServer server({"2.0.0\r\n"});
  CheckRun shown = CheckOnce(server.Url(), false);
  ASSERT_EQ(shown.boxes.size(), 1u);
  EXPECT_EQ(shown.boxes[0].text,
            "Cannot check for updates...\n\nThe right information seems to be lacking on the update server.\n\nPlease "
            "try again later.");
  CheckRun silent = CheckOnce(server.Url(), true);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_EQ(silent.messages.size(), 1u);
}

TEST(UpdateCheck, AnErrorStatusMeansTheInformationIsLacking) {
  for (const char* status : {"404 Not Found", "500 Internal Server Error"}) {
    SCOPED_TRACE(status);
    // The error page would pass as a short version text; the status decides.
    HttpsServer server({"<p/>"}, 0, status);
    CheckRun shown = CheckOnce(server.Url(), false);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].text,
              "Cannot check for updates...\n\nThe right information seems to be lacking on the update server.\n\n"
              "Please try again later.");
    EXPECT_EQ(shown.messages, (std::vector<std::pair<int, intptr_t>>{{tav::UM_UPDATE_DONE, 1}}));
    CheckRun silent = CheckOnce(server.Url(), true);
    EXPECT_TRUE(silent.boxes.empty());
    EXPECT_EQ(silent.messages.size(), 1u);
  }
}

namespace {
// A check whose first request the server holds longer than any test waits.
struct HeldCheck {
  // The server is declared first, so it exists when Options() reads its URL and is destroyed last,
  // after the checker.
  HttpsServer server;
  MainForm form;
  tav::RecordingMessageBoxes boxes;
  UpdateChecker checker;
  HeldCheck(std::vector<QByteArray> bodies, int answer)
      : server(std::move(bodies), 120000), boxes(answer), checker(Options()) {
    checker.Start(false);
    // Waiting until the server has counted the request means the check is in flight before each
    // test acts on it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.Requests() == 1; }, 30000));
  }
  UpdateCheckOptions Options() const {
    UpdateCheckOptions o;
    o.Addresses.VersionFile = server.Url();
    return o;
  }
};
}  // namespace

TEST(UpdateCheck, PressedTwiceOnlyTheSecondReports) {
  HeldCheck c({"2.0.1", "2.0.0"}, tav::mrNo);
  QElapsedTimer t;
  t.start();
  // The second check's request is the server's second, so it gets "2.0.0" at once.
  c.checker.Start(false);  // stops the first: it must not wait for the network
  EXPECT_LT(t.elapsed(), 2000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c.form.messages.empty(); }, 30000));
  QTest::qWait(200);
  ASSERT_EQ(c.form.messages.size(), 1u);
  // A wParam of 2 shows that the report came from the second check; the first posted nothing.
  EXPECT_EQ(c.form.messages[0], std::make_pair(int(tav::UM_UPDATE_DONE), intptr_t(2)));
  ASSERT_EQ(c.boxes.Entries().size(), 1u);
  EXPECT_EQ(c.boxes.Entries()[0].text, "No update of Tavrolin is available.\n\nYou are using the latest version.");
  // Done returns false for a number that is not the current check's, and Running stays true.
  EXPECT_FALSE(c.checker.Done(1));  // a late message of the first check changes nothing
  EXPECT_TRUE(c.checker.Running());
  EXPECT_TRUE(c.checker.Done(2));
  EXPECT_FALSE(c.checker.Running());
}

TEST(UpdateCheck, StoppingAWaitingCheckIsQuickAndSilent) {
  HeldCheck c({"2.0.1"}, tav::mrYes);
  QElapsedTimer t;
  t.start();
  c.checker.Stop();
  EXPECT_LT(t.elapsed(), 2000);
  QTest::qWait(200);
  EXPECT_TRUE(c.form.messages.empty());
  EXPECT_TRUE(c.boxes.Entries().empty());
  // Stop also releases the check's thread, and no box or message follows.
  EXPECT_FALSE(c.checker.HasThread());
}
