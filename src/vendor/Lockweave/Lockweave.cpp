// The TLS engine over OpenSSL. Every session verifies the peer's certificate chain against
// the system trust store (SSL_CERT_FILE/SSL_CERT_DIR override it) and the host name given
// through SetHostName; a session without a host name refuses to hand-shake, so a caller can
// never get an unchecked connection by forgetting it.
#include "vendor/Lockweave/Lockweave.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

namespace {

// Per-session state kept beside the SSL object.
int sessionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

bool isIpLiteral(const char* host) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(host);
  if (ip == nullptr) return false;
  ASN1_OCTET_STRING_free(ip);
  return true;
}

int libInit() { return OPENSSL_init_ssl(0, nullptr); }

void* clientMethod() { return const_cast<SSL_METHOD*>(TLS_client_method()); }

void* createContext(void* method) {
  SSL_CTX* ctx = SSL_CTX_new(static_cast<const SSL_METHOD*>(method));
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  // Sessions are kept by the client so data connections can resume the control session.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  return ctx;
}

void freeContext(void* ctx) { SSL_CTX_free(static_cast<SSL_CTX*>(ctx)); }

void* createSession(void* ctx) {
  if (ctx == nullptr) return nullptr;
  return SSL_new(static_cast<SSL_CTX*>(ctx));
}

void freeSession(void* ssl) { SSL_free(static_cast<SSL*>(ssl)); }

int bindSocket(void* ssl, intptr_t socket) {
  return SSL_set_fd(static_cast<SSL*>(ssl), static_cast<int>(socket));
}

int setHostName(void* handle, const char* host) {
  auto* ssl = static_cast<SSL*>(handle);
  if (ssl == nullptr || host == nullptr || *host == '\0') return 0;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  int ok;
  if (isIpLiteral(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host);  // no SNI for addresses (RFC 6066)
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = X509_VERIFY_PARAM_set1_host(param, host, 0) && SSL_set_tlsext_host_name(ssl, host);
  }
  if (ok) SSL_set_ex_data(ssl, sessionIndex(), reinterpret_cast<void*>(1));
  return ok ? 1 : 0;
}

int handshake(void* handle) {
  auto* ssl = static_cast<SSL*>(handle);
  if (ssl == nullptr) return -1;
  if (SSL_get_ex_data(ssl, sessionIndex()) == nullptr) return -1;  // no name to check against
  ERR_clear_error();
  int r = SSL_connect(ssl);
  if (r > 0 && SSL_get_verify_result(ssl) != X509_V_OK) return -1;
  return r;
}

int writeData(void* ssl, const void* buf, int n) {
  if (n <= 0) return 0;
  ERR_clear_error();
  return SSL_write(static_cast<SSL*>(ssl), buf, n);
}

int readData(void* ssl, void* buf, int n) {
  if (n <= 0) return 0;
  ERR_clear_error();
  return SSL_read(static_cast<SSL*>(ssl), buf, n);
}

int peekData(void* ssl, void* buf, int n) {
  if (n <= 0) return 0;
  ERR_clear_error();
  return SSL_peek(static_cast<SSL*>(ssl), buf, n);
}

void shutdownSession(void* ssl) {
  // One close_notify; not waiting for the peer's keeps a dead peer from blocking us.
  SSL_shutdown(static_cast<SSL*>(ssl));
}

int pending(void* ssl) { return ssl == nullptr ? 0 : SSL_pending(static_cast<SSL*>(ssl)); }

int reuseSession(void* ssl, void* fromSsl) {
  if (ssl == nullptr || fromSsl == nullptr) return 0;
  SSL_SESSION* session = SSL_get1_session(static_cast<SSL*>(fromSsl));
  if (session == nullptr) return 0;
  int ok = SSL_set_session(static_cast<SSL*>(ssl), session);
  SSL_SESSION_free(session);
  return ok;
}

// A TLS 1.3 session ticket resumes one connection only, and an upload-only connection never
// reads the fresh tickets the server sends. Servers that insist every FTP data connection
// resumes the control session then refuse the second file; TLS 1.2 sessions resume as
// often as needed.
int reusableSessions(void* ssl) { return SSL_set_max_proto_version(static_cast<SSL*>(ssl), TLS1_2_VERSION); }

int errorKind(void* ssl, int result) {
  if (result > 0) return lockweave_error_none;
  switch (SSL_get_error(static_cast<SSL*>(ssl), result)) {
    case SSL_ERROR_WANT_READ:
      return lockweave_error_want_read;
    case SSL_ERROR_WANT_WRITE:
      return lockweave_error_want_write;
    case SSL_ERROR_ZERO_RETURN:
      return lockweave_error_closed;
    default:
      return lockweave_error_failed;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* CreateSSLInterface(TLockweaveTable* table) {
  if (table == nullptr) return nullptr;
  std::memset(table, 0, sizeof(*table));
  table->Init = libInit;
  table->ClientMethod = clientMethod;
  table->CreateContext = createContext;
  table->FreeContext = freeContext;
  table->CreateSession = createSession;
  table->FreeSession = freeSession;
  table->BindSocket = bindSocket;
  table->Handshake = handshake;
  table->Write = writeData;
  table->Read = readData;
  table->Shutdown = shutdownSession;
  table->Peek = peekData;
  table->SetHostName = setHostName;
  table->Pending = pending;
  table->ReuseSession = reuseSession;
  table->ErrorKind = errorKind;
  table->ReusableSessions = reusableSessions;
  return table;
}
