// The TCP client against scripted peers and real proxies on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "NetFixtures.h"
#include "net/LUSocketConsts.h"
#include "net/LUSockets.h"
#include "net/NetStream.h"

using namespace nettest;

namespace {

// The client takes its port as wide text.
WideString portText(int port) { return UTF8ToWide(std::to_string(port)); }

std::unique_ptr<TLUTCPClient> clientFor(int port) {
  auto c = std::make_unique<TLUTCPClient>();
  c->SetHost(u"127.0.0.1");
  c->SetPort(portText(port));
  return c;
}

// In these tests type 1 is the proxy answered with the CONNECT scripts and type 2 the SOCKS5 one.
// Empty user and password are the defaults.
void useProxy(TLUTCPClient& c, BYTE type, int port, const WideString& user = {},
              const WideString& pass = {}) {
  TLUProxyInfo info;
  info.ProxyType = type;
  info.Host = u"127.0.0.1";
  info.Port = portText(port);
  info.UserName = user;
  info.Password = pass;
  c.Proxy().AssignInfo(info);
}

}  // namespace

TEST(Sockets, ReadUntilJoinsPacketsAndTimesOut) {
  // The line comes in three packets and its delimiter is split between two of them; the
  // short pauses only make the packets separate, nothing is timed.
  FakeServer server([&](FakeConn& c) {
    // The second packet ends in the CR and the third starts with the LF. The third also carries
    // "partial", which has no delimiter after it.
    for (const char* part : {"first li", "ne\r", "\nsecond\r\npartial"}) {
      c.send(part);
      pausePeer(30);
    }
    // Keeps the connection open while the client's 100 ms wait runs, so the last read fails by
    // time-out and not by close.
    c.readAll(3000);
  });
  auto c = clientFor(server.port());
  ASSERT_TRUE(c->Connect());
  AnsiString line;
  ASSERT_TRUE(c->ReadUntil(line, 5000, "\r\n"));
  EXPECT_EQ(line, "first line");
  ASSERT_TRUE(c->ReadUntil(line, 5000, "\r\n"));
  EXPECT_EQ(line, "second");
  // Text without a delimiter: false once no more data comes within the time-out.
  EXPECT_FALSE(c->ReadUntil(line, 100, "\r\n"));
  EXPECT_EQ(line, "partial");
}

TEST(Sockets, SendStreamAndEvents) {
  std::string received;
  FakeServer server([&](FakeConn& c) { received = c.readAll(); });
  auto c = clientFor(server.port());
  int connects = 0, sentBytes = 0;
  // Counts only events whose sender is this client.
  c->OnConnect = [&](TObject* s) { connects += s == c.get(); };
  c->OnSend = [&](TObject*, const char*, int n) { sentBytes += n; };
  ASSERT_TRUE(c->Connect());
  EXPECT_EQ(connects, 1);
  MemoryNetStream empty("");
  EXPECT_EQ(c->SendStream(empty), 0);
  std::string data(1500, 'x');
  // A repeating alphabet pattern makes a shifted or reordered byte show up in the final
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  MemoryNetStream stream(data);
  stream.SetPosition(100);
  // Sending starts from the stream position: 1500 - 100 = 1400 bytes.
  EXPECT_EQ(c->SendStream(stream), 1400);
  EXPECT_EQ(sentBytes, 1400);
  EXPECT_GT(c->LastActivity(), 0);
  // Setting the host it already has keeps the connection; a new one drops it.
  c->SetHost(u"127.0.0.1");
  EXPECT_TRUE(c->Connected());
  c->SetPort(u"1");
  EXPECT_FALSE(c->Connected());
  // The script's readAll ends when SetPort drops the connection, so after the join received is
  // complete.
  server.join();
  EXPECT_EQ(received, data.substr(100));
}

TEST(Sockets, ConnectFailuresAreReportedWithSocketCodes) {
  // freePort has closed its listener, so a connect to this port is refused.
  int refused = freePort();  // nobody listens there now
  // Both a zero and a 2000 ms connect time-out must end with WSAECONNREFUSED as the last reported
  // error.
  for (int timeout : {0, 2000}) {
    auto c = clientFor(refused);
    c->SetConnectTimeout(timeout);
    std::vector<int> errors;
    c->OnError = [&](TObject*, int code) { errors.push_back(code); };
    EXPECT_FALSE(c->Connect()) << timeout;
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), WSAECONNREFUSED) << timeout;
  }
  // Host names that DNS cannot carry, or that would inject lines, never reach a resolver.
  for (const WideString& host : {WideString(256, u'a'), WideString(u"local\r\nhost"), WideString()}) {
    // A 256-character name, a name containing CR LF, and an empty name must each fail with
    // WSAEINVAL.
    TLUTCPClient c;
    c.SetHost(host);
    c.SetPort(u"80");
    int code = 0;
    c.OnError = [&](TObject*, int e) { code = e; };
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(code, WSAEINVAL);
  }
}

