#pragma once
// One read of a small text over HTTPS, with the certificate checks of the platform's TLS
// configuration, a size cap, time-outs and cancellation. Usable on any thread (it runs its own
// event loop while it waits).
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace tav {

struct HttpsReadOptions {
  qint64 maxBytes = 1023;          // the body is cut here (the rest is not fetched)
  int stallTimeoutMs = 15000;      // no data moving for this long ends the read
  int totalTimeoutMs = 30000;      // the whole read, connection included
  QByteArray userAgent = "Tavrolin";
  // Plain http, and only to 127.0.0.1, ::1 or localhost: for loopback tests.
  bool allowPlainHttpLoopback = false;
  // Polled while waiting; true aborts the read (a terminated thread).
  std::function<bool()> cancelled;
};

enum class HttpsReadStatus {
  Ok,          // body holds what was read (possibly empty)
  CannotOpen,  // refused address, no connection, TLS failure, time-out before data
  HttpError,   // the server answered with a status other than success (httpStatus; body empty)
  ReadFailed,  // the transfer broke after the response had begun, or timed out meanwhile
  Cancelled,
};

struct HttpsReadResult {
  HttpsReadStatus status = HttpsReadStatus::CannotOpen;
  QByteArray body;
  int httpStatus = 0;
  QString error;
};

// Reads url with one HTTP/1.1 GET (no cache is asked or used), through the system's proxy
// configuration when it offers a tunnel; follows up to five redirects, never from https to http.
// Everything kept is bounded: the response's status line and headers (16 KiB), the body
// (maxBytes), and the time.
HttpsReadResult HttpsRead(const QUrl& url, const HttpsReadOptions& options = {});

}  // namespace tav
