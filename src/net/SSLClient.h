// One TLS client session over an already connected TCP socket, run by the TLS engine
// library. Used by the one thread that owns the connection.
#pragma once

#include <string>

#include "vcl/System.h"

struct TLockweaveTable;

class TSSLClient : public TObject {
 public:
  explicit TSSLClient(int Socket);
  ~TSSLClient() override;

  // The name the server's certificate must carry; also sent as SNI. Set before Connect.
  void SetHostName(const std::string& Host) { hostName_ = Host; }
  // Resume the session of another connection to the same server (FTP data connections).
  void SetReuseFrom(const TSSLClient* Other) { reuseFrom_ = Other; }
  // Negotiate sessions that later connections can resume any number of times.
  void SetReusableSessions(bool On) { reusable_ = On; }

  // Runs the handshake; false when the engine is missing, the handshake fails or the
  // certificate does not check out.
  bool Connect();
  int Read(void* Buffer, int Count);
  int Write(const void* Buffer, int Count);
  int Peek(void* Buffer, int Count);
  // Sends the close notification and frees the session.
  void Close();

  // Decrypted bytes already waiting in the session.
  int Pending() const;
  // The lockweave_error_* kind of a result of 0 or less.
  int ErrorKind(int Result) const;

  int LastError() const { return lastError_; }
  int Socket() const { return socket_; }

 private:
  int socket_;
  void* session_ = nullptr;
  void* context_ = nullptr;
  void* method_ = nullptr;
  int lastError_ = 0;
  bool established_ = false;
  const TLockweaveTable* table_ = nullptr;
  std::string hostName_;
  const TSSLClient* reuseFrom_ = nullptr;
  bool reusable_ = false;
};