TEST(Sockets, DisconnectFromAnotherThreadBreaksABlockedWait) {
  FakeServer server([](FakeConn& c) { c.readAll(15000); });
  auto c = clientFor(server.port());
  ASSERT_TRUE(c->Connect());
  auto start = std::chrono::steady_clock::now();
  // Fires 50 ms in, while the main thread is blocked in a 10 s ReadUntil.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c->Disconnect();  // not the owning thread: aborts, does not free
  });
  AnsiString line;
  EXPECT_FALSE(c->ReadUntil(line, 10000, "\r\n"));
  canceller.join();
  // Finishing well under the 10 s time-out shows the wait was cut short and did not simply expire.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(c->Connected());
  // After the abort, sending reports an error with a negative result.
  EXPECT_LT(c->Send("x", 1), 0);
  c->Disconnect();  // the owner closes
  // Only the owner's Disconnect leaves the socket inactive.
  EXPECT_FALSE(c->Socket().Active());
}

// ---------------------------------------------------------------------------------------
// Proxies against scripted peers: exact bytes and every answer.

TEST(HttpProxy, ConnectAnswers) {
  // Each case pairs a proxy answer with whether Connect should succeed; only a 200 status counts.
  struct Case {
    const char* answer;
    bool ok;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\r\nProxy-agent: x\r\nVia: y\r\n\r\n", true},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", false},
      {"HTTP/1.1 2000 odd\r\n\r\n", false},
      {"garbage\r\n\r\n", false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.answer);
    std::string request;
    FakeServer proxy([&](FakeConn& c) {
      // Collects header lines up to the empty line. The final blank CR LF is not added, and a
      // time-out also ends the loop.
      for (std::string l; !(l = c.readLine()).empty();) request += l + "\r\n";
      c.send(cs.answer);
      // Sent together with the answer, so the client must not read past the end of the header.
      c.send("payload");
      c.readAll(2000);
    });
    TLUTCPClient c;
    c.SetHost(u"example.com");
    c.SetPort(u"443");
    useProxy(c, 1, proxy.port(), u"user", u"pa:ss");
    EXPECT_EQ(c.Connect(), cs.ok);
    // The request is the same in every case because it is sent before any answer is read.
    EXPECT_EQ(request, "CONNECT example.com:443 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYTpzcw==\r\n");
    if (cs.ok) {
      char buf[7];
      ASSERT_TRUE(c.WaitForData(2000));
      ASSERT_EQ(c.Read(buf, 7), 7);
      EXPECT_EQ(std::string(buf, 7), "payload");  // the tunnel starts right after the header
    } else {
      // After a refused answer the client has closed its socket.
      EXPECT_FALSE(c.Socket().Active());
    }
    c.Disconnect();
  }
}

TEST(HttpProxy, RefusesLineBreaksInTargetAndCredentials) {
  std::string got;
  FakeServer proxy([&](FakeConn& c) { got = c.readAll(2000); });
  TLUTCPClient c;
  c.SetHost(u"example.com");
  c.SetPort(u"80");
  useProxy(c, 1, proxy.port(), u"user\r\nX-Injected: 1", u"p");
  EXPECT_FALSE(c.Connect());
  // Joining first makes sure got holds everything the proxy received before it is checked.
  proxy.join();
  // Nothing reached the proxy, so the request with CR LF in the credentials was refused before
  // sending.
  EXPECT_EQ(got, "");
}

