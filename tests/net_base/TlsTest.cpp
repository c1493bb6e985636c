// TLS sessions against openssl s_server with a test CA made by the fixture.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "NetFixtures.h"
#include "net/LUSockets.h"
#include "net/SSLClient.h"
#include "net/SSLInterface.h"

using namespace nettest;

namespace {

// openssl s_server answering "GET /" with its status page, with the given certificate.
class TlsServer {
 public:
  // Members are built in declaration order: dir_, then port_, then proc_. So the log folder and
  // port exist before the server starts. ready_ then records whether the port answered within the
  // default 5 s.
  TlsServer(const std::string& cert, const std::string& key)
      : port_(freePort()),
        proc_({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port_),
               "-cert", cert, "-key", key},
              dir_.file("log")) {
    ready_ = waitForPort(port_);
  }
  int port() const { return port_; }
  bool ready() const { return ready_; }
  std::string log() const { return readFile(dir_.file("log")); }

 private:
  TempDir dir_;
  int port_;
  ChildProcess proc_;
  bool ready_ = false;
};

// The client has TLS on and a 5 s connect time-out.
std::unique_ptr<TLUTCPClient> tlsClient(const WideString& host, int port) {
  auto c = std::make_unique<TLUTCPClient>();
  c->SetHost(host);
  c->SetPort(UTF8ToWide(std::to_string(port)));
  c->SetUseTLS(true);
  c->SetConnectTimeout(5000);
  return c;
}

}  // namespace

TEST(Tls, VerifiedSessionCarriesDataAndCountsDecryptedBytes) {
  const auto& certs = testCerts();
  TlsServer server(certs.serverCert, certs.serverKey);
  ASSERT_TRUE(server.ready()) << server.log();
  // Both host forms must verify against the server certificate's names.
  for (const WideString host : {u"localhost", u"127.0.0.1"}) {
    SCOPED_TRACE(WideToUTF8(host));
    auto c = tlsClient(host, server.port());
    ASSERT_TRUE(c->Connect());
    ASSERT_NE(c->TLSSession(), nullptr);
    c->SendText("GET / HTTP/1.0\r\n\r\n");
    AnsiString line;
    ASSERT_TRUE(c->ReadUntil(line, 5000, "\r\n"));
    EXPECT_EQ(line.substr(0, 12), "HTTP/1.0 200");
    // What the session has already decrypted counts as data even though the socket
    // itself has nothing new to read.
    char b;
    // Reading one byte past the status line leaves decrypted bytes buffered in the session.
    ASSERT_EQ(c->Read(&b, 1), 1);
    ASSERT_GT(c->TLSSession()->Pending(), 0);
    EXPECT_TRUE(c->WaitForData(0));
    c->Disconnect();
  }
}

TEST(Tls, CertificateForAnotherHostIsRefused) {
  const auto& certs = testCerts();
  TlsServer server(certs.wrongCert, certs.wrongKey);
  ASSERT_TRUE(server.ready()) << server.log();
  auto c = tlsClient(u"localhost", server.port());
  // A certificate for another name fails the connect. It leaves no open socket and no session.
  EXPECT_FALSE(c->Connect());
  EXPECT_FALSE(c->Socket().Active());
  EXPECT_EQ(c->TLSSession(), nullptr);
}

TEST(Tls, StartTLSOnAnOpenConnection) {
  const auto& certs = testCerts();
  TlsServer server(certs.serverCert, certs.serverKey);
  ASSERT_TRUE(server.ready());
  auto c = tlsClient(u"localhost", server.port());
  c->SetUseTLS(false);
  ASSERT_TRUE(c->Connect());
  c->SetUseTLS(true);  // runs the handshake now
  EXPECT_TRUE(c->GetUseTLS());
  EXPECT_NE(c->TLSSession(), nullptr);
  // Switching TLS off again drops the session.
  c->SetUseTLS(false);
  EXPECT_EQ(c->TLSSession(), nullptr);
}

TEST(Tls, LibraryLoadsOnceAndAMissingLibraryFailsTheConnect) {
  const auto& certs = testCerts();
  TlsServer server(certs.serverCert, certs.serverKey);
  ASSERT_TRUE(server.ready());
  {
    // Sessions built with -1 still trigger the library load. The third session must reuse the
    // module pointer the first two loaded.
    TSSLClient first(-1), second(-1);
    void* module = SSLInterface().Module;
    ASSERT_NE(module, nullptr);
    TSSLClient third(-1);
    EXPECT_EQ(SSLInterface().Module, module);
  }
  // Unloading first makes the next connect try to load the missing library name, which must fail
  // the connect.
  UnloadSSLInterface(SSLInterface());
  SetSSLLibraryName("libLockweaveMissing.so");
  auto c = tlsClient(u"localhost", server.port());
  EXPECT_FALSE(c->Connect());
  EXPECT_FALSE(c->Socket().Active());
  // With the real name restored and the library unloaded, the next connect loads it afresh and
  // succeeds.
  SetSSLLibraryName("libLockweave.so");
  UnloadSSLInterface(SSLInterface());
  auto again = tlsClient(u"localhost", server.port());
  EXPECT_TRUE(again->Connect());
}

TEST(Tls, BindingInitialisesEverySessionAndJudgesResults) {
  UnloadSSLInterface(SSLInterface());
  SetSSLLibraryName("libFakeLockweave.so");
  ASSERT_NE(LoadSSLInterface(SSLInterface()), nullptr);
  auto initCount = reinterpret_cast<int (*)()>(dlsym(SSLInterface().Module, "FakeLockweaveInitCount"));
  auto setResults =
      reinterpret_cast<void (*)(int, int)>(dlsym(SSLInterface().Module, "FakeLockweaveSetResults"));
  ASSERT_TRUE(initCount && setResults);
  const int before = initCount();
  {
    TSSLClient first(3), second(4);
    EXPECT_EQ(initCount(), before + 2);  // loaded once, initialised per session
    struct Case {
      int handshake;
      bool ok;
    } cases[] = {{1, true}, {0, false}, {-1, false}, {-80, false}};
    for (const auto& c : cases) {
      // Each new session's handshake returns c.handshake, and its reads return -7.
      setResults(c.handshake, -7);
      TSSLClient session(5);
      EXPECT_EQ(session.Connect(), c.ok) << c.handshake;
      EXPECT_EQ(session.LastError(), c.handshake);
      if (c.ok) {
        char b;
        EXPECT_EQ(session.Read(&b, 1), -7);
        EXPECT_EQ(session.LastError(), -7);
      }
    }
  }
  SetSSLLibraryName("libLockweave.so");
  UnloadSSLInterface(SSLInterface());
}
