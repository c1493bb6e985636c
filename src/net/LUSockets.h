// The TCP client every network connection of the suite uses: a blocking BSD socket with
// options and an optional connect time-out, an optional HTTP CONNECT or SOCKS5 proxy in
// front, an optional TLS session on top, and helpers to send text and streams and to read
// up to a delimiter. Socket errors never raise; they are reported through OnError with
// Windows Sockets codes and show as failed results.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/WinDef.h"
#include "platform/rtl/Exceptions.h"
#include "vcl/System.h"

class TSSLClient;
class NetStream;

// Windows Sockets error codes the socket layer reports.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;

// A Windows Sockets code for a system errno value.
int SocketErrorFromErrno(int err);

using TSocketNotifyEvent = std::function<void(TObject* Sender)>;
using TSocketErrorEvent = std::function<void(TObject* Sender, int SocketError)>;
using TSocketDataEvent = std::function<void(TObject* Sender, const char* Buffer, int Length)>;

// Host names longer than this (what DNS can carry) are refused.
constexpr size_t kMaxHostNameLength = 255;
// True when Text can go into a host name, credentials or a protocol line: no control
// characters (CR and LF would start a new line of the protocol) and at most MaxLength bytes.
bool IsSafeProtocolText(const AnsiString& Text, size_t MaxLength);

// The platform-side TCP client: one blocking socket with the suite's options.
class TTcpClientEx : public TObject {
 public:
  explicit TTcpClientEx(TObject* Owner = nullptr);
  ~TTcpClientEx() override;

  // Settings (take effect when the socket is created; see SetLinger/SetSendBufSize).
  int ConnectTimeout = 0;  // ms; 0 is a blocking connect
  bool NoDelay = false;
  int SendTimeout = 0;        // ms, SO_SNDTIMEO when not 0
  int SendBufSize = 8192;     // 0 or less: the system's own sizing
  int ReceiveTimeout = 0;     // ms, SO_RCVTIMEO when not 0
  int ReceiveBufSize = 8192;  // 0 or less: the system's own sizing
  bool LingerOn = false;
  int LingerTime = 0;  // seconds

  AnsiString RemoteHost;
  AnsiString RemotePort;

  TSocketNotifyEvent OnConnect, OnDisconnect;
  TSocketErrorEvent OnError;
  TSocketDataEvent OnReceive, OnSend;

  // Resolves RemoteHost and connects; with ConnectTimeout the wait is bounded.
  bool Connect();
  // Closes the socket. Only the thread that uses the socket may call it.
  void Close();
  // Any thread: marks the socket aborted and shuts it down, so a blocked call returns.
  void Abort();

  bool Active() const { return fd_ >= 0; }
  bool Connected() const { return fd_ >= 0 && connected_ && !aborted_.load(); }
  bool Aborted() const { return aborted_.load(); }
  int Handle() const { return fd_; }

  int SendBuf(const void* Buffer, int Count);
  int ReceiveBuf(void* Buffer, int Count);
  int PeekBuf(void* Buffer, int Count);
  // True when within Ms the socket becomes readable and a one-byte peek returns a byte
  // (a connection closed by the peer gives false).
  bool WaitForData(int Ms);
  // True when within Ms the socket becomes readable (or has an error or end to report).
  bool WaitReadable(int Ms);
  // Switches the socket between blocking and non-blocking mode.
  void SetBlocking(bool Blocking);

  void SetLinger(bool On, int Seconds);
  void SetSendBufSize(int Size);
  // Half-closes the sending side so the peer sees the end of the data.
  void ShutdownSend();

  // Reports a socket error; would-block during a time-out connect is not reported.
  void SocketError(int Code);

 private:
  bool connectTo(const struct addrinfo* ai);
  void applyOptions();
  int fd_ = -1;
  bool connected_ = false;
  bool connectingWithTimeout_ = false;
  bool wouldBlock_ = false;
  std::atomic<bool> aborted_{false};
  std::mutex closeLock_;  // orders Close against Abort from another thread
};

// Proxy settings: type 0 direct, 1 HTTP CONNECT, 2 SOCKS5.
struct TLUProxyInfo {
  BYTE ProxyType = 0;
  WideString Host;
  WideString Port;
  WideString UserName;
  WideString Password;
};

