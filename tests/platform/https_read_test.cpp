#include "platform/gui/https_read.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// A one-connection-at-a-time HTTP server on 127.0.0.1 answering every request with a canned
// reply (or, with an empty reply, holding the connection silent until it stops).
class LoopbackServer {
 public:
  // endless: after the reply, fill bytes follow for as long as the client reads them.
  explicit LoopbackServer(std::string reply, bool endless = false) : fReply(std::move(reply)), fEndless(endless) {
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fListen, 4);
    socklen_t len = sizeof a;
    ::getsockname(fListen, reinterpret_cast<sockaddr*>(&a), &len);
    fPort = ntohs(a.sin_port);
    fThread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    fStop = true;
    ::shutdown(fListen, SHUT_RDWR);
    ::close(fListen);
    fThread.join();
  }
  QUrl Url(const char* scheme = "http") const {
    return QUrl(QString("%1://127.0.0.1:%2/software/tavrolin.txt").arg(scheme).arg(fPort));
  }
  size_t FillSent() const {
    std::lock_guard<std::mutex> l(fMutex);
    return fSent;
  }
  std::string Request() const {
    std::lock_guard<std::mutex> l(fMutex);
    return fRequest;
  }

 private:
  void Serve() {
    while (!fStop) {
      const int c = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      char buf[4096];
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n > 0) {
        std::lock_guard<std::mutex> l(fMutex);
        fRequest.assign(buf, static_cast<size_t>(n));
      }
      if (!fReply.empty()) {
        ::send(c, fReply.data(), fReply.size(), MSG_NOSIGNAL);
        const std::string fill(65536, 'a');
        while (fEndless && !fStop && ::send(c, fill.data(), fill.size(), MSG_NOSIGNAL) > 0) {
          std::lock_guard<std::mutex> l(fMutex);
          fSent += fill.size();
        }
      } else {
        while (!fStop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(c);
    }
  }
  std::string fReply;
  bool fEndless = false;
  size_t fSent = 0;
  int fListen = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  mutable std::mutex fMutex;
  std::string fRequest;
  std::thread fThread;
};

std::string Http(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

tav::HttpsReadOptions Loopback() {
  tav::HttpsReadOptions o;
  o.allowPlainHttpLoopback = true;
  // Limits a loaded machine never reaches; the silent server's test sets short ones.
  o.stallTimeoutMs = 20000;
  o.totalTimeoutMs = 30000;
  return o;
}
}  // namespace

TEST(HttpsRead, ReadsTheBodyWithoutCaches) {
  LoopbackServer server(Http("200 OK", "2.0.1"));
  const auto r = tav::HttpsRead(server.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::Ok) << r.error.toStdString();
  EXPECT_EQ(r.body, "2.0.1");
  EXPECT_EQ(r.httpStatus, 200);
  const std::string req = server.Request();
  EXPECT_NE(req.find("GET /software/tavrolin.txt"), std::string::npos);
  EXPECT_NE(req.find("User-Agent: Tavrolin"), std::string::npos);
  EXPECT_NE(req.find("Cache-Control: no-cache"), std::string::npos);
}

TEST(HttpsRead, BodiesAreCutAtTheCap) {
  LoopbackServer server(Http("200 OK", std::string(5000, 'v')));
  const auto r = tav::HttpsRead(server.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::Ok);
  EXPECT_EQ(r.body.size(), 1023);
  LoopbackServer empty(Http("200 OK", ""));
  const auto e = tav::HttpsRead(empty.Url(), Loopback());
  EXPECT_EQ(e.status, tav::HttpsReadStatus::Ok);
  EXPECT_TRUE(e.body.isEmpty());
}

