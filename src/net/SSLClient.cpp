/*
 * Runs one TLS client session through the engine's entry table. The constructor loads the table
 * and creates a context. Connect creates the session, binds the socket, sets the host name and
 * runs the handshake. Read, Write, Peek and Pending then pass straight to the session. Close frees
 * the session, and the destructor closes and then frees the context.
 */
#include "net/SSLClient.h"

#include "net/SSLInterface.h"

TSSLClient::TSSLClient(int Socket) : socket_(Socket) {
  InitSSLInterface(SSLInterface());  // the initialisation entry runs once per session
  // InitSSLInterface has already loaded the library, so this returns the cached table; a null
  // table leaves the object inert and Connect answers false.
  table_ = LoadSSLInterface(SSLInterface());
  if (table_ == nullptr) return;
  method_ = table_->ClientMethod();
  context_ = table_->CreateContext(method_);
}

TSSLClient::~TSSLClient() {
  Close();
  if (context_ != nullptr) table_->FreeContext(context_);
}

bool TSSLClient::Connect() {
  if (table_ == nullptr || context_ == nullptr) return false;
  session_ = table_->CreateSession(context_);
  if (session_ == nullptr) return false;
  table_->BindSocket(session_, socket_);
  // A host name the engine refuses stops before the handshake, with lastError_ set to -1 rather
  // than an engine result.
  if (table_->SetHostName(session_, hostName_.c_str()) <= 0) {
    lastError_ = -1;
    return false;
  }
  if (reusable_) table_->ReusableSessions(session_);
  if (reuseFrom_ != nullptr && reuseFrom_->session_ != nullptr)
    table_->ReuseSession(session_, reuseFrom_->session_);
  lastError_ = table_->Handshake(session_);
  established_ = lastError_ > 0;
  return established_;
}

int TSSLClient::Read(void* Buffer, int Count) {
  if (session_ == nullptr) return -1;
  int r = table_->Read(session_, Buffer, Count);
  if (r < 0) lastError_ = r;
  return r;
}

int TSSLClient::Write(const void* Buffer, int Count) {
  if (session_ == nullptr) return -1;
  int r = table_->Write(session_, Buffer, Count);
  if (r < 0) lastError_ = r;
  return r;
}

int TSSLClient::Peek(void* Buffer, int Count) {
  if (session_ == nullptr) return -1;
  int r = table_->Peek(session_, Buffer, Count);
  if (r < 0) lastError_ = r;
  return r;
}

void TSSLClient::Close() {
  if (session_ == nullptr) return;
  // A session whose handshake failed has nothing to close politely.
  if (established_) table_->Shutdown(session_);
  established_ = false;
  table_->FreeSession(session_);
  session_ = nullptr;
}

int TSSLClient::Pending() const { return session_ == nullptr ? 0 : table_->Pending(session_); }

int TSSLClient::ErrorKind(int Result) const {
  if (session_ == nullptr) return lockweave_error_failed;
  return table_->ErrorKind(session_, Result);
}
