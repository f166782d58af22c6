#pragma once
// The reading of one HTTP/1.1 response as its bytes arrive, with bounds on everything it keeps:
// the status line and headers together, each chunk-size line, and the body (cut at its cap).
// A server that sends an endless header line or chunk line is refused once the bound is passed,
// never buffered.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tav {

class HttpResponseParser {
 public:
  enum class State { Head, Body, Done, Failed };

  HttpResponseParser(qint64 maxHeadBytes, qint64 maxBodyBytes);

  // Takes the next received bytes; returns the state after them. Bytes after Done are ignored.
  State Feed(const char* data, qint64 size);
  State Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }
  // The connection has ended: a body that runs to the close is complete, anything else cut short.
  State Closed();

  State GetState() const { return fState; }
  int Status() const { return fStatus; }  // 0 until the head has been read
  // The value of the first header of that name (case-insensitive), empty when there is none.
  QByteArray Header(const QByteArray& name) const;
  const QByteArray& Body() const { return fBody; }
  // The body reached the cap; the rest was not read.
  bool Capped() const { return fCapped; }
  // Why the response was refused (Failed).
  const QString& Error() const { return fError; }

 private:
  enum class Framing { Length, Chunked, ToClose, None };
  enum class Chunk { Size, Data, DataEnd, Trailer };

  State Fail(const QString& why);
  bool TakeHead();
  void TakeBody(const char*& p, const char* end);
  void TakeChunked(const char*& p, const char* end);
  // Appends what fits under the cap; Done when the cap is reached.
  void Append(const char* p, qint64 n);
  // Gathers one line of a chunked body into fLine; true when it is complete (without its CRLF).
  bool TakeLine(const char*& p, const char* end);

  qint64 fMaxHead;
  qint64 fMaxBody;
  State fState = State::Head;
  QByteArray fHead;
  int fStatus = 0;
  QList<QPair<QByteArray, QByteArray>> fHeaders;
  Framing fFraming = Framing::ToClose;
  qint64 fRemaining = 0;  // Length: body bytes still due; Chunked: bytes of the current chunk
  Chunk fChunk = Chunk::Size;
  QByteArray fLine;
  qint64 fTrailerBytes = 0;
  QByteArray fBody;
  bool fCapped = false;
  QString fError;
};

}  // namespace tav
