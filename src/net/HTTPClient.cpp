/*
 * Implements an HTTP/1.x client over one TCP connection, plus file-download helpers built on it. A
 * request goes Request, then requestOnce (URL parsing, redirects), then connectTo (reuse or reopen
 * the kept connection), then sendRequest and sendOnce (header and body), then readHeaders. The
 * caller then calls ReadHttpBody, which reads by length or in chunks and inflates gzip or deflate
 * bodies. headers_, status_, contentLength_, received_ and bodyPending_ carry one response from
 * the header read to the body read. If a body is left unread, the next request closes the
 * connection first.
 */
#include "net/HTTPClient.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/LUClasses.h"
#include "foundation/WideFileUtils.h"
#include "net/CookieMgr.h"
#include "net/GlobalUtils.h"
#include "platform/kernel/Clock.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Multipart boundary: named in the Content-Type header and written, prefixed by "--", before and
// after every part.
const char kBoundary[] = "---------------------------7d7da1b60556";

AnsiString narrow(const WideString& s) { return WideToUTF8(s); }
WideString widen(const AnsiString& s) { return UTF8ToWide(s); }

// ASCII-only case-insensitive prefix test. Both sides are upper-cased, so the prefix may be
// written in any case.
bool startsWithText(const WideString& Line, const char16_t* Prefix) {
  size_t n = std::char_traits<char16_t>::length(Prefix);
  if (Line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t a = Line[i], b = Prefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Equal length plus a matching prefix makes this a whole-string case-insensitive comparison.
bool sameText(const WideString& a, const char16_t* b) {
  return a.size() == std::char_traits<char16_t>::length(b) && startsWithText(a, b);
}

WideString trimmed(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// The default, used for hkStatus, is "HTTP/", which matches the status line such as "HTTP/1.1 200
// OK".
const char16_t* headerName(int Kind) {
  switch (Kind) {
    case hkConnection:
      return u"Connection";
    case hkContentLength:
      return u"Content-Length";
    case hkContentRange:
      return u"Content-Range";
    case hkTransferEncoding:
      return u"Transfer-Encoding";
    case hkDate:
      return u"Date";
    case hkContentEncoding:
      return u"Content-Encoding";
    case hkKeepAlive:
      return u"Keep-Alive";
    case hkLastModified:
      return u"Last-Modified";
    default:
      return u"HTTP/";
  }
}

// Function-local static: empty until SetHttpDebugOutput installs a sink, and debugOutput does
// nothing while it is empty.
std::function<void(const AnsiString&)>& debugSink() {
  static std::function<void(const AnsiString&)> sink;
  return sink;
}

void debugOutput(const AnsiString& Text) {
  if (debugSink()) debugSink()(Text);
}

bool isHttpUrl(const WideString& URL) {
  return startsWithText(URL, u"http://") || startsWithText(URL, u"https://");
}

// Streams inflate output into Dest, bounded by MaxSize. WindowBits picks the wrapper:
// 31 gzip (header, CRC and length checked), 15 zlib, -15 raw deflate.
bool inflateStream(TStream* Source, TStream* Dest, int WindowBits, std::int64_t MaxSize) {
  // Input is read only once the previous block is used up. Each inflate call fills at most one 32
  // KiB output block, and success means reaching Z_STREAM_END.
  z_stream z{};
  if (inflateInit2(&z, WindowBits) != Z_OK) return false;
  std::vector<unsigned char> in(32768), out(32768);
  std::int64_t written = 0;
  int rc = Z_OK;
  bool ok = false;
  for (;;) {
    if (z.avail_in == 0) {
      std::int32_t n = Source->Read(in.data(), static_cast<std::int32_t>(in.size()));
      if (n <= 0) break;  // input ended before the stream's end: truncated
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    std::int64_t got = static_cast<std::int64_t>(out.size() - z.avail_out);
    // The limit is checked before writing, so Dest never holds more than MaxSize bytes, and an
    // over-long stream returns false.
    if (written + got > MaxSize) break;
    if (got > 0) Dest->WriteBuffer(out.data(), got);
    written += got;
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
  }
  if (!ok) debugOutput("ZLibDecompress Error");
  // inflateEnd runs on every path so zlib's state is freed even after a failure.
  if (inflateEnd(&z) != Z_OK) {
    debugOutput("ZLibDecompress Error");
    ok = false;
  }
  return ok;
}

}  // namespace

void SetHttpDebugOutput(std::function<void(const AnsiString&)> Sink) { debugSink() = std::move(Sink); }
void HttpDebugOutput(const AnsiString& Text) { debugOutput(Text); }

bool GzipDecode(TStream* Source, TStream* Dest, std::int64_t MaxSize) {
  return inflateStream(Source, Dest, 16 + MAX_WBITS, MaxSize);
}

bool DeflateDecode(TStream* Source, TStream* Dest, std::int64_t MaxSize) {
  // Reads two bytes to decide on the wrapper, then restores the position so inflate sees the whole
  // stream. For 0x78 0x9C the low nibble is 8 (Z_DEFLATED) and 0x789C = 30876 = 31 × 996, so the
  // data is treated as zlib-wrapped.
  std::int64_t start = Source->Position();
  unsigned char head[2] = {0, 0};
  std::int32_t n = Source->Read(head, 2);
  Source->SetPosition(start);
  // A zlib header has a multiple of 31 as its first two bytes; otherwise the server sent
  // raw deflate data, which many do under this name.
  bool wrapped = n == 2 && (head[0] & 0x0F) == Z_DEFLATED && (head[0] * 256 + head[1]) % 31 == 0;
  return inflateStream(Source, Dest, wrapped ? MAX_WBITS : -MAX_WBITS, MaxSize);
}

// ---- THTTPClient ----

THTTPClient::THTTPClient() : connection_(std::make_unique<TLUTCPClient>()) {
  // Port 80 is the default until a URL names another.
  connection_->SetPort(u"80");
  connection_->OnError = [](TObject*, int) {};
  // Bodies can be large: a fixed small receive buffer would make the kernel acknowledge
  // every few kilobytes; the system's own sizing lets the window grow.
  connection_->Socket().ReceiveBufSize = 0;
}

// aborted_ is set before disconnecting, so cancelRequested() sees the abort.
THTTPClient::~THTTPClient() {
  aborted_ = true;
  connection_->ClaimOwnership();
  connection_->Disconnect();
}

// Unlike Disconnect, this goes through the connection's Abort. Both mark the client closed.
void THTTPClient::Abort() {
  aborted_ = true;
  state_ = kHttpStateClosed;
  connection_->Abort();
}

void THTTPClient::Disconnect() {
  aborted_ = true;
  state_ = kHttpStateClosed;
  connection_->Disconnect();
}

// Closes the connection but keeps the time-out state, so callers can tell a silent
// server from one that hung up.
void THTTPClient::closeAfterTimeout() {
  aborted_ = true;
  connection_->Disconnect();
}

void THTTPClient::touch() { lastActivityTick_ = GetTickCount64(); }

// Remaining keep-alive seconds as the server announced them, minus idle time rounded. Timeout 5
// and 3.6 s idle give 5 - 4 = 1; a closed connection gives 0.
int THTTPClient::KeepAliveLeft() const {
  if (!connection_->Connected()) return 0;
  double idle = static_cast<double>(GetTickCount64() - lastActivityTick_) / 1000.0;
  long left = lastKeepAliveTimeout_ - std::lround(idle);
  return left > 0 ? static_cast<int>(left) : 0;
}

// Resets all per-response state. reused_ is true only when a connection survives the scheme,
// keep-alive and pending-body checks.
bool THTTPClient::connectTo(const WideString& Host, const WideString& Port, bool Tls) {
  state_ = kHttpStateBusy;
  connection_->SetHost(Host);
  connection_->SetPort(Port);
  // The scheme decides TLS for every request; a kept connection of the other kind is
  // closed first so TLS never starts on top of a plain exchange (or the reverse).
  if (connection_->GetUseTLS() != Tls) {
    connection_->Disconnect();
    connection_->SetUseTLS(Tls);
  }
  // A kept connection whose announced time has run out, or whose previous body was never read, is
  // not trusted for a new request.
  if (connection_->Connected() && (KeepAliveLeft() <= 0 || bodyPending_)) connection_->Disconnect();
  bodyPending_ = false;
  reused_ = connection_->Connected();
  headers_.clear();
  contentLength_ = 0;
  hasContentLength_ = false;
  status_ = 0;
  aborted_ = false;
  bool ok = !cancelRequested() && connection_->Connect();
  // A cancel that came before the reset above, or while connecting, found no socket to
  // shut down: it ends the request here.
  if (cancelRequested()) {
    Abort();
    return false;
  }
  // A fresh connection starts its idle clock here; a reused one keeps the time of its last
  // activity.
  if (ok && !reused_) touch();
  return ok;
}

bool THTTPClient::Request(const WideString& URL, const std::vector<TMultiPartFormData>& Parts,
                          TDateTime IfModifiedSince, bool UseRange, std::int64_t Start, std::int64_t Count,
                          bool Head) {
  return requestOnce(URL, Parts, IfModifiedSince, UseRange, Start, Count, Head, 0, 0);
}

// Redirects counts 302 hops up to kMaxHttpRedirects, and Repeats allows one retry of an
// unconditional 304. A URL without a scheme is taken as a path on the previous host, port and
// scheme.
bool THTTPClient::requestOnce(const WideString& URL, const std::vector<TMultiPartFormData>& Parts,
                              TDateTime IfModifiedSince, bool UseRange, std::int64_t Start,
                              std::int64_t Count, bool Head, int Redirects, int Repeats) {
  if (URL.empty()) return false;
  WideString path;
  if (isHttpUrl(URL)) {
    WideString hostPort, last, host, port;
    if (!ParseURL(URL, hostPort, path, last, host, port)) return false;
    bool https = startsWithText(URL, u"https://");
    // With AutoReferer, the Referer is filled once, from the first URL, and kept for later
    // requests.
    if (AutoReferer && Referer.empty()) Referer = ExtractURLBase(URL);
    // ParseURL adds a port only for https, so plain http gets 80 here.
    if (port.empty()) port = u"80";
    hostHeader_ = hostPort;
    if (hostHeader_.empty()) hostHeader_ = port == u"80" ? host : host + u":" + port;
    documentName_ = last;
    currentHttps_ = https;
    if (!connectTo(host, port, https)) return false;
  } else {
    if (URL.find(u"://") != WideString::npos) return false;  // another scheme: nothing to ask here
    path = URL[0] == u'/' ? URL : u"/" + URL;
    // A relative URL needs an earlier absolute request to have set the host.
    if (hostHeader_.empty() || connection_->GetHost().empty()) return false;
    if (!connectTo(connection_->GetHost(), connection_->GetPort(), currentHttps_)) return false;
  }
  AnsiString encodedPath = narrow(EncodeURLSpaces(path));
  // The path goes into the request line: a CR or LF in it would start a header of its own.
  if (!IsSafeProtocolText(encodedPath, kMaxHttpHeaderLineLength)) return false;
  head_ = Head;
  AnsiString method = Head ? "HEAD" : (Parts.empty() ? "GET" : "POST");
  if (!sendRequest(method, encodedPath, Parts, IfModifiedSince, UseRange, Start, Count)) {
    if (state_ == kHttpStateTimedOut) closeAfterTimeout();
    return false;
  }

  debugOutput(headers_.empty() ? AnsiString() : narrow(headers_[0]));
  // readHeaders left status_ at 0, so GetHeader reads the status line. For "HTTP/1.1 200 OK" the
  // text after the first blank is "200 OK", and its digits give 200.
  status_ = static_cast<int>(GetHeaderInt(hkStatus, 0));
  bool ok = false;
  if (status_ == 200 || status_ == 206) {
    StoreCookies(hostHeader_);
    ok = true;
  } else if (status_ == 302) {
    WideString location;
    for (const auto& line : headers_)
      if (startsWithText(line, u"Location:")) {
        // Position 9 is the colon of "Location:", so the whole value, with its own colons, is
        // kept.
        location = HeaderValueAfter(line, 9, u':');
        break;
      }
    debugOutput("Http Redirect to: " + narrow(location));
    // The redirect's body is not wanted; a kept connection must not carry it into the
    // next response.
    discardBody();
    if (location.empty() || Redirects >= kMaxHttpRedirects) return false;
    // Never from https down to plain http: the request may carry cookies and data meant
    // for the secure site.
    if (currentHttps_ && startsWithText(location, u"http://")) return false;
    // A redirected POST continues as a GET without its body, so the data never goes to a
    // target its sender did not name.
    return requestOnce(location, {}, IfModifiedSince, UseRange, Start, Count, false, Redirects + 1, Repeats);
  } else if (status_ == 304) {
    // With a condition, 304 means the copy is current and counts as success; ReadHttpBody then
    // returns 0. Without one it is unexpected and is asked once more.
    if (IfModifiedSince != 0) {
      ok = true;
    } else {
      StoreCookies(hostHeader_);
      if (Repeats >= 1) return false;
      return requestOnce(URL, Parts, IfModifiedSince, UseRange, Start, Count, Head, Redirects, Repeats + 1);
    }
  }
  if (ok) {
    contentLength_ = GetHeaderInt(hkContentLength, 0);
    // hasContentLength_ tells an explicit "Content-Length: 0" apart from a missing header, which
    // decides whether readByLength reads until the connection closes.
    hasContentLength_ = !GetHeader(hkContentLength).empty();
  } else if (state_ == kHttpStateTimedOut) {
    closeAfterTimeout();
  }
  return ok;
}

void THTTPClient::discardBody() {
  // A short body of a kept connection is read away so the connection can serve the next
  // request; anything else closes it.
  std::int64_t length = GetHeaderInt(hkContentLength, -1);
  // Only a kept, non-chunked connection with an explicit length of at most 64 KiB is read empty.
  // Everything else is cheaper to close.
  if (IsKeepAlive() && !IsChunked() && !GetHeader(hkContentLength).empty() && length >= 0 &&
      length <= 65536) {
    TMemoryStream sink;
    contentLength_ = length;
    hasContentLength_ = true;
    received_ = 0;
    if (readByLength(&sink, true) == length) {
      bodyPending_ = false;
      return;
    }
  }
  connection_->Disconnect();
  bodyPending_ = false;
}

// Once set, status_ and contentLength_ take the place of the header text. During a chunked read
// this reports the running sum of chunk sizes.
WideString THTTPClient::GetHeader(int Kind) const {
  if (Kind == hkStatus && status_ != 0) return widen(std::to_string(status_));
  if (Kind == hkContentLength && contentLength_ != 0) return widen(std::to_string(contentLength_));
  const char16_t* name = headerName(Kind);
  size_t len = std::char_traits<char16_t>::length(name);
  for (const auto& line : headers_) {
    if (!startsWithText(line, name)) continue;
    // "Date" must not match "Dated-Thing:": the name ends at the separator.
    if (Kind != hkStatus && line.size() > len && line[len] != u':' && line[len] != u' ') continue;
    // Start len + 1 is the first character after the name. "Content-Length: 42" gives "42", and
    // for the status line the search for a blank gives "200 OK".
    return HeaderValueAfter(line, static_cast<int>(len) + 1, Kind == hkStatus ? u' ' : u':');
  }
  return {};
}

std::int64_t THTTPClient::GetHeaderInt(int Kind, std::int64_t Default) const {
  WideString digits = ExtractDigits(GetHeader(Kind), 1);
  // More than 18 digits could overflow stoll, so such values return Default.
  if (digits.empty() || digits.size() > 18) return Default;
  return std::stoll(narrow(digits));
}

bool THTTPClient::IsChunked() const { return sameText(GetHeader(hkTransferEncoding), u"chunked"); }
bool THTTPClient::IsKeepAlive() const { return sameText(GetHeader(hkConnection), u"Keep-Alive"); }

int THTTPClient::GetContentEncoding() const {
  WideString e = GetHeader(hkContentEncoding);
  if (sameText(e, u"deflate")) return 1;
  if (sameText(e, u"gzip")) return 2;
  return 0;
}

// Commas become blanks and each name=value item is read. "timeout=5, max=100" returns 5 with Max
// 100. A value that is not at most nine digits counts as 0.
int THTTPClient::GetKeepAliveParams(int& Max) const {
  Max = 0;
  int timeout = 0;
  WideString rest = GetHeader(hkKeepAlive);
  for (char16_t& c : rest) {
    if (c == u',') c = u' ';
  }
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == u' ') ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != u' ') ++j;
    WideString item = rest.substr(i, j - i);
    i = j;
    auto eq = item.find(u'=');
    if (eq == WideString::npos) continue;
    WideString name = trimmed(item.substr(0, eq)), value = trimmed(item.substr(eq + 1));
    int number = 0;
    bool numeric = !value.empty() && value.size() <= 9 &&
                   std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (numeric) number = std::stoi(narrow(value));
    if (sameText(name, u"timeout")) timeout = number;
    if (sameText(name, u"max")) Max = number;
  }
  return timeout;
}