// The process-wide default every new client copies; empty (direct).
TLUProxyInfo& DefaultProxyInfo();

QF_DECLARE_EXCEPTION(ESocksProxyError, Exception);

class TLUTCPClient;

class TLUTCPProxy : public TObject {
 public:
  explicit TLUTCPProxy(TLUTCPClient* Owner) : owner_(Owner) {}
  void Assign(const TLUTCPProxy& Other);
  void AssignInfo(const TLUProxyInfo& Info);
  bool HasCredentials() const { return !UserName.empty(); }

  bool Connect(const WideString& Host, const WideString& Port);
  bool HttpConnect(const WideString& Host, const WideString& Port);
  bool Socks5Connect(const WideString& Host, const WideString& Port);

  BYTE ProxyType = 0;
  WideString ProxyHost;
  WideString ProxyPort;
  WideString UserName;
  WideString Password;
  int HandshakeTimeout = 10000;

 private:
  // Reads exactly Count bytes, waiting up to the handshake time-out for each part;
  // raises "timeout" when nothing comes. False when the peer closed early.
  bool socksRead(void* Buffer, int Count);
  TLUTCPClient* owner_;
};

class TLUTCPClient : public TObject {
 public:
  TLUTCPClient();
  ~TLUTCPClient() override;

  bool Connected() const;
  bool Connect();
  // Closes the connection. From a thread other than the one that connected, it only
  // aborts: the blocked call returns, and the owning thread frees and closes later.
  void Disconnect();
  // Any thread: abort flag and socket shutdown.
  void Abort();
  // The calling thread becomes the one that closes the connection (say, the thread that
  // frees the client after the worker that used it has ended).
  void ClaimOwnership() { owner_ = std::this_thread::get_id(); }

  const WideString& GetHost() const { return host_; }
  const WideString& GetPort() const { return port_; }
  void SetHost(const WideString& Value);
  void SetPort(const WideString& Value);
  bool GetUseTLS() const { return useTLS_; }
  void SetUseTLS(bool Value);

  // The name the server's certificate must match; the Host when empty. FTP data
  // connections go to an address but check the control connection's name.
  WideString TLSHostName;
  // A TLS client whose session a new TLS session resumes (FTP data connections).
  const TSSLClient* TLSReuseFrom = nullptr;
  // Sessions that several later connections resume (FTP control and data connections).
  bool TLSReusableSessions = false;

  bool StartTLS();
  void StopTLS();
  const TSSLClient* TLSSession() const { return tls_.get(); }

  // Ends what this side sends (TLS close notification, then the socket's sending half)
  // while the peer may still answer; the peer sees the end of the data with nothing lost.
  void FinishSending();

  int Send(const void* Buffer, int Count);
  int SendText(const AnsiString& A, const AnsiString& B = AnsiString());
  int SendStream(NetStream& Stream);
  int Read(void* Buffer, int Count);
  int Peek(void* Buffer, int Count);
  bool WaitForData(int Ms);
  bool ReadUntil(AnsiString& Text, int Ms, const AnsiString& Delimiter);

  bool IsProxied() const { return Proxy().ProxyType != 0; }
  bool IsHttpProxy() const { return Proxy().ProxyType == 1; }
  int GetConnectTimeout() const { return socket_->ConnectTimeout; }
  void SetConnectTimeout(int Ms) { socket_->ConnectTimeout = Ms; }

  TTcpClientEx& Socket() { return *socket_; }
  TLUTCPProxy& Proxy() { return *proxy_; }
  const TLUTCPProxy& Proxy() const { return *proxy_; }
  double LastActivity() const { return lastActivity_; }

  TSocketErrorEvent OnError;
  TSocketNotifyEvent OnDisconnect, OnConnect;
  TSocketDataEvent OnReceive, OnSend;

  // Longest line ReadUntil collects before giving up on a peer that never ends one.
  static constexpr size_t kMaxLineLength = 1 << 20;

 private:
  friend class TLUTCPProxy;
  bool onOwnerThread() const;
  void touch();
  std::unique_ptr<TTcpClientEx> socket_;
  std::unique_ptr<TSSLClient> tls_;
  std::unique_ptr<TLUTCPProxy> proxy_;
  WideString host_, port_;
  bool useTLS_ = false;
  double lastActivity_ = 0;
  std::atomic<std::thread::id> owner_;
};