namespace {

// With the defaults the client connects, as the first Socks5Proxy test shows. Tests replace single
// replies to reach each error path.
struct SocksScript {
  std::string methodReply = std::string("\x05\x00", 2);
  std::string authReply = std::string("\x01\x00", 2);
  std::string connectReply = std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1f\x90", 10);
};

// Runs a SOCKS5 exchange; returns the bytes the client sent.
std::string socksExchange(TLUTCPClient& c, const SocksScript& s, bool withAuth, bool& ok,
                          std::string& error) {
  std::string sent;
  FakeServer proxy([&](FakeConn& conn) {
    // The client's first message is read as exactly 3 bytes.
    sent += conn.readExact(3);
    conn.send(s.methodReply);
    if (withAuth) {
      std::string head = conn.readExact(2);
      // The second header byte gives the user length. The single byte after the user gives the
      // password length.
      std::string user = conn.readExact(static_cast<unsigned char>(head[1]));
      std::string plen = conn.readExact(1);
      sent += head + user + plen + conn.readExact(static_cast<unsigned char>(plen[0]));
      conn.send(s.authReply);
    }
    // If all 5 header bytes arrived, the last one sets how many further bytes to read, plus 2.
    std::string head = conn.readExact(5);
    sent += head;
    // A short header means the client stopped early, so nothing more is read and sent holds only
    // what arrived.
    if (head.size() == 5) sent += conn.readExact(static_cast<unsigned char>(head[4]) + 2);
    conn.send(s.connectReply);
    conn.readAll(1000);
  });
  useProxy(c, 2, proxy.port(), withAuth ? u"bob" : u"", withAuth ? u"secret" : u"");
  ok = false;
  error.clear();
  // Protocol failures come as ESocksProxyError. Its text goes to error, and ok stays false.
  try {
    ok = c.Connect();
  } catch (const ESocksProxyError& e) {
    error = e.what();
  }
  // Disconnecting before the join lets the script's readAll end at the close rather than after its
  // 1 s time-out.
  c.Disconnect();
  proxy.join();
  return sent;
}

}  // namespace

TEST(Socks5Proxy, ExactBytesWithAndWithoutCredentials) {
  TLUTCPClient c;
  c.SetHost(u"files.example");
  c.SetPort(u"8080");
  bool ok;
  std::string error;
  std::string sent = socksExchange(c, SocksScript{}, false, ok, error);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(sent, std::string("\x05\x01\x00", 3) + std::string("\x05\x01\x00\x03\x0d", 5) + "files.example" +
                      std::string("\x1f\x90", 2));

  SocksScript withAuth;
  withAuth.methodReply = std::string("\x05\x02", 2);
  sent = socksExchange(c, withAuth, true, ok, error);
  EXPECT_TRUE(ok) << error;
  // Checks the first 15 bytes: the 3-byte greeting, 2 header bytes, 3 for "bob", 1 length byte and
  // 6 for "secret". The connect request after them is not compared.
  EXPECT_EQ(sent.substr(0, 3 + 2 + 3 + 1 + 6),
            std::string("\x05\x01\x02\x01\x03", 5) + "bob" + "\x06" + "secret");
}

TEST(Socks5Proxy, EveryReplyCode) {
  // Indexed by reply code; entry 0 is never read.
  const char16_t* texts[] = {nullptr,
                             sSocksGeneralFailure,
                             sSocksNotAllowed,
                             sSocksNetworkUnreachable,
                             sSocksHostUnreachable,
                             sSocksConnectionRefused,
                             sSocksTTLExpired,
                             sSocksCommandNotSupported,
                             sSocksAddressNotSupported};
  TLUTCPClient c;
  c.SetHost(u"h");
  c.SetPort(u"1");
  // Codes 9 and 10 fall past the table and must map to sSocksUnknownError.
  for (int code = 1; code <= 10; ++code) {
    SocksScript s;
    // Only the second byte of the reply changes across the cases.
    s.connectReply =
        std::string("\x05", 1) + static_cast<char>(code) + std::string("\x00\x01\0\0\0\0\0\0", 8);
    bool ok;
    std::string error;
    socksExchange(c, s, false, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, code <= 8 ? WideToUTF8(texts[code]) : WideToUTF8(sSocksUnknownError)) << code;
    EXPECT_FALSE(c.Socket().Active());
  }
  // Replies by address type: domain and IPv6 addresses are read whole.
  for (std::string reply : {std::string("\x05\x00\x00\x03\x04host\x00\x50", 11),
                            std::string("\x05\x00\x00\x04", 4) + std::string(16, '\1') + "\x00\x50"}) {
    SocksScript s;
    // The extra "tail" after a complete reply must not disturb the connect.
    s.connectReply = reply + "tail";
    bool ok;
    std::string error;
    socksExchange(c, s, false, ok, error);
    EXPECT_TRUE(ok) << error;
  }
}