TDateTime THTTPClient::GetLastModified() const {
  WideString v = GetHeader(hkLastModified);
  return v.empty() ? 0 : InternetDateToLocalTime(v);
}

void THTTPClient::StoreCookies(const WideString& Host) {
  for (const auto& line : headers_) {
    // Index 10 is the character after the 10-letter name "Set-Cookie", so "Set-Cookie2:" and the
    // like do not match. Start 11 begins the separator search there.
    if (!startsWithText(line, u"SET-COOKIE") || line.size() < 11 || (line[10] != u':' && line[10] != u' '))
      continue;
    GetCookieManager()->SetCookie(Host, HeaderValueAfter(line, 11, u':'));
  }
}

void THTTPClient::progress() {
  // Reports only while the count has not passed contentLength_. A body without a known length
  // therefore reports nothing once bytes arrive.
  if (OnProgress && contentLength_ >= received_) OnProgress(this, received_, contentLength_);
}

// ---- Sending ----

bool THTTPClient::sendRequest(const AnsiString& Method, const AnsiString& Path,
                              const std::vector<TMultiPartFormData>& Parts, TDateTime IfModifiedSince,
                              bool UseRange, std::int64_t Start, std::int64_t Count) {
  AnsiString h;
  h += Method + " " + Path + " HTTP/1." + std::to_string(kMinorVersion) + "\r\n";
  h += "Host: " + narrow(hostHeader_) + "\r\n";
  h += "Accept: " + narrow(Accept) + "\r\n";
  h += "Pragma: no-cache\r\n";
  h += "Cache-Control: no-cache\r\n";
  // Start 100 with Count 50 asks for "bytes=100-149"; Count 0 leaves the range open-ended. Start 0
  // sends no Range header at all.
  if (UseRange && Start > 0) {
    h += "Range: bytes=" + std::to_string(Start) + "-";
    if (Count > 0) h += std::to_string(Start + Count - 1);
    h += "\r\n";
  }
  if (!Referer.empty()) h += "Referer: " + narrow(Referer) + "\r\n";
  if (!UserAgent.empty()) h += "User-Agent: " + narrow(UserAgent) + "\r\n";
  // Proxy credentials go only into the proxy's CONNECT request (the socket layer sends
  // them); inside the tunnel they would reach the origin server.
  WideString cookies;
  GetCookieManager()->GetCookieHeader(hostHeader_, widen(Path), cookies, currentHttps_);
  if (!cookies.empty()) h += "Cookie: " + narrow(cookies) + "\r\n";
  h += KeepAlive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
  if (AcceptGzip) h += "Accept-Encoding: gzip,deflate\r\n";
  if (IfModifiedSince != 0) h += "If-Modified-Since:" + narrow(LocalTimeToHttpDate(IfModifiedSince)) + "\r\n";
  // Several parts, or one named part, make a multipart form. A single unnamed part is sent as the
  // raw body. With no parts the header ends here; for multipart, sendMultipart adds the
  // Content-Length and the blank line.
  bool multipart = Parts.size() > 1 || (Parts.size() == 1 && !Parts[0].Name.empty());
  if (Parts.empty()) {
    h += "\r\n";
  } else if (multipart) {
    h += std::string("Content-Type:multipart/form-data; boundary=") + kBoundary + "\r\n";
  } else {
    TStream* s = Parts[0].Stream;
    // The announced length counts the bytes from the stream's current position.
    std::int64_t size = s ? s->Size() - s->Position() : 0;
    if (dynamic_cast<TAnsiStringStream*>(s) || dynamic_cast<TStringStream*>(s))
      h += "Content-Type:application/x-www-form-urlencoded; charset=UTF-8\r\n";
    else
      h += "Content-Type:application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n";
    h += "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  }
  debugOutput("Http Request Host: " + narrow(hostHeader_) + ", URL: " + Path);

  // The header is built once and sent again unchanged on the retry.
  for (int attempt = 0;; ++attempt) {
    if (sendOnce(h, Parts)) return true;
    // A kept connection may have been closed by the server while idle: one more try on
    // a fresh connection, the body again from its start.
    if (attempt > 0 || !reused_ || aborted_) return false;
    reused_ = false;
    connection_->Disconnect();
    bool connected = !cancelRequested() && connection_->Connect();
    if (cancelRequested()) {
      Abort();
      return false;
    }
    if (!connected) return false;
    state_ = kHttpStateBusy;
  }
}

bool THTTPClient::sendOnce(const AnsiString& Header, const std::vector<TMultiPartFormData>& Parts) {
  bodyPending_ = false;
  if (connection_->SendText(Header) != static_cast<int>(Header.size())) {
    state_ = kHttpStateSendFailed;
    return false;
  }
  if (!Parts.empty()) {
    bool multipart = Parts.size() > 1 || !Parts[0].Name.empty();
    bool sent = multipart ? sendMultipart(Parts) : true;
    // The single body is rewound to its start, so a retry sends it in full again.
    if (!multipart && Parts[0].Stream) {
      TStream* s = Parts[0].Stream;
      s->SetPosition(0);
      std::int64_t size = s->Size(), total = 0;
      char buf[kBufferSize];
      for (;;) {
        std::int32_t n = s->Read(buf, sizeof(buf));
        if (n <= 0) break;
        if (connection_->Send(buf, n) != n) break;
        total += n;
      }
      // A read or send that stops early leaves total below size, and the send counts as failed.
      sent = total >= size;
    }
    if (!sent) {
      state_ = kHttpStateSendFailed;
      return false;
    }
  }
  touch();
  return readHeaders();
}

// The Content-Length is computed before anything is sent. It is the first delimiter plus, for each
// part with a stream, its head, the stream size, the CR LF before the next delimiter, and that
// delimiter. Parts without a stream add nothing and are skipped.
bool THTTPClient::sendMultipart(const std::vector<TMultiPartFormData>& Parts) {
  const AnsiString d = std::string("--") + kBoundary + "\r\n";
  std::vector<AnsiString> heads;
  std::int64_t length = static_cast<std::int64_t>(d.size());
  for (const auto& p : Parts) {
    AnsiString head;
    if (p.Stream) {
      // The stream is rewound here so Size() counts every byte the loop below sends.
      p.Stream->SetPosition(0);
      head = "Content-Disposition: form-data; name=\"" + EscapeMarkupText(narrow(p.Name)) + "\"";
      if (!p.FileName.empty()) head += "; filename=\"" + EscapeMarkupText(narrow(p.FileName)) + "\"";
      head += "\r\n";
      if (!p.FileName.empty()) head += "Content-Type:file\r\n";
      head += "\r\n";
      length +=
          static_cast<std::int64_t>(head.size()) + p.Stream->Size() + 2 + static_cast<std::int64_t>(d.size());
    }
    heads.push_back(head);
  }
  AnsiString start = "Content-Length:" + std::to_string(length) + "\r\n\r\n" + d;
  if (connection_->SendText(start) != static_cast<int>(start.size())) return false;
  char buf[kBufferSize];
  for (size_t i = 0; i < Parts.size(); ++i) {
    TStream* s = Parts[i].Stream;
    if (!s) continue;
    if (connection_->SendText(heads[i]) != static_cast<int>(heads[i].size())) return false;
    for (;;) {
      std::int32_t n = s->Read(buf, sizeof(buf));
      if (n <= 0) break;
      if (connection_->Send(buf, n) != n) return false;
      received_ += n;
      progress();
    }
    AnsiString tail = "\r\n" + d;
    if (connection_->SendText(tail) != static_cast<int>(tail.size())) return false;
  }
  return true;
}

// ---- Receiving ----

bool THTTPClient::waitForData() {
  // Sets state_ so callers can tell a closed peer from a silent one.
  if (connection_->WaitForData(Timeout)) return true;
  // Readable without data means the peer closed; otherwise the wait ran out.
  bool closed = !connection_->Connected() || connection_->Socket().WaitReadable(0);
  state_ = closed ? kHttpStateClosed : kHttpStateTimedOut;
  return false;
}

// Header lines are bounded in both length and number, and the read ends at the first empty line.
// bodyPending_ stays set until the body is read or discarded.
bool THTTPClient::readHeaders() {
  headers_.clear();
  contentLength_ = 0;
  hasContentLength_ = false;
  status_ = 0;
  if (!waitForData()) return false;
  AnsiString line;
  for (;;) {
    if (!connection_->ReadUntil(line, Timeout, "\r\n")) return false;
    if (line.size() > kMaxHttpHeaderLineLength) return false;
    if (line.empty()) break;
    if (headers_.size() >= kMaxHttpHeaderLines) return false;
    headers_.push_back(trimmed(widen(line)));
  }
  touch();
  int max = 0;
  // Only a Keep-Alive response keeps an idle timeout; otherwise KeepAliveLeft later reports 0.
  lastKeepAliveTimeout_ = IsKeepAlive() ? GetKeepAliveParams(max) : 0;
  bodyPending_ = true;
  return true;
}

// Reads exactly Count bytes into Stream, or fails on a time-out, a close or a failed read.
bool THTTPClient::readAll(char* Buffer, int Count, TStream* Stream) {
  while (Count > 0) {
    if (!waitForData()) return false;
    int n = connection_->Read(Buffer, Count);
    if (n <= 0) return false;
    Stream->WriteBuffer(Buffer, n);
    received_ += n;
    Count -= n;
    progress();
  }
  return true;
}

// With a length it stops once received_ reaches contentLength_ and returns -1 when short. With
// contentLength_ 100 and 40 received, at most 60 more are asked for. Without a length it reads
// until the connection ends and returns what arrived.
std::int64_t THTTPClient::readByLength(TStream* Stream, bool HasLength) {
  // Large bodies come in big pieces: fewer waits and reads per megabyte.
  std::vector<char> buf(kBodyReadSize);
  for (;;) {
    std::int64_t want = kBodyReadSize;
    if (HasLength) {
      if (received_ >= contentLength_) break;
      want = std::min<std::int64_t>(want, contentLength_ - received_);
    }
    if (!waitForData()) break;
    int n = connection_->Read(buf.data(), static_cast<int>(want));
    if (n <= 0) break;
    Stream->WriteBuffer(buf.data(), n);
    received_ += n;
    progress();
  }
  touch();
  if (HasLength && received_ < contentLength_) return -1;
  return received_;
}

// A line of "1a" makes readAll take 26 bytes. The CR LF after the data then comes as one empty
// line, which is tolerated, and a size of 0 ends the chunks.
std::int64_t THTTPClient::readChunked(TStream* Stream) {
  std::vector<char> buf(kBodyReadSize);
  AnsiString line;
  int blankLines = 0;
  for (;;) {
    if (!connection_->ReadUntil(line, Timeout, "\r\n") || line.size() > kMaxHttpHeaderLineLength) return -1;
    if (line.empty()) {
      // The CR LF that ends a chunk's data; more than that is not a chunk size line.
      if (++blankLines > 1) return -1;
      continue;
    }
    blankLines = 0;
    // ParseChunkSize finds the end of the line by its CR LF, which the line read no longer has.
    AnsiString sizeLine = line + "\r\n";
    int next = 0;
    std::int64_t size = 0;
    if (!ParseChunkSize(sizeLine.data(), 0, static_cast<int>(sizeLine.size()), next, size)) return -1;
    if (size == 0) break;
    // The running sum becomes contentLength_, which HttpRequestToStream later compares with the
    // bytes received.
    contentLength_ += size;
    while (size > 0) {
      int piece = static_cast<int>(std::min<std::int64_t>(size, kBodyReadSize));
      if (!readAll(buf.data(), piece, Stream)) return -1;
      size -= piece;
    }
  }
  // Optional trailer lines, then the empty line that ends the message.
  for (size_t n = 0;; ++n) {
    if (!connection_->ReadUntil(line, Timeout, "\r\n") || n >= kMaxHttpHeaderLines) return -1;
    if (line.empty()) break;
  }
  touch();
  return received_;
}

// Call this after a successful Request. It returns the body size, 0 for 304, HEAD or 204, or -1 on
// failure. An encoded body is first collected whole in memory, then inflated into Stream up to
// MaxDecodedSize.
std::int64_t THTTPClient::ReadHttpBody(TStream* Stream) {
  received_ = 0;
  if (status_ == 304) {
    bodyPending_ = false;
    if (OnProgress) OnProgress(this, 100, 100);
    return 0;
  }
  std::int64_t result = 0;
  if (!head_ && status_ != 204) {
    int encoding = GetContentEncoding();
    TMemoryStream raw;
    TStream* target = encoding != 0 ? &raw : Stream;
    if (IsChunked()) {
      contentLength_ = 0;
      result = readChunked(target);
    } else {
      result = readByLength(target, hasContentLength_);
    }
    if (result >= 0 && encoding != 0) {
      raw.SetPosition(0);
      bool decoded = encoding == 2 ? GzipDecode(&raw, Stream, MaxDecodedSize)
                                   : DeflateDecode(&raw, Stream, MaxDecodedSize);
      if (!decoded) result = -1;
    }
  }
  bodyPending_ = false;
  // A time-out closes the connection but keeps its state. Any other failure, or a response without
  // keep-alive, closes fully.
  if (result < 0 && state_ == kHttpStateTimedOut)
    closeAfterTimeout();
  else if (result < 0 || !IsKeepAlive())
    Disconnect();
  return result;
}

bool THTTPClient::RequestWithText(const WideString& URL, const AnsiString& PostText,
                                  TDateTime IfModifiedSince, bool UseRange, std::int64_t Start,
                                  std::int64_t Count, bool Head) {
  if (PostText.empty()) return Request(URL, {}, IfModifiedSince, UseRange, Start, Count, Head);
  // The text stream lives only during Request, which finishes sending before it returns. As a
  // single unnamed part, it is sent urlencoded.
  TAnsiStringStream text(PostText);
  return Request(URL, {TMultiPartFormData{{}, {}, &text}}, IfModifiedSince, UseRange, Start, Count, Head);
}

// ---- Free functions ----

bool HttpRequestToStream(THTTPClient* Client, const WideString& URL, const AnsiString& PostText,
                         TStream* Stream, TDateTime IfModifiedSince, bool UseRange, std::int64_t Start,
                         std::int64_t Count) {
  if (!Client->RequestWithText(URL, PostText, IfModifiedSince, UseRange, Start, Count, false)) return false;
  std::int64_t n = Client->ReadHttpBody(Stream);
  // A body shorter than the announced or summed length counts as failure.
  if (n < 0 || n < Client->ContentLength()) return false;
  Client->SetState(kHttpStateDone);
  return true;
}

namespace {

// Compares whole-day parts, so any time on the current date matches.
bool isToday(TDateTime t) { return std::floor(t) == std::floor(Now()); }

// Moves the finished download over the old file in one step.
bool replaceFile(const WideString& Temp, const WideString& Final) {
  return std::rename(narrow(Temp).c_str(), narrow(Final).c_str()) == 0;
}

// A written file takes the server's Last-Modified as its modification time, which the next
// conditional request sends back. An unchanged one gets its access time set to now, so isToday
// skips further requests that day.
void markDownloaded(THTTPClient* Client, const WideString& LocalFile, bool Written) {
  if (Written) {
    TDateTime modified = Client->GetLastModified();
    if (modified != 0) WideSetFileTimes(LocalFile, nullptr, nullptr, &modified);
  } else {
    TDateTime now = Now();
    WideSetFileTimes(LocalFile, nullptr, &now, nullptr);
  }
}

}  // namespace

bool HttpDownloadFile(THTTPClient* Client, const WideString& URL, const AnsiString& PostText,
                      const WideString& LocalFile, bool Conditional, bool UseRange, std::int64_t Start,
                      std::int64_t Count) {
  // The body goes to a file beside the target that replaces it only when complete; a
  // failed download leaves the old file as it was.
  const WideString temp = LocalFile + u".part";
  bool exists = WideFileExists(LocalFile);
  if (Conditional) {
    TDateTime accessed = 0, modified = 0;
    if (exists && WideGetFileTimes(LocalFile, nullptr, &accessed, &modified) && isToday(accessed))
      return true;
    TMemoryStream body;
    // A 0 date sends no If-Modified-Since, so a missing file is fetched in full.
    if (!HttpRequestToStream(Client, URL, PostText, &body, exists ? modified : 0, UseRange, Start, Count))
      return false;
    bool written = body.Size() > 0;
    if (written) {
      try {
        body.SaveToFile(temp);
      } catch (const Exception&) {
        return false;
      }
      if (!replaceFile(temp, LocalFile)) return false;
    } else if (!exists) {
      return true;
    }
    markDownloaded(Client, LocalFile, written);
    return true;
  }
  bool ok = false;
  std::int64_t size = 0;
  try {
    // The file stream closes when the try block ends, before the rename touches it.
    TFileStream file(temp, fmCreate);
    ok = HttpRequestToStream(Client, URL, PostText, &file, 0, UseRange, Start, Count);
    size = file.Size();
  } catch (const Exception&) {
    std::remove(narrow(temp).c_str());
    return false;
  }
  if (!ok || !replaceFile(temp, LocalFile)) {
    std::remove(narrow(temp).c_str());
    return false;
  }
  markDownloaded(Client, LocalFile, size > 0);
  return true;
}

// A plain GET: no post text goes to HttpDownloadFile.
bool HttpGetFile(THTTPClient* Client, const WideString& URL, const WideString& LocalFile, bool Conditional,
                 bool UseRange, std::int64_t Start, std::int64_t Count) {
  return HttpDownloadFile(Client, URL, AnsiString(), LocalFile, Conditional, UseRange, Start, Count);
}
