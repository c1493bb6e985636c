/*
 * Wraps POSIX sockets in a blocking TCP client with an optional connect time-out, and reports
 * failures as Winsock-style codes through an OnError event. TTcpClientEx owns the descriptor.
 * TLUTCPProxy opens it either straight to the target or to an HTTP CONNECT or SOCKS5 proxy, then
 * runs that handshake. TLUTCPClient holds both, adds a TLS session over the same descriptor, and
 * offers Send, Read, WaitForData and ReadUntil, which go through TLS when it is active. Abort may
 * come from any thread: it only marks and shuts down the socket, so the owner thread's blocked I/O
 * fails and that thread closes.
 */
#include "net/LUSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "net/Base64.h"
#include "net/LUSocketConsts.h"
#include "net/NetStream.h"
#include "net/SSLClient.h"
#include "vendor/Lockweave/Lockweave.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, so callers never hand poll a negative wait, which
// would mean waiting forever.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// poll() that resumes after a signal with the time that is left.
int pollFor(int fd, short events, int ms, short& revents) {
  // The deadline is fixed once, so repeated signals cannot stretch the total wait beyond the first
  // ms.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    struct pollfd p {
      fd, events, 0
    };
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) {
      ms = remainingMs(deadline);
      continue;
    }
    revents = p.revents;
    return r;
  }
}

double nowLocal() {
  // Days since 1899-12-30 in local time.
  time_t t = std::time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  // Adds the local UTC offset to Unix seconds before dividing into days; 25569 is the day count of
  // the Unix epoch in this scale. For example, t = 0 with a zero offset gives exactly 25569.0.
  return (static_cast<double>(t) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

AnsiString narrow(const WideString& s) { return WideToUTF8(s); }

}  // namespace

// Translates a POSIX errno into the Winsock-style code that OnError reports. EPIPE and ESHUTDOWN
// both become WSAESHUTDOWN, and any errno not listed becomes WSAEINVAL.
int SocketErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAEBADF;
    case EACCES:
      return WSAEACCES;
    case EINVAL:
      return WSAEINVAL;
    case EWOULDBLOCK:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
    case EALREADY:
      return WSAEINPROGRESS;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ENOBUFS:
      return WSAENOBUFS;
    case ENOTCONN:
      return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return WSAEINVAL;
  }
}