TEST(HttpsRead, FailuresAreReportedNotRead) {
  LoopbackServer missing(Http("404 Not Found", "<html>no such file</html>"));
  auto r = tav::HttpsRead(missing.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::HttpError);
  EXPECT_EQ(r.httpStatus, 404);
  EXPECT_TRUE(r.body.isEmpty());
  // An error page longer than the cap is an error all the same.
  LoopbackServer failing(Http("503 Service Unavailable", std::string(5000, 'e')));
  r = tav::HttpsRead(failing.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::HttpError);
  EXPECT_TRUE(r.body.isEmpty());

  // A plain server spoken to over TLS: the handshake fails, nothing is read.
  LoopbackServer plain(Http("200 OK", "1.0.0"));
  r = tav::HttpsRead(plain.Url("https"), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::CannotOpen);
  EXPECT_TRUE(r.body.isEmpty());

  // Plain http is refused outside loopback, and without the test option even there.
  EXPECT_EQ(tav::HttpsRead(QUrl("http://192.0.2.1/x"), Loopback()).status, tav::HttpsReadStatus::CannotOpen);
  EXPECT_EQ(tav::HttpsRead(plain.Url()).status, tav::HttpsReadStatus::CannotOpen);
  EXPECT_EQ(tav::HttpsRead(QUrl("ftp://127.0.0.1/x"), Loopback()).status, tav::HttpsReadStatus::CannotOpen);
  EXPECT_EQ(tav::HttpsRead(QUrl("not a url"), Loopback()).status, tav::HttpsReadStatus::CannotOpen);

  // Nothing listens: refused connection.
  LoopbackServer* gone = new LoopbackServer(Http("200 OK", "x"));
  const QUrl closed = gone->Url();
  delete gone;
  EXPECT_EQ(tav::HttpsRead(closed, Loopback()).status, tav::HttpsReadStatus::CannotOpen);
}

TEST(HttpsRead, SilentServerTimesOutAndCancelStops) {
  LoopbackServer silent("");
  auto o = Loopback();
  o.stallTimeoutMs = 300;
  o.totalTimeoutMs = 600;
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(tav::HttpsRead(silent.Url(), o).status, tav::HttpsReadStatus::CannotOpen);
  EXPECT_LT(t.elapsed(), 5000);

  o = Loopback();
  std::atomic<int> polls{0};
  o.cancelled = [&] { return ++polls > 2; };
  t.restart();
  EXPECT_EQ(tav::HttpsRead(silent.Url(), o).status, tav::HttpsReadStatus::Cancelled);
  EXPECT_LT(t.elapsed(), 5000);
}

TEST(HttpsRead, WorksOnAThreadOfItsOwn) {
  LoopbackServer server(Http("200 OK", "1.0.0"));
  tav::HttpsReadResult r;
  std::thread worker([&] { r = tav::HttpsRead(server.Url(), Loopback()); });
  worker.join();
  EXPECT_EQ(r.status, tav::HttpsReadStatus::Ok) << r.error.toStdString();
  EXPECT_EQ(r.body, "1.0.0");
}

// A server whose header never ends: the read stops once the headers pass their bound, long
// before the time-out, having kept only that much.
TEST(HttpsRead, EndlessResponseHeaderIsRefusedAtItsBound) {
  for (const char* start : {"HTTP/1.1 200 OK\r\nX-Fill: ", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
    SCOPED_TRACE(start);
    LoopbackServer server(start, true);
    auto o = Loopback();
    o.stallTimeoutMs = 20000;
    o.totalTimeoutMs = 20000;
    QElapsedTimer t;
    t.start();
    const auto r = tav::HttpsRead(server.Url(), o);
    EXPECT_EQ(r.status, tav::HttpsReadStatus::ReadFailed) << r.error.toStdString();
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.error.contains("too long")) << r.error.toStdString();
    EXPECT_LT(t.elapsed(), 5000);
    // The client stopped reading: what the server got out is what fits the socket buffers.
    EXPECT_LT(server.FillSent(), size_t{64} << 20);
  }
}

TEST(HttpsRead, ChunkedBodiesAndRedirectsWithinLimits) {
  LoopbackServer chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\n2.0\r\n"
                         "2\r\n.1\r\n0\r\n\r\n");
  auto r = tav::HttpsRead(chunked.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::Ok) << r.error.toStdString();
  EXPECT_EQ(r.body, "2.0.1");
  // A redirect to the chunked server is followed; one from https to http never is.
  LoopbackServer moved("HTTP/1.1 302 Found\r\nLocation: " + chunked.Url().toString().toStdString() +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  r = tav::HttpsRead(moved.Url(), Loopback());
  EXPECT_EQ(r.status, tav::HttpsReadStatus::Ok) << r.error.toStdString();
  EXPECT_EQ(r.body, "2.0.1");
  // A server that redirects to itself ends after a few rounds.
  LoopbackServer loop("HTTP/1.1 301 Moved\r\nLocation: /again\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  r = tav::HttpsRead(loop.Url(), Loopback());
  EXPECT_NE(r.status, tav::HttpsReadStatus::Ok);
  EXPECT_EQ(r.httpStatus, 301);
}