TEST(Socks5Proxy, RefusedMethodsAndCredentials) {
  TLUTCPClient c;
  c.SetHost(u"h");
  c.SetPort(u"1");
  bool ok;
  std::string error;
  SocksScript refused;
  // With this method reply the error is sSocksInvalidAuthMethod, and with the refused login below
  // it is sSocksAuthError.
  refused.methodReply = std::string("\x05\xff", 2);
  socksExchange(c, refused, false, ok, error);
  EXPECT_EQ(error, WideToUTF8(sSocksInvalidAuthMethod));
  SocksScript badLogin;
  badLogin.methodReply = std::string("\x05\x02", 2);
  badLogin.authReply = std::string("\x01\x01", 2);
  socksExchange(c, badLogin, true, ok, error);
  EXPECT_EQ(error, WideToUTF8(sSocksAuthError));
  // A name longer than its length byte can say is refused before anything is sent.
  c.SetHost(WideString(256, u'h'));
  std::string sent = socksExchange(c, SocksScript{}, false, ok, error);
  EXPECT_FALSE(ok);
  // The empty sent confirms the proxy received nothing.
  EXPECT_EQ(sent, "");
}

TEST(Socks5Proxy, SilentProxyTimesOut) {
  FakeServer proxy([](FakeConn& c) { c.readAll(3000); });
  TLUTCPClient c;
  c.SetHost(u"h");
  c.SetPort(u"1");
  // 200 ms is far below the proxy's 3 s silence, so the client's own time-out must end the connect
  // with the text "timeout".
  c.SetConnectTimeout(200);
  useProxy(c, 2, proxy.port());
  try {
    c.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const ESocksProxyError& e) {
    EXPECT_STREQ(e.what(), "timeout");
  }
  EXPECT_FALSE(c.Socket().Active());
}

// ---------------------------------------------------------------------------------------
// Real proxies.

namespace {

// An echo peer behind the proxies.
std::unique_ptr<FakeServer> echoServer() {
  // Answers one line with "echo:" and the line, then holds the connection open up to 2 s.
  return std::make_unique<FakeServer>([](FakeConn& c) {
    bool ok;
    std::string line = c.readLine(&ok);
    if (ok) c.send("echo:" + line + "\r\n");
    c.readAll(2000);
  });
}

void expectEcho(TLUTCPClient& c) {
  ASSERT_TRUE(c.Connect());
  c.SendText("hello\r\n");
  AnsiString line;
  ASSERT_TRUE(c.ReadUntil(line, 5000, "\r\n"));
  EXPECT_EQ(line, "echo:hello");
  c.Disconnect();
}

}  // namespace

TEST(RealProxies, Tinyproxy) {
  if (!haveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
  TempDir dir;
  int port = freePort();
  auto echo = echoServer();
  // The proxy listens on the free port and only lets CONNECT reach the echo server's port. It
  // requires bob/secret.
  writeFile(dir.file("tinyproxy.conf"), "Port " + std::to_string(port) +
                                            "\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\n"
                                            "ConnectPort " +
                                            std::to_string(echo->port()) +
                                            "\nBasicAuth bob secret\nLogLevel Info\n");
  ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", dir.file("tinyproxy.conf")}, dir.file("log"));
  // On failure, the proxy log is shown in the message.
  ASSERT_TRUE(waitForPort(port)) << readFile(dir.file("log"));
  {
    auto c = clientFor(echo->port());
    useProxy(*c, 1, port, u"bob", u"wrong");
    // The wrong password must fail. This client is destroyed at the closing brace, before the next
    // one connects.
    EXPECT_FALSE(c->Connect());  // 407
  }
  auto c = clientFor(echo->port());
  useProxy(*c, 1, port, u"bob", u"secret");
  expectEcho(*c);
}

TEST(RealProxies, Microsocks) {
  if (!haveProgram("/usr/bin/microsocks")) GTEST_SKIP() << "microsocks not installed";
  TempDir dir;
  int port = freePort();
  auto echo = echoServer();
  // microsocks listens on the free port and requires user bob with password secret.
  ChildProcess proxy(
      {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "bob", "-P", "secret"},
      dir.file("log"));
  ASSERT_TRUE(waitForPort(port));
  auto c = clientFor(echo->port());
  useProxy(*c, 2, port, u"bob", u"secret");
  expectEcho(*c);
}
