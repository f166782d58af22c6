/*
 * Reads one address over HTTPS by running a GET for each hop through ReadOnce. ReadOnce opens a
 * QSslSocket, through a tunnelling system proxy when one is offered, and writes the request once
 * the connection (or TLS handshake) is up. It then feeds each read to an HttpResponseParser inside
 * a local event loop. The loop quits when the parser is done or failed, the socket ends or errs,
 * the stall or overall timer fires, or the cancel poll reports true; the parser's state and status
 * then choose the result. A 3xx with a Location hands that address back, and HttpsRead resolves it
 * and loops, every hop sharing one start timer and so one total time-out.
 */
#include "platform/gui/https_read.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "platform/gui/http_response.h"

namespace tav {
namespace {
// Status line and headers of a version file's answer are a few hundred bytes.
constexpr qint64 kMaxHeadBytes = 16384;
// Redirect counting starts at 0, so five redirects are followed and a Location on the sixth
// response is returned as an error.
constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = 65536;

bool IsLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress a(host);
  return !a.isNull() && a.isLoopback();
}

HttpsReadResult Refused(const QString& why) {
  HttpsReadResult r;
  r.error = why;
  return r;
}

// https passes on its own; plain http passes only with the loopback option and a loopback host. On
// false, why holds the reason.
bool Readable(const QUrl& url, const HttpsReadOptions& options, QString& why) {
  if (!url.isValid() || url.host().isEmpty()) {
    why = "invalid address";
    return false;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  if (options.allowPlainHttpLoopback && scheme == "http" && IsLoopbackHost(url.host())) return true;
  why = "only https addresses are read";
  return false;
}

// The system's proxy for the address, when the socket can go through it (a tunnel); else none.
QNetworkProxy ProxyFor(const QUrl& url) {
  // The system configuration is switched on once per process; call_once keeps concurrent reads on
  // several threads from racing on it.
  static std::once_flag proxyOnce;
  std::call_once(proxyOnce, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });
  for (const QNetworkProxy& p : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
    // The entries after a no-proxy or default entry are not used; a proxy that cannot tunnel is
    // skipped.
    if (p.type() == QNetworkProxy::NoProxy || p.type() == QNetworkProxy::DefaultProxy) break;
    if (p.capabilities() & QNetworkProxy::TunnelingCapability) return p;
  }
  return QNetworkProxy(QNetworkProxy::NoProxy);
}

QByteArray RequestText(const QUrl& url, const HttpsReadOptions& options) {
  QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
  if (path.isEmpty()) path = "/";
  if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toLatin1();
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = "[" + host + "]";
  const int defaultPort = url.scheme().toLower() == "https" ? 443 : 80;
  if (url.port(defaultPort) != defaultPort) host += ":" + QByteArray::number(url.port());
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + options.userAgent +
         "\r\nAccept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
}

// One request and its response; a redirect is handed back to the caller with its status.
HttpsReadResult ReadOnce(const QUrl& url, const HttpsReadOptions& options, const QElapsedTimer& started,
                         QByteArray& location) {
  HttpsReadResult result;
  const bool tls = url.scheme().toLower() == "https";
  QSslSocket socket;
  socket.setProxy(ProxyFor(url));
  // Qt keeps no more than this unread; the parser keeps only what its bounds allow.
  socket.setReadBufferSize(kReadBufferBytes);
  HttpResponseParser parser(kMaxHeadBytes, options.maxBytes);
  QEventLoop loop;
  // begun records whether any byte arrived, which separates ReadFailed from CannotOpen; ended
  // stops further feeding once the loop is told to quit.
  bool begun = false, timedOut = false, cancelled = false, ended = false;
  QString socketError;

  const auto finish = [&] {
    ended = true;
    loop.quit();
  };
  // Drains everything buffered, but stops once ended so nothing is fed after Done or Failed.
  const auto take = [&] {
    while (!ended && socket.bytesAvailable() > 0) {
      const QByteArray bytes = socket.read(kReadBufferBytes);
      if (bytes.isEmpty()) break;
      begun = true;
      parser.Feed(bytes);
      if (parser.GetState() == HttpResponseParser::State::Done || parser.GetState() == HttpResponseParser::State::Failed)
        finish();
    }
  };
  QTimer stall;
  stall.setSingleShot(true);
  // Restarted on every write and read, so the stall timer measures silence, not the length of the
  // read.
  const auto moved = [&] { stall.start(options.stallTimeoutMs); };
  const auto send = [&] {
    socket.write(RequestText(url, options));
    moved();
  };
  // For https the request is written only after the handshake, so no bytes leave before the peer
  // has been verified.
  if (tls)
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, send);
  else
    QObject::connect(&socket, &QSslSocket::connected, &loop, send);
  QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
    moved();
    take();
  });
  QObject::connect(&socket, &QSslSocket::bytesWritten, &loop, moved);
  // Buffered bytes are taken first, then Closed lets a body that runs to the close count as
  // complete.
  QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
    take();
    if (!ended) {
      parser.Closed();
      finish();
    }
  });
  QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
    // The disconnected handler finishes this case.
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // the end of a response read to the close
    socketError = socket.errorString();
    take();
    finish();
  });
  QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    finish();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    finish();
  });
  // Whatever is left of the total time, at least 1 ms: with 30000 ms total and 29990 already spent
  // on redirects, this hop gets 10 ms.
  deadline.start(static_cast<int>(std::max<qint64>(1, options.totalTimeoutMs - started.elapsed())));
  QTimer poll;
  if (options.cancelled) {
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!cancelled && options.cancelled()) {
        cancelled = true;
        finish();
      }
    });
    poll.start(50);
  }
  stall.start(options.stallTimeoutMs);
  const quint16 port = static_cast<quint16>(url.port(tls ? 443 : 80));
  if (tls) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(url.host(), port);
  } else {
    socket.connectToHost(url.host(), port);
  }
  // A signal raised during the connect call may already have finished; quitting before exec would
  // not stop a later exec.
  if (!ended) loop.exec();
  socket.abort();

  const HttpResponseParser::State state = parser.GetState();
  result.httpStatus = parser.Status();
  // Cancellation wins; a status of 400 or more wins over a finished or cut body; a redirect counts
  // only when the response was read to Done.
  if (cancelled) {
    result.status = HttpsReadStatus::Cancelled;
  } else if (result.httpStatus >= 400) {
    // An error page is never the text asked for, however long it is.
    result.status = HttpsReadStatus::HttpError;
    result.error = QString("HTTP status %1").arg(result.httpStatus);
  } else if (state == HttpResponseParser::State::Done && result.httpStatus >= 300 && result.httpStatus < 400 &&
             !parser.Header("Location").isEmpty()) {
    location = parser.Header("Location");
    // ReadFailed stays as the result only if HttpsRead refuses to follow the location.
    result.status = HttpsReadStatus::ReadFailed;
  } else if (state == HttpResponseParser::State::Done) {
    result.status = HttpsReadStatus::Ok;
    result.body = parser.Body();
  } else {
    // The reason is chosen in order: time-out, then the parser's refusal, then the socket's error.
    result.status = begun ? HttpsReadStatus::ReadFailed : HttpsReadStatus::CannotOpen;
    result.error = timedOut ? QString("time-out")
                   : state == HttpResponseParser::State::Failed ? parser.Error()
                   : socketError.isEmpty() ? QString("the connection ended")
                                           : socketError;
  }
  return result;
}
}  // namespace

HttpsReadResult HttpsRead(const QUrl& url, const HttpsReadOptions& options) {
  QString why;
  if (!Readable(url, options, why)) return Refused(why);
  QElapsedTimer started;
  started.start();
  QUrl current = url;
  for (int redirects = 0;; ++redirects) {
    QByteArray location;
    HttpsReadResult result = ReadOnce(current, options, started, location);
    if (location.isEmpty()) return result;
    // Followed like the platform's default: never to a less safe scheme, a few times at most.
    const QUrl next = current.resolved(QUrl::fromEncoded(location));
    const bool lessSafe = current.scheme().toLower() == "https" && next.scheme().toLower() != "https";
    if (redirects >= kMaxRedirects || lessSafe || !Readable(next, options, why)) {
      result.error = lessSafe                       ? QString("a redirect to a less safe address")
                     : redirects >= kMaxRedirects ? QString("too many redirects")
                                                  : why;
      return result;
    }
    current = next;
  }
}

}  // namespace tav
