#include "platform/gui/https_read.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <mutex>

namespace tav {
namespace {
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
}  // namespace

HttpsReadResult HttpsRead(const QUrl& url, const HttpsReadOptions& options) {
  if (!url.isValid() || url.host().isEmpty()) return Refused("invalid address");
  const QString scheme = url.scheme().toLower();
  const bool plainAllowed = options.allowPlainHttpLoopback && scheme == "http" && IsLoopbackHost(url.host());
  if (scheme != "https" && !plainAllowed) return Refused("only https addresses are read");

  static std::once_flag proxyOnce;
  std::call_once(proxyOnce, [] { QNetworkProxyFactory::setUseSystemConfiguration(true); });

  QNetworkAccessManager manager;
  manager.setAutoDeleteReplies(false);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setRawHeader("Pragma", "no-cache");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(options.stallTimeoutMs);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);

  HttpsReadResult result;
  QEventLoop loop;
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  bool capped = false, timedOut = false, cancelled = false, responseBegun = false;

  const auto take = [&] {
    const qint64 room = options.maxBytes - result.body.size();
    if (room > 0) result.body += reply->read(room);
    if (result.body.size() >= options.maxBytes && !capped) {
      capped = true;
      reply->abort();
    }
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] { responseBegun = true; });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    responseBegun = true;
    take();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  deadline.start(options.totalTimeoutMs);
  QTimer poll;
  if (options.cancelled) {
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!cancelled && options.cancelled()) {
        cancelled = true;
        reply->abort();
      }
    });
    poll.start(50);
  }
  if (!reply->isFinished()) loop.exec();
  if (!capped && !cancelled) take();

  result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (cancelled) {
    result.status = HttpsReadStatus::Cancelled;
    result.body.clear();
  } else if (result.httpStatus >= 400) {
    // An error page is never the text asked for, however long it is.
    result.status = HttpsReadStatus::HttpError;
    result.error = QString("HTTP status %1").arg(result.httpStatus);
    result.body.clear();
  } else if (capped) {
    result.status = HttpsReadStatus::Ok;
  } else if (reply->error() != QNetworkReply::NoError || timedOut) {
    result.status = responseBegun && result.httpStatus > 0 ? HttpsReadStatus::ReadFailed : HttpsReadStatus::CannotOpen;
    result.error = timedOut ? QString("time-out") : reply->errorString();
    result.body.clear();
  } else {
    result.status = HttpsReadStatus::Ok;
  }
  return result;
}

}  // namespace tav
