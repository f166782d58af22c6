/*
 * Parses an HTTP/1.x response fed in pieces of any size, moving from Head to Body to Done, or to
 * Failed with a reason. Feed gathers the head up to its first empty line, TakeHead reads the
 * status and headers and picks the body's framing, and TakeBody or TakeChunked then take the rest
 * of that piece and of later ones. The body keeps at most fMaxBody bytes and is marked capped when
 * it reaches them. Closed must be called when the connection ends, because a body framed by the
 * close only finishes there.
 */
#include "platform/gui/http_response.h"

#include <algorithm>

namespace tav {
namespace {
// A chunk-size line or a chunk's closing line is a few bytes; extensions make it longer.
constexpr qint64 kMaxChunkLine = 1024;
// Fifteen hex digits reach at most 16^15 - 1, below 2^60, so ParseHex cannot overflow a qint64.
constexpr int kMaxHexDigits = 15;

// Eighteen decimal digits reach at most 10^18 - 1, below qint64's limit, so no sign or overflow
// check is needed; "200" gives 200.
bool ParseDecimal(const QByteArray& text, qint64& out) {
  if (text.isEmpty() || text.size() > 18) return false;
  qint64 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Digits of either case are taken, so "1a" and "1A" both give 26.
bool ParseHex(const QByteArray& text, qint64& out) {
  if (text.isEmpty() || text.size() > kMaxHexDigits) return false;
  qint64 v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + d;
  }
  out = v;
  return true;
}

QByteArray WithoutCr(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  return line;
}
}  // namespace

HttpResponseParser::HttpResponseParser(qint64 maxHeadBytes, qint64 maxBodyBytes)
    : fMaxHead(maxHeadBytes), fMaxBody(maxBodyBytes) {}

// The partial body is dropped, so a failed response never hands out a truncated body.
HttpResponseParser::State HttpResponseParser::Fail(const QString& why) {
  fState = State::Failed;
  fError = why;
  fBody.clear();
  return fState;
}

// The first header of that name wins when a name repeats.
QByteArray HttpResponseParser::Header(const QByteArray& name) const {
  for (const auto& h : fHeaders)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

HttpResponseParser::State HttpResponseParser::Feed(const char* data, qint64 size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end && (fState == State::Head || fState == State::Body)) {
    if (fState == State::Body) {
      if (fFraming == Framing::Chunked)
        TakeChunked(p, end);
      else
        TakeBody(p, end);
      continue;
    }
    // The head ends at its first empty line; only up to the bound is ever kept.
    const qint64 before = fHead.size();
    // The head is never allowed to grow past fMaxHead, however large the piece is.
    const qint64 take = std::min<qint64>(end - p, fMaxHead - before);
    fHead.append(p, take);
    // The search starts three bytes back so that a terminator split across two pieces is still
    // found.
    const qint64 from = std::max<qint64>(0, before - 3);
    const qint64 crlf = fHead.indexOf("\n\r\n", from);
    const qint64 lf = fHead.indexOf("\n\n", from);
    qint64 headEnd = -1;
    if (crlf >= 0) headEnd = crlf + 3;
    // The earlier of the two terminators ends the head.
    if (lf >= 0 && (headEnd < 0 || lf + 2 < headEnd)) headEnd = lf + 2;
    if (headEnd < 0) {
      if (fHead.size() >= fMaxHead) return Fail("the response headers are too long");
      p += take;
      continue;
    }
    // Only the head's bytes from this piece are consumed. If the head held 10 bytes and ends at
    // 14, p moves 4, and the rest of the piece goes on to the body.
    p += headEnd - before;
    fHead.truncate(headEnd);
    if (!TakeHead()) return fState;
  }
  return fState;
}

// Returns false only after Fail. A 1xx response leaves the state at Head, so the next head is read
// from the bytes that follow.
bool HttpResponseParser::TakeHead() {
  const QList<QByteArray> lines = fHead.split('\n');
  const QByteArray statusLine = WithoutCr(lines.value(0));
  // "HTTP/1.x NNN reason"
  if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ') {
    Fail("not an HTTP response");
    return false;
  }
  qint64 status = 0;
  // A status line longer than twelve bytes must have a space after its three digits.
  if (!ParseDecimal(statusLine.mid(9, 3), status) || (statusLine.size() > 12 && statusLine[12] != ' ')) {
    Fail("not an HTTP response");
    return false;
  }
  fHeaders.clear();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = WithoutCr(lines[i]);
    if (line.isEmpty()) continue;
    // A line that starts with a space or tab is joined to the previous header's value with one
    // space.
    if ((line[0] == ' ' || line[0] == '\t') && !fHeaders.isEmpty()) {
      fHeaders.last().second += ' ' + line.trimmed();  // a folded continuation line
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    fHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  fHead.clear();
  if (status >= 100 && status < 200) {
    // An interim response: the real one follows.
    fHeaders.clear();
    return true;
  }
  fStatus = static_cast<int>(status);
  fState = State::Body;
  // These statuses carry no body whatever their headers say.
  if (fStatus == 204 || fStatus == 304) {
    fFraming = Framing::None;
    fState = State::Done;
  } else if (Header("Transfer-Encoding").toLower().contains("chunked")) {
    fFraming = Framing::Chunked;
  } else if (const QByteArray length = Header("Content-Length"); !length.isEmpty()) {
    if (!ParseDecimal(length, fRemaining)) {
      Fail("a bad Content-Length");
      return false;
    }
    fFraming = Framing::Length;
    if (fRemaining == 0) fState = State::Done;
  } else {
    fFraming = Framing::ToClose;
  }
  // With no room for a body, the response is done at once and marked capped.
  if (fMaxBody <= 0 && fState == State::Body) {
    fCapped = true;
    fState = State::Done;
  }
  return true;
}

// Once the cap is reached, the state becomes Done and Feed stops taking the rest of the piece.
void HttpResponseParser::Append(const char* p, qint64 n) {
  const qint64 room = fMaxBody - fBody.size();
  fBody.append(p, std::min(n, room));
  if (fBody.size() >= fMaxBody) {
    fCapped = true;
    fState = State::Done;
  }
}

void HttpResponseParser::TakeBody(const char*& p, const char* end) {
  qint64 n = end - p;
  if (fFraming == Framing::Length) n = std::min(n, fRemaining);
  Append(p, n);
  p += n;
  if (fFraming == Framing::Length) {
    fRemaining -= n;
    if (fRemaining == 0 && fState == State::Body) fState = State::Done;
  }
}

// A line may arrive in several pieces: fLine gathers them and false means incomplete. The length
// bound is checked before the carriage return is removed.
bool HttpResponseParser::TakeLine(const char*& p, const char* end) {
  const char* nl = std::find(p, end, '\n');
  fLine.append(p, nl - p);
  p = nl == end ? end : nl + 1;
  if (fLine.size() > kMaxChunkLine) {
    Fail("a chunk line is too long");
    return false;
  }
  if (nl == end) return false;
  fLine = WithoutCr(fLine);
  return true;
}

void HttpResponseParser::TakeChunked(const char*& p, const char* end) {
  while (p < end && fState == State::Body) {
    if (fChunk == Chunk::Data) {
      const qint64 n = std::min<qint64>(end - p, fRemaining);
      Append(p, n);
      p += n;
      fRemaining -= n;
      // After the chunk's data, a line break must come before the next size line.
      if (fRemaining == 0) fChunk = Chunk::DataEnd;
      continue;
    }
    if (!TakeLine(p, end)) return;
    const QByteArray line = fLine;
    fLine.clear();
    switch (fChunk) {
      case Chunk::Size: {
        const qsizetype semicolon = line.indexOf(';');
        qint64 size = 0;
        if (!ParseHex((semicolon < 0 ? line : line.left(semicolon)).trimmed(), size)) {
          Fail("a bad chunk size");
          return;
        }
        fRemaining = size;
        fChunk = size == 0 ? Chunk::Trailer : Chunk::Data;
        break;
      }
      case Chunk::DataEnd:
        if (!line.isEmpty()) {
          Fail("a chunk runs past its size");
          return;
        }
        fChunk = Chunk::Size;
        break;
      case Chunk::Trailer:
        // Each trailer line counts its CRLF toward the same bound as the head.
        fTrailerBytes += line.size() + 2;
        if (fTrailerBytes > fMaxHead) {
          Fail("the response trailers are too long");
          return;
        }
        if (line.isEmpty()) fState = State::Done;
        break;
      case Chunk::Data: break;
    }
  }
}

// A response framed by the close is complete here; any other framing still in Body was cut short.
HttpResponseParser::State HttpResponseParser::Closed() {
  if (fState == State::Head) return Fail("the connection closed before a response");
  if (fState == State::Body) {
    if (fFraming == Framing::ToClose) fState = State::Done;
    else return Fail("the response was cut short");
  }
  return fState;
}

}  // namespace tav