// Rejects text longer than MaxLength or holding any control byte, CR and LF included, so a host,
// port or credential cannot add lines to a protocol request. Bytes of 0x80 and above pass, and so
// does empty text.
bool IsSafeProtocolText(const AnsiString& Text, size_t MaxLength) {
  if (Text.size() > MaxLength) return false;
  for (unsigned char c : Text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// TTcpClientEx

TTcpClientEx::TTcpClientEx(TObject*) {}

TTcpClientEx::~TTcpClientEx() { Close(); }

void TTcpClientEx::SocketError(int Code) {
  // During a timed connect, a non-blocking connect answers EINPROGRESS. That is expected, so it
  // only flags wouldBlock_ for connectTo to poll, and OnError does not hear of it.
  if (connectingWithTimeout_ && (Code == WSAEWOULDBLOCK || Code == WSAEINPROGRESS)) {
    wouldBlock_ = true;
    return;
  }
  if (OnError) OnError(this, Code);
}

void TTcpClientEx::SetBlocking(bool Blocking) {
  // Does nothing without a socket or when the flags cannot be read.
  if (fd_ < 0) return;
  int flags = fcntl(fd_, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(fd_, F_SETFL, Blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void TTcpClientEx::applyOptions() {
  auto setTimeout = [&](int opt, int ms) {
    // A zero time-out leaves the system default in place. For example, 1500 ms becomes {1 s,
    // 500000 us}.
    if (ms == 0) return;
    struct timeval tv {
      ms / 1000, (ms % 1000) * 1000
    };
    setsockopt(fd_, SOL_SOCKET, opt, &tv, sizeof(tv));
  };
  setTimeout(SO_SNDTIMEO, SendTimeout);
  setTimeout(SO_RCVTIMEO, ReceiveTimeout);
  if (SendBufSize > 0) setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &SendBufSize, sizeof(SendBufSize));
  if (ReceiveBufSize > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBufSize, sizeof(ReceiveBufSize));
  int nodelay = NoDelay ? 1 : 0;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof(nodelay));
  struct linger l {
    LingerOn ? 1 : 0, LingerTime
  };
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  // The socket is non-blocking only for a timed connect, so connect returns at once and the wait
  // happens in pollFor; connectTo restores blocking mode on success.
  if (ConnectTimeout != 0) SetBlocking(false);
}

bool TTcpClientEx::connectTo(const struct addrinfo* ai) {
  {
    // The descriptor is set under closeLock_, the lock Abort takes, so an Abort from another
    // thread sees either -1 or the new socket.
    std::lock_guard<std::mutex> guard(closeLock_);
    fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  }
  if (fd_ < 0) {
    SocketError(SocketErrorFromErrno(errno));
    return false;
  }
  applyOptions();
  connectingWithTimeout_ = ConnectTimeout != 0;
  wouldBlock_ = false;
  int r;
  do {
    r = ::connect(fd_, ai->ai_addr, ai->ai_addrlen);
  } while (r < 0 && errno == EINTR && !connectingWithTimeout_);
  if (r < 0) SocketError(SocketErrorFromErrno(errno));
  bool ok = r == 0;
  if (connectingWithTimeout_ && wouldBlock_) {
    connectingWithTimeout_ = false;
    short revents = 0;
    int ready = pollFor(fd_, POLLOUT, ConnectTimeout, revents);
    int soError = 0;
    socklen_t len = sizeof(soError);
    // Writable alone is not success: a refused connect is writable too, with SO_ERROR set.
    if (ready > 0 && getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
      ok = true;
    } else if (ready == 0) {
      SocketError(WSAETIMEDOUT);
    } else {
      SocketError(SocketErrorFromErrno(soError != 0 ? soError : errno));
    }
  }
  // Cleared on every path so later EWOULDBLOCK errors from send or recv reach OnError again.
  connectingWithTimeout_ = false;
  if (ok) {
    // Blocking mode again, so later sends and receives are bounded by SO_SNDTIMEO and SO_RCVTIMEO
    // instead.
    SetBlocking(true);
    return true;
  }
  // A failed address leaves no descriptor, so Connect can try the next address on a fresh socket.
  Close();
  return false;
}

bool TTcpClientEx::Connect() {
  // Any previous connection is closed first, and aborted_ is reset, so an earlier Abort does not
  // block the new attempt.
  Close();
  aborted_ = false;
  if (RemoteHost.empty() || !IsSafeProtocolText(RemoteHost, kMaxHostNameLength)) {
    SocketError(WSAEINVAL);
    return false;
  }
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV accepts only a numeric port, not a service name. An empty port is passed as
  // "0".
  hints.ai_flags = AI_NUMERICSERV;
  struct addrinfo* list = nullptr;
  AnsiString port = RemotePort.empty() ? AnsiString("0") : RemotePort;
  if (getaddrinfo(RemoteHost.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) {
    SocketError(WSAHOST_NOT_FOUND);
    return false;
  }
  bool ok = false;
  // Tries each resolved address (IPv4 or IPv6) in order until one connects, or until an Abort from
  // another thread stops the loop.
  for (auto* ai = list; ai != nullptr && !ok && !aborted_; ai = ai->ai_next) ok = connectTo(ai);
  freeaddrinfo(list);
  if (!ok) return false;
  // connected_ is set only here, so Close reports OnDisconnect only for a connection that was
  // fully made.
  connected_ = true;
  if (OnConnect) OnConnect(this);
  return true;
}

void TTcpClientEx::Close() {
  int fd;
  {
    std::lock_guard<std::mutex> guard(closeLock_);
    // Taking the descriptor out under the lock means Abort, which holds the same lock, never calls
    // setsockopt or shutdown on a descriptor already closed.
    fd = fd_;
    fd_ = -1;
  }
  bool wasConnected = connected_;
  connected_ = false;
  if (fd < 0) return;
  ::close(fd);
  if (wasConnected && OnDisconnect) OnDisconnect(this);
}

void TTcpClientEx::Abort() {
  // Set before the lock is taken, so the send and receive loops stop retrying after signals and
  // later calls return -1 at once.
  aborted_ = true;
  std::lock_guard<std::mutex> guard(closeLock_);
  if (fd_ < 0) return;
  // What is still queued was cancelled: the owner's close resets the connection instead
  // of pushing megabytes the peer no longer wants.
  struct linger drop {
    1, 0
  };
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &drop, sizeof(drop));
  ::shutdown(fd_, SHUT_RDWR);
}

int TTcpClientEx::SendBuf(const void* Buffer, int Count) {
  if (fd_ < 0 || aborted_) return -1;
  const char* p = static_cast<const char*>(Buffer);
  int sent = 0;
  while (sent < Count) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    ssize_t n = ::send(fd_, p + sent, static_cast<size_t>(Count - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR && !aborted_) continue;
    // A return of 0 is treated as EPIPE. After a partial send the loop returns the count already
    // sent, and -1 only when nothing went out.
    if (n <= 0) {
      SocketError(SocketErrorFromErrno(n < 0 ? errno : EPIPE));
      if (sent == 0) return -1;
      break;
    }
    sent += static_cast<int>(n);
  }
  // OnSend fires once with all the bytes sent, not once per send call.
  if (sent > 0 && OnSend) OnSend(this, p, sent);
  return sent;
}

int TTcpClientEx::ReceiveBuf(void* Buffer, int Count) {
  if (fd_ < 0 || aborted_) return -1;
  ssize_t n;
  do {
    n = ::recv(fd_, Buffer, static_cast<size_t>(Count), 0);
  } while (n < 0 && errno == EINTR && !aborted_);
  if (n < 0) {
    SocketError(SocketErrorFromErrno(errno));
    return -1;
  }
  // A return of 0 means the peer closed the connection. It is returned as 0 without an event or an
  // error.
  if (n > 0 && OnReceive) OnReceive(this, static_cast<const char*>(Buffer), static_cast<int>(n));
  return static_cast<int>(n);
}

// Leaves the bytes queued and fires no OnReceive, so a following ReceiveBuf reads them again.
int TTcpClientEx::PeekBuf(void* Buffer, int Count) {
  if (fd_ < 0 || aborted_) return -1;
  ssize_t n;
  do {
    n = ::recv(fd_, Buffer, static_cast<size_t>(Count), MSG_PEEK);
  } while (n < 0 && errno == EINTR && !aborted_);
  if (n < 0) {
    SocketError(SocketErrorFromErrno(errno));
    return -1;
  }
  return static_cast<int>(n);
}

bool TTcpClientEx::WaitReadable(int Ms) {
  if (fd_ < 0 || aborted_) return false;
  short revents = 0;
  // A negative wait becomes an instant check. POLLIN is also reported when the peer closes, so
  // true does not promise data.
  int r = pollFor(fd_, POLLIN | POLLPRI, Ms < 0 ? 0 : Ms, revents);
  return r > 0 && !aborted_;
}

bool TTcpClientEx::WaitForData(int Ms) {
  if (!WaitReadable(Ms)) return false;
  char c;
  ssize_t n;
  do {
    // A one-byte non-blocking peek tells real data from a closed peer: at end of stream it returns
    // 0, and the result is false.
    n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// The values are stored for applyOptions on later sockets and also applied at once when a socket
// is open.
void TTcpClientEx::SetLinger(bool On, int Seconds) {
  LingerOn = On;
  LingerTime = Seconds;
  if (fd_ < 0) return;
  struct linger l {
    On ? 1 : 0, Seconds
  };
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

void TTcpClientEx::SetSendBufSize(int Size) {
  if (Size == SendBufSize) return;
  SendBufSize = Size;
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &Size, sizeof(Size));
}

// Half-closes the connection: no more sending, but the peer's answer can still be read.
void TTcpClientEx::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// ---------------------------------------------------------------------------------------
// Proxy

TLUProxyInfo& DefaultProxyInfo() {
  // Created on first use. Each TLUTCPClient copies it when constructed, so later changes reach
  // only clients made afterwards.
  static TLUProxyInfo info;
  return info;
}

void TLUTCPProxy::Assign(const TLUTCPProxy& Other) {
  ProxyType = Other.ProxyType;
  ProxyHost = Other.ProxyHost;
  ProxyPort = Other.ProxyPort;
  UserName = Other.UserName;
  Password = Other.Password;
}

void TLUTCPProxy::AssignInfo(const TLUProxyInfo& Info) {
  ProxyType = Info.ProxyType;
  ProxyHost = Info.Host;
  ProxyPort = Info.Port;
  UserName = Info.UserName;
  Password = Info.Password;
}

bool TLUTCPProxy::Connect(const WideString& Host, const WideString& Port) {
  TTcpClientEx& sock = owner_->Socket();
  // The proxy handshake reuses the connect time-out, or 10000 ms when that is 0.
  HandshakeTimeout = sock.ConnectTimeout != 0 ? sock.ConnectTimeout : 10000;
  // ProxyType 0 connects straight to the target, 1 uses HTTP CONNECT and 2 uses SOCKS5. Any other
  // value fails before a socket is opened.
  if (ProxyType == 0) {
    sock.RemoteHost = narrow(Host);
    sock.RemotePort = narrow(Port);
    return sock.Connect();
  }
  if (ProxyType != 1 && ProxyType != 2) return false;
  sock.RemoteHost = narrow(ProxyHost);
  sock.RemotePort = narrow(ProxyPort);
  if (!sock.Connect()) return false;
  bool ok = false;
  try {
    ok = ProxyType == 1 ? HttpConnect(Host, Port) : Socks5Connect(Host, Port);
  } catch (...) {
    sock.Close();  // a failed handshake leaves no half-open tunnel behind
    throw;
  }
  if (!ok) {
    sock.Close();
    return false;
  }
  // For a proxied connection the owner's OnConnect fires only here, after the tunnel is up. The
  // socket's own connect event is held back for proxied clients.
  if (owner_->OnConnect) owner_->OnConnect(owner_);
  return true;
}

bool TLUTCPProxy::HttpConnect(const WideString& Host, const WideString& Port) {
  TTcpClientEx& sock = owner_->Socket();
  if (!sock.Active()) return false;
  AnsiString host = narrow(Host), port = narrow(Port), user = narrow(UserName), pass = narrow(Password);
  if (host.empty() || !IsSafeProtocolText(host, kMaxHostNameLength) || !IsSafeProtocolText(port, 5) ||
      !IsSafeProtocolText(user, 255) || !IsSafeProtocolText(pass, 255))
    return false;
  // An IPv6 literal needs brackets so its colons are not read as the port separator. For example,
  // "::1" with port 443 gives "CONNECT [::1]:443".
  if (host.find(':') != AnsiString::npos) host = "[" + host + "]";  // IPv6 literal
  AnsiString request = "CONNECT " + host + ":" + port + " HTTP/1.0\r\n";
  // The credentials go as Basic authorization, "user:pass" in Base64.
  if (HasCredentials()) request += "Proxy-Authorization: Basic " + EncodeBase64(user + ":" + pass) + "\r\n";
  request += "\r\n";
  bool ok = false;
  AnsiString line;
  if (owner_->Send(request.data(), static_cast<int>(request.size())) > 0 &&
      owner_->WaitForData(HandshakeTimeout) && owner_->ReadUntil(line, HandshakeTimeout, "\r\n")) {
    auto blank = line.find(' ');
    if (blank != AnsiString::npos) {
      // Skips from the first space to the first digit and takes at most four digits. "HTTP/1.0 200
      // Connection established" yields "200", while a code like "2000" does not match.
      size_t i = blank;
      while (i < line.size() && (line[i] < '0' || line[i] > '9')) ++i;
      size_t j = i;
      while (j < line.size() && j - i < 4 && line[j] >= '0' && line[j] <= '9') ++j;
      ok = line.substr(i, j - i) == "200";
    }
  }
  // Drain the rest of the answer up to its empty line.
  while (owner_->WaitForData(10)) {
    // ReadUntil drops the delimiter, so the empty line after the headers arrives as empty text and
    // ends the drain. The tunnel's own data then starts at the next byte.
    if (!owner_->ReadUntil(line, 0, "\r\n") || line.empty()) break;
  }
  return ok;
}

bool TLUTCPProxy::socksRead(void* Buffer, int Count) {
  char* p = static_cast<char*>(Buffer);
  int got = 0;
  while (got < Count) {
    // On a time-out, a socket that is not even readable means the proxy is silent, which is thrown
    // as the timeout text. A readable socket with nothing to peek means the proxy closed, and the
    // result is false.
    if (!owner_->WaitForData(HandshakeTimeout)) {
      if (!owner_->Socket().WaitReadable(0)) throw ESocksProxyError(WideString(sSocksTimeout));
      return false;  // readable but nothing to read: the proxy closed the connection
    }
    int n = owner_->Read(p + got, Count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

bool TLUTCPProxy::Socks5Connect(const WideString& Host, const WideString& Port) {
  TTcpClientEx& sock = owner_->Socket();
  if (!sock.Active()) return false;
  AnsiString host = narrow(Host), user = narrow(UserName), pass = narrow(Password);
  // Every name travels behind a one-byte length: longer ones would be cut and mis-framed.
  if (host.empty() || !IsSafeProtocolText(host, 255) || !IsSafeProtocolText(user, 255) ||
      !IsSafeProtocolText(pass, 255))
    return false;
  // The greeting is version 5 with one method: 2 for user name and password, or 0 for none.
  const unsigned char method = HasCredentials() ? 2 : 0;
  const unsigned char greeting[3] = {5, 1, method};
  if (owner_->Send(greeting, 3) != 3) return false;
  unsigned char reply[5];
  if (!socksRead(reply, 2)) return false;
  // The proxy must choose the one method offered; 0xFF means it accepts none of them.
  if (reply[1] != method || reply[1] == 0xFF) throw ESocksProxyError(WideString(sSocksInvalidAuthMethod));

  if (HasCredentials()) {
    std::string auth;
    // Sub-negotiation version 1, then the user name and password, each behind its one-byte length.
    auth += '\x01';
    auth += static_cast<char>(user.size());
    auth += user;
    auth += static_cast<char>(pass.size());
    auth += pass;
    if (owner_->Send(auth.data(), static_cast<int>(auth.size())) != static_cast<int>(auth.size()))
      return false;
    if (!socksRead(reply, 2)) return false;
    if (reply[1] != 0) throw ESocksProxyError(WideString(sSocksAuthError));
  }

  // Parses the port as decimal digits. Anything else, or a value above 65535, sends port 0: "1080"
  // gives 1080, while "70000" and "80a" give 0.
  int port = 0;
  for (char16_t c : Port) {
    if (c < u'0' || c > u'9' || port > 65535) {
      port = 0;
      break;
    }
    port = port * 10 + (c - u'0');
  }
  if (port > 65535) port = 0;
  // Version 5, command 1 for connect, a reserved 0, and address type 3, a domain name that the
  // proxy resolves itself.
  std::string request = {5, 1, 0, 3, static_cast<char>(host.size())};
  request += host;
  // The port goes high byte first: 443 is sent as 0x01, 0xBB.
  request += static_cast<char>((port >> 8) & 0xFF);
  request += static_cast<char>(port & 0xFF);
  if (owner_->Send(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
    return false;
  if (!socksRead(reply, 5)) return false;
  static const char16_t* const kReplyTexts[] = {nullptr,
                                                sSocksGeneralFailure,
                                                sSocksNotAllowed,
                                                sSocksNetworkUnreachable,
                                                sSocksHostUnreachable,
                                                sSocksConnectionRefused,
                                                sSocksTTLExpired,
                                                sSocksCommandNotSupported,
                                                sSocksAddressNotSupported};
  // Reply code 0 is success. Codes 1 to 8 pick their text from the table, and anything higher is
  // thrown as unknown.
  if (reply[1] > 8) throw ESocksProxyError(WideString(sSocksUnknownError));
  if (reply[1] != 0) throw ESocksProxyError(WideString(kReplyTexts[reply[1]]));

  // The first five reply bytes include one byte of the bound address, so rest is what remains of
  // the address plus the 2-byte port. IPv4 is 4+2-1 = 5, IPv6 is 16+2-1 = 17, and a name is its
  // length byte's value plus the 2-byte port.
  int rest;
  switch (reply[3]) {
    case 1:
      rest = 5;
      break;
    case 3:
      rest = reply[4] + 2;
      break;
    case 4:
      rest = 17;
      break;
    default:
      return false;  // an answer we cannot frame leaves the stream out of step
  }
  unsigned char tail[260];
  // These bytes are read and discarded, so the first byte read afterwards belongs to the target.
  return socksRead(tail, rest);
}

// ---------------------------------------------------------------------------------------
// TLUTCPClient

TLUTCPClient::TLUTCPClient()
    : socket_(std::make_unique<TTcpClientEx>(this)), proxy_(std::make_unique<TLUTCPProxy>(this)) {
  // The creating thread is the owner until Connect records the thread that connects.
  owner_ = std::this_thread::get_id();
  proxy_->AssignInfo(DefaultProxyInfo());
  socket_->OnConnect = [this](TObject*) {
    // A proxied socket connects to the proxy, not the target, so its connect event is not passed
    // on; TLUTCPProxy::Connect reports the connection after the handshake.
    if (!IsProxied() && OnConnect) OnConnect(this);
  };
  socket_->OnDisconnect = [this](TObject*) {
    if (OnDisconnect) OnDisconnect(this);
  };
  socket_->OnError = [this](TObject*, int code) {
    if (OnError) OnError(this, code);
  };
  socket_->OnReceive = [this](TObject*, const char* b, int n) {
    if (OnReceive) OnReceive(this, b, n);
  };
  socket_->OnSend = [this](TObject*, const char* b, int n) {
    if (OnSend) OnSend(this, b, n);
  };
}

TLUTCPClient::~TLUTCPClient() {
  // The TLS session is ended while its descriptor is still open; it was built on the socket's
  // handle.
  tls_.reset();
  socket_->Close();
}

bool TLUTCPClient::onOwnerThread() const { return owner_.load() == std::this_thread::get_id(); }

bool TLUTCPClient::Connected() const { return socket_ && socket_->Connected(); }

bool TLUTCPClient::Connect() {
  if (Connected()) return true;
  // The connecting thread becomes the owner, the one thread allowed to free the TLS session and
  // close the socket in Disconnect.
  owner_ = std::this_thread::get_id();
  tls_.reset();
  if (!proxy_->Connect(host_, port_)) return false;
  // A failed TLS handshake drops the plain connection too, so Connected never reports a link that
  // should be encrypted but is not.
  if (useTLS_ && !StartTLS()) {
    Disconnect();
    return false;
  }
  return true;
}

void TLUTCPClient::Abort() { socket_->Abort(); }

void TLUTCPClient::Disconnect() {
  // Any thread other than the owner only aborts: the owner's blocked I/O then fails, and the owner
  // frees the TLS session and descriptor itself.
  if (!onOwnerThread()) {
    Abort();
    return;
  }
  tls_.reset();
  if (socket_->Active()) socket_->Close();
}

void TLUTCPClient::SetHost(const WideString& Value) {
  if (Value == host_) return;
  // A new host drops the current connection; the next Connect goes to the new host.
  Disconnect();
  host_ = Value;
}

void TLUTCPClient::SetPort(const WideString& Value) {
  if (Value == port_) return;
  Disconnect();
  port_ = Value;
}

void TLUTCPClient::SetUseTLS(bool Value) {
  if (Value == useTLS_) return;
  useTLS_ = Value;
  // On a live connection the change takes effect at once. If the TLS handshake fails, useTLS_ is
  // turned back off.
  if (!Connected()) return;
  if (Value)
    useTLS_ = StartTLS();
  else
    StopTLS();
}

bool TLUTCPClient::StartTLS() {
  if (tls_) return true;
  if (!socket_->Active()) return false;
  auto session = std::make_unique<TSSLClient>(socket_->Handle());
  // The name sent for TLS is TLSHostName when set, else the host being connected to.
  session->SetHostName(narrow(TLSHostName.empty() ? host_ : TLSHostName));
  session->SetReuseFrom(TLSReuseFrom);
  session->SetReusableSessions(TLSReusableSessions);
  // The session is kept only after a successful handshake, so tls_ never holds a half-open
  // session.
  if (!session->Connect()) return false;
  tls_ = std::move(session);
  return true;
}

void TLUTCPClient::FinishSending() {
  if (tls_) tls_->Close();
  // The TLS close goes out first, then the write side is shut, so the peer sees the session end
  // before end of stream.
  socket_->ShutdownSend();
}

void TLUTCPClient::StopTLS() {
  tls_.reset();
  useTLS_ = false;
}

// Stores the current local time in days, in the scale that nowLocal produces.
void TLUTCPClient::touch() { lastActivity_ = nowLocal(); }

int TLUTCPClient::Send(const void* Buffer, int Count) {
  if (socket_->Aborted()) return -1;
  int r;
  if (tls_) {
    r = tls_->Write(Buffer, Count);
    // With TLS, OnSend gets the plain bytes here; on the plain path the socket's own forwarded
    // OnSend fires instead.
    if (r > 0 && OnSend) OnSend(this, static_cast<const char*>(Buffer), r);
  } else {
    r = socket_->SendBuf(Buffer, Count);
  }
  // Activity is recorded even when the send failed.
  touch();
  return r;
}

int TLUTCPClient::SendText(const AnsiString& A, const AnsiString& B) {
  AnsiString all = A + B;
  return Send(all.data(), static_cast<int>(all.size()));
}

int TLUTCPClient::SendStream(NetStream& Stream) {
  char buf[512];
  int total = 0;
  for (;;) {
    int n = Stream.Read(buf, sizeof(buf));
    // Sends in 512-byte chunks until the stream is exhausted. The result is the total sent, or the
    // first negative send result; a send of 0 ends with the total so far.
    if (n <= 0) return total;
    int sent = Send(buf, n);
    if (sent < 0) return sent;
    if (sent == 0) return total;
    total += sent;
  }
}

int TLUTCPClient::Read(void* Buffer, int Count) {
  if (socket_->Aborted()) return -1;
  int r;
  if (tls_) {
    r = tls_->Read(Buffer, Count);
    if (r > 0 && OnReceive) OnReceive(this, static_cast<const char*>(Buffer), r);
  } else {
    r = socket_->ReceiveBuf(Buffer, Count);
  }
  touch();
  return r;
}

int TLUTCPClient::Peek(void* Buffer, int Count) {
  if (socket_->Aborted()) return -1;
  // A peek fires no OnReceive and does not update the last-activity time.
  return tls_ ? tls_->Peek(Buffer, Count) : socket_->PeekBuf(Buffer, Count);
}

bool TLUTCPClient::WaitForData(int Ms) {
  if (!socket_->Active() || socket_->Aborted()) return false;
  if (!tls_) return socket_->WaitForData(Ms);
  // Bytes already decrypted are ready even when the socket has nothing new; and a
  // readable socket may carry only TLS housekeeping, so peek without blocking and keep
  // waiting until application data or the time-out.
  if (tls_->Pending() > 0) return true;
  auto deadline = Clock::now() + std::chrono::milliseconds(Ms < 0 ? 0 : Ms);
  for (;;) {
    if (!socket_->WaitReadable(remainingMs(deadline))) return false;
    char c;
    // Non-blocking only for the peek, so a record that needs more bytes returns want-read instead
    // of blocking past the deadline.
    socket_->SetBlocking(false);
    int r = tls_->Peek(&c, 1);
    int kind = r > 0 ? lockweave_error_none : tls_->ErrorKind(r);
    socket_->SetBlocking(true);
    if (r > 0) return true;
    // Only want-read means keep waiting; any other TLS error, or the deadline, ends with false.
    if (kind != lockweave_error_want_read || remainingMs(deadline) == 0) return false;
  }
}

bool TLUTCPClient::ReadUntil(AnsiString& Text, int Ms, const AnsiString& Delimiter) {
  Text.clear();
  // An empty delimiter could never be found, so the call fails at once with empty text.
  if (Delimiter.empty()) return false;
  const size_t dlen = Delimiter.size();
  std::string raw;
  // The 8-bit text ends at a zero byte, as a C string would.
  auto finish = [&](bool result) {
    auto nul = raw.find('\0');
    Text = nul == std::string::npos ? raw : raw.substr(0, nul);
    return result;
  };
  // Each round peeks up to 511 bytes but reads only through the delimiter, so anything after it
  // stays queued for the next call.
  char buf[511];
  for (;;) {
    if (!WaitForData(Ms)) return finish(false);
    int peeked = Peek(buf, sizeof(buf));
    if (peeked <= 0) return finish(false);
    // The delimiter may have begun in the bytes already taken (it can straddle packets).
    size_t carry = std::min(raw.size(), dlen - 1);
    // For example, with delimiter "\r\n": raw ends in "\r" and "\nabc" is peeked. carry = 1, the
    // window is "\r\nabc", at = 0 and take = 0+2-1 = 1, so only the "\n" is read.
    std::string window = raw.substr(raw.size() - carry);
    window.append(buf, static_cast<size_t>(peeked));
    auto at = window.find(Delimiter);
    bool found = at != std::string::npos;
    int take = found ? static_cast<int>(at + dlen - carry) : peeked;
    int got = Read(buf, take);
    if (got <= 0) return finish(false);
    raw.append(buf, static_cast<size_t>(got));
    // A short read leaves the rest queued; the next round finds the delimiter through the carried
    // bytes.
    if (found && got == take) {
      raw.resize(raw.size() - dlen);
      return finish(true);
    }
    // Gives up once more than kMaxLineLength bytes have come without a delimiter, returning what
    // was read with false.
    if (raw.size() > kMaxLineLength) return finish(false);
  }
}
