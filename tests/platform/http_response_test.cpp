/*
 * Tests the incremental HTTP response parser. Each row is fed whole, one byte at a time, and in
 * 7-byte pieces, and must give the same state, status, body, cap flag and error every time. This
 * means the parser has to carry partial lines and chunk sizes across Feed calls. The rows cover
 * length, close and chunked framing, an interim 100 reply, the body cap, bounds on header and
 * chunk lines, and damaged input. A last check reads a header back by a name whose case differs.
 */
#include "platform/gui/http_response.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using State = tav::HttpResponseParser::State;

// A copy of the parser's results in standard types, so gtest can compare and print them.
struct Parsed {
  State state;
  int status;
  std::string body;
  bool capped;
  std::string error;
};

// Feeds the bytes in pieces of `piece` bytes (0: all at once), then the close when asked.
Parsed Parse(const std::string& bytes, size_t piece, bool close, qint64 maxBody = 1023, qint64 maxHead = 256) {
  // The constructor takes the head bound first and the body bound second, the reverse of this
  // function's parameters.
  tav::HttpResponseParser p(maxHead, maxBody);
  // With piece 0 the step is longer than the input, so it is fed in one call. With 10 bytes in
  // 7-byte pieces, the calls carry 7 and then 3 bytes.
  const size_t step = piece ? piece : bytes.size() + 1;
  for (size_t at = 0; at < bytes.size(); at += step)
    p.Feed(bytes.data() + at, static_cast<qint64>(std::min(step, bytes.size() - at)));
  // Bodies framed by the close, and bodies cut short, are only settled once Closed is called.
  if (close) p.Closed();
  return {p.GetState(), p.Status(), p.Body().toStdString(), p.Capped(), p.Error().toStdString()};
}
}  // namespace

TEST(HttpResponse, FramingsBoundsAndDamage) {
  // One header line of over 5000 bytes with no line end, far past the 256-byte head bound.
  const std::string endlessLine = "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(5000, 'a');
  // Every line is short, but the head totals about 527 bytes (a 17-byte status line plus 10 lines
  // of 12 bytes and 30 of 13). This shows the bound applies to the whole head, not to each line.
  const std::string manyHeaders = [] {
    std::string s = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 40; ++i) s += "X-" + std::to_string(i) + ": value\r\n";
    return s + "\r\n1.0";
  }();
  const struct {
    const char* what;
    std::string bytes;
    bool close;
    qint64 maxBody;
    State state;
    int status;
    std::string body;
    bool capped;
    // An empty string is found at position 0 of any error, so rows expecting success do not
    // constrain the error text.
    std::string error;  // part of the error
  } rows[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n2.0.1trailing", false, 1023, State::Done, 200, "2.0.1", false, ""},
      {"lf only", "HTTP/1.0 200 OK\nContent-Length: 3\n\n1.2", false, 1023, State::Done, 200, "1.2", false, ""},
      {"to the close", "HTTP/1.1 200 OK\r\n\r\nabc", true, 1023, State::Done, 200, "abc", false, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\n2.0\r\n2\r\n.1\r\n0\r\nT: v\r\n\r\n",
       false, 1023, State::Done, 200, "2.0.1", false, ""},
      {"interim, then the answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n7", false, 1023,
       State::Done, 200, "7", false, ""},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, 1023, State::Done, 204, "", false, ""},
      {"body cut at the cap", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'v'), false, 10,
       State::Done, 200, std::string(10, 'v'), true, ""},
      {"chunked body cut at the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + std::string(100, 'v'),
       false, 10, State::Done, 200, std::string(10, 'v'), true, ""},
      {"endless header line", endlessLine, false, 1023, State::Failed, 0, "", false, "too long"},
      {"too many header bytes", manyHeaders, false, 1023, State::Failed, 0, "", false, "too long"},
      {"endless chunk line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(5000, '1'), false, 1023,
       State::Failed, 200, "", false, "chunk line"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 1023, State::Failed, 200, "",
       false, "chunk size"},
      {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false, 1023,
       State::Failed, 200, "", false, "past its size"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", false, 1023, State::Failed, 200, "", false,
       "Content-Length"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n1.0", true, 1023, State::Failed, 200, "", false,
       "cut short"},
      {"closed before an answer", "HTTP/1.1 20", true, 1023, State::Failed, 0, "", false, "closed before"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, 1023, State::Failed, 0, "", false, "not an HTTP"},
  };
  for (const auto& r : rows) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(std::string(r.what) + ", pieces of " + std::to_string(piece));
      const Parsed p = Parse(r.bytes, piece, r.close, r.maxBody);
      EXPECT_EQ(p.state, r.state) << p.error;
      // A failure after the status line keeps its status, 200 here. A failure before it leaves 0.
      EXPECT_EQ(p.status, r.status);
      EXPECT_EQ(p.body, r.body);
      EXPECT_EQ(p.capped, r.capped);
      EXPECT_NE(p.error.find(r.error), std::string::npos) << p.error;
    }
  }
  // The header is stored as "location" and looked up as "Location", so header names must match
  // without regard to case.
  tav::HttpResponseParser moved(256, 1023);
  moved.Feed(QByteArray("HTTP/1.1 302 Found\r\nlocation: /v2.txt\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_EQ(moved.Header("Location"), "/v2.txt");
}
