// The HTTP client against scripted peers on 127.0.0.1: request bytes, keep-alive on a
// stepped clock, retries, bodies (chunked, compressed), redirects and conditional
// downloads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "NetFixtures.h"
#include "foundation/WideFileUtils.h"
#include "net/CookieMgr.h"
#include "net/HTTPClient.h"
#include "platform/kernel/Clock.h"
#include "platform/rtl/SysUtils.h"

using namespace nettest;

namespace {

// A clock that only moves when the test steps it.
class StepClock : public IClock {
 public:
  // Ticks start at a large nonzero value and change only through step or Sleep, so keep-alive
  // deadlines depend on the test alone; wall time still comes from the real clock.
  std::uint64_t TickCount64() override { return ticks_; }
  std::uint64_t SystemTime100ns() override { return RealClock().SystemTime100ns(); }
  // Sleep advances the virtual ticks instead of blocking, so a wait in client code returns at once
  // with the time moved on.
  void Sleep(DWORD ms) override { ticks_ += ms; }
  bool IsVirtual() const override { return true; }
  void step(std::uint64_t ms) { ticks_ += ms; }

 private:
  // Atomic so the ticks can be read and stepped without a lock.
  std::atomic<std::uint64_t> ticks_{1000000};
};

class ClockGuard {
 public:
  // Installs the given clock for the guard's scope and puts back whatever SetClock returned as the
  // previous clock, also when an assertion leaves the test early.
  explicit ClockGuard(IClock* c) : prev_(SetClock(c)) {}
  ~ClockGuard() { SetClock(prev_); }

 private:
  IClock* prev_;
};

WideString W(const std::string& s) { return UTF8ToWide(s); }

std::string url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Reads a request head (through the empty line), lines joined with CR LF.
std::string readHead(FakeConn& c) {
  // Returns what was read so far if the connection ends first; an empty result means the peer
  // closed before sending a request, which the keep-alive handlers use as their signal to stop.
  std::string head;
  for (;;) {
    bool ok = false;
    std::string line = c.readLine(&ok);
    if (!ok) return head;
    head += line + "\r\n";
    if (line.empty()) return head;
  }
}

// Builds a 200 reply with an exact Content-Length; by default it asks for the connection to be
// closed, so the client does not keep it.
std::string response(const std::string& body, const std::string& extra = "Connection: close\r\n") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Keep-alive reply headers with a 5-second timeout and a limit of 100 requests, the values the
// keep-alive and accessor tests read back.
const std::string kKeep = "Connection: Keep-Alive\r\nKeep-Alive: timeout=5, max=100\r\n";

std::string get(THTTPClient& c, const std::string& u, bool* ok = nullptr) {
  TStringStream s;
  // Empty post data and no range make this a plain GET; the body that reached the stream is
  // returned even when the request fails, and the result goes to ok only if asked for.
  bool r = HttpRequestToStream(&c, W(u), "", &s, 0, false, 0, 0);
  if (ok) *ok = r;
  return s.DataString();
}

std::string gzipped(const std::string& data, const char* name) {
  z_stream z{};
  // Window bits 31, that is 15 plus 16, make zlib write a gzip wrapper; a non-null name is put
  // into the gzip header.
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  gz_header h{};
  h.name = reinterpret_cast<Bytef*>(const_cast<char*>(name));
  if (name) deflateSetHeader(&z, &h);
  // A single Z_FINISH call with room for the input plus 256 bytes is enough for the inputs used
  // here, which are small or highly compressible; out is then cut to total_out.
  std::string out(data.size() + 256, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string rawDeflated(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate with no zlib or gzip wrapper, the form the client must
  // accept for Content-Encoding: deflate.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 256, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

class HttpClientTest : public ::testing::Test {
 protected:
  // Cookies live in one store for the whole process, so each test starts with it empty.
  void SetUp() override { GetCookieManager()->Clear(); }
};

// The space in the path is sent as %20, the query goes out as given, and DocumentName keeps the
// last path segment together with its query.
TEST_F(HttpClientTest, GetSendsExactRequestBytes) {
  std::string seen;
  FakeServer server([&](FakeConn& c) {
    seen = readHead(c);
    c.send(response("hello"));
  });
  THTTPClient client;
  bool ok = false;
  EXPECT_EQ(get(client, url(server.port(), "/a b/file.xml?x=1"), &ok), "hello");
  EXPECT_TRUE(ok);
  server.join();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(seen, "GET /a%20b/file.xml?x=1 HTTP/1.1\r\nHost: " + host +
                      "\r\nAccept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.00)\r\nConnection: Keep-Alive\r\n"
                      "Accept-Encoding: gzip,deflate\r\n\r\n");
  EXPECT_EQ(client.DocumentName(), u"file.xml?x=1");
  EXPECT_EQ(client.GetState(), kHttpStateDone);
}

TEST_F(HttpClientTest, FormPostAndRangeLines) {
  std::string seen, body;
  FakeServer server([&](FakeConn& c) {
    seen = readHead(c);
    body = c.readExact(7);
    c.send(response("ok"));
  });
  THTTPClient client;
  // With keep-alive off, the head must ask the server to close the connection.
  client.KeepAlive = false;
  client.AcceptGzip = false;
  client.UserAgent.clear();
  TStringStream out;
  // Non-empty post data makes this a form POST, and the true flag with 100 and 50 yields Range:
  // bytes=100-149, whose last byte is 100 + 50 - 1.
  EXPECT_TRUE(
      HttpRequestToStream(&client, W(url(server.port(), "/post")), "a=1&b=2", &out, 0, true, 100, 50));
  server.join();
  EXPECT_NE(seen.find("POST /post HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(seen.find("\r\nRange: bytes=100-149\r\n"), std::string::npos);
  EXPECT_NE(seen.find("\r\nConnection: close\r\n"), std::string::npos);
  // Content-Length 7 is the size of a=1&b=2, which the handler reads with readExact(7).
  EXPECT_NE(
      seen.find(
          "\r\nContent-Type:application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: 7\r\n\r\n"),
      std::string::npos);
  EXPECT_EQ(body, "a=1&b=2");
  EXPECT_EQ(out.DataString(), "ok");
}

TEST_F(HttpClientTest, MultipartBodyMatchesItsLength) {
  std::string seen, body;
  FakeServer server([&](FakeConn& c) {
    seen = readHead(c);
    // at + 15 skips the 15 characters of Content-Length:, and stoul skips the space after it, so
    // the handler reads exactly as many body bytes as the client announced.
    auto at = seen.find("Content-Length:");
    body = c.readExact(std::stoul(seen.substr(at + 15)));
    c.send(response(""));
  });
  THTTPClient client;
  TStringStream a("one"), b("two");
  // A quote in a field name and angle brackets in a file name are expected as &quot;, &lt; and
  // &gt;; the part with an empty file name gets neither a filename nor a Content-Type line.
  std::vector<TMultiPartFormData> parts{{u"f\"1", u"", &a}, {u"up", u"x<y>.jpg", &b}};
  ASSERT_TRUE(client.Request(W(url(server.port(), "/m")), parts, 0, false, 0, 0, false));
  TStringStream out;
  // The reply body is read with ReadHttpBody once Request has returned.
  client.ReadHttpBody(&out);
  server.join();
  EXPECT_NE(
      seen.find("Content-Type:multipart/form-data; boundary=---------------------------7d7da1b60556\r\n"),
      std::string::npos);
  const std::string d = "-----------------------------7d7da1b60556\r\n";
  EXPECT_EQ(body, d + "Content-Disposition: form-data; name=\"f&quot;1\"\r\n\r\none\r\n" + d +
                      "Content-Disposition: form-data; name=\"up\"; filename=\"x&lt;y&gt;.jpg\"\r\n"
                      "Content-Type:file\r\n\r\ntwo\r\n" +
                      d);
}

// The handler serves requests on one connection until the client closes it. /1 and /2 share the
// first connection because 2000 ms is within the 5-second timeout; stepping 5000 ms more leaves no
// time, so /3 has to open a second connection.
TEST_F(HttpClientTest, KeepAliveReuseAndExpiryOnSteppedClock) {
  StepClock clock;
  ClockGuard guard(&clock);
  std::atomic<int> connections{0};
  FakeServer server(
      [&](FakeConn& c) {
        ++connections;
        for (;;) {
          if (readHead(c).empty()) return;
          c.send(response("x", kKeep));
        }
      },
      2);
  THTTPClient client;
  EXPECT_EQ(get(client, url(server.port(), "/1")), "x");
  // KeepAliveLeft reports the whole seconds remaining, here the full timeout=5 just granted.
  EXPECT_EQ(client.KeepAliveLeft(), 5);
  clock.step(2000);
  EXPECT_EQ(get(client, url(server.port(), "/2")), "x");
  EXPECT_TRUE(client.Reused());
  clock.step(5000);
  // The /2 reply renewed the 5-second window, so stepping 5000 ms leaves 0 seconds.
  EXPECT_EQ(client.KeepAliveLeft(), 0);
  EXPECT_EQ(get(client, url(server.port(), "/3")), "x");
  EXPECT_FALSE(client.Reused());
  // Disconnect closes the second connection, so the handler's readHead sees the end and join can
  // return.
  client.Disconnect();
  server.join();
  EXPECT_EQ(connections.load(), 2);
}

TEST_F(HttpClientTest, NoKeepAliveHeaderClosesEveryTime) {
  std::atomic<int> connections{0};
  FakeServer server(
      [&](FakeConn& c) {
        ++connections;
        readHead(c);
        // Connection: Keep-Alive without a Keep-Alive timeout is not enough for reuse, so the
        // second GET opens a new connection; the trailing readHead waits until the client closes
        // the first one.
        c.send(response("y", "Connection: Keep-Alive\r\n"));  // no timeout given
        readHead(c);
      },
      2);
  THTTPClient client;
  EXPECT_EQ(get(client, url(server.port(), "/1")), "y");
  EXPECT_EQ(get(client, url(server.port(), "/2")), "y");
  EXPECT_FALSE(client.Reused());
  client.Disconnect();
  server.join();
  EXPECT_EQ(connections.load(), 2);
}

// The client keeps the first connection, but the server closes it. The next request, a POST
// carrying k=v, fails on the dead socket and is sent once more on a fresh connection with its
// body, which the second handler checks by reading exactly 3 bytes.
TEST_F(HttpClientTest, DeadKeptConnectionIsResentOnceWithBody) {
  std::atomic<int> n{0};
  std::string secondBody;
  FakeServer server(
      [&](FakeConn& c) {
        if (n++ == 0) {
          readHead(c);
          c.send(response("first", kKeep));
          c.close();  // the server drops the idle connection
          return;
        }
        std::string head = readHead(c);
        secondBody = c.readExact(3);
        c.send(response("second"));
      },
      2);
  THTTPClient client;
  EXPECT_EQ(get(client, url(server.port(), "/1")), "first");
  // Gives the server's close time to reach the client before the kept connection is used again.
  pausePeer(50);
  TStringStream out;
  EXPECT_TRUE(HttpRequestToStream(&client, W(url(server.port(), "/2")), "k=v", &out, 0, false, 0, 0));
  EXPECT_EQ(out.DataString(), "second");
  server.join();
  EXPECT_EQ(secondBody, "k=v");
}

// Each case sends the chunked body in the given packets with 5 ms pauses, so size lines and data
// arrive in separate reads. A body without the final zero-size chunk keeps its data but fails; a
// size that is not hex fails with nothing written.
TEST_F(HttpClientTest, ChunkedBodies) {
  struct Case {
    const char* name;
    std::vector<std::string> packets;
    bool ok;
    std::string body;
  } cases[] = {
      {"split size line and data", {"5\r\n", "hello", "\r\n0\r\n\r\n"}, true, "hello"},
      {"extension and trailer", {"3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n"}, true, "abcde"},
      {"no last chunk", {"5\r\nhello\r\n"}, false, "hello"},
      {"bad size", {"zz\r\nhello\r\n0\r\n\r\n"}, false, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeServer server([&](FakeConn& c) {
      readHead(c);
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      for (const auto& p : tc.packets) {
        pausePeer(5);
        c.send(p);
      }
    });
    THTTPClient client;
    client.Timeout = 2000;
    bool ok = false;
    EXPECT_EQ(get(client, url(server.port(), "/c"), &ok), tc.body);
    EXPECT_EQ(ok, tc.ok);
    if (tc.ok) {
      // With no Content-Length header in the reply, ContentLength afterwards reports the decoded
      // size of the chunked body.
      EXPECT_EQ(client.ContentLength(), static_cast<std::int64_t>(tc.body.size()));
    }
    server.join();
  }
}

TEST_F(HttpClientTest, CompressedBodies) {
  const std::string text(5000, 'q');
  std::string gz = gzipped(text, "name.txt");
  std::string badCrc = gz;
  // A gzip stream ends with an 8-byte trailer, a CRC-32 and then the length; flipping a bit 6
  // bytes from the end changes the CRC, so the data inflates but the check fails. Dropping the
  // last 4 bytes removes the length field.
  badCrc[badCrc.size() - 6] ^= 1;
  struct Case {
    const char* name;
    std::string encoding, wire;
    bool ok;
  } cases[] = {
      {"gzip with a file name", "gzip", gz, true},
      {"gzip bad crc", "gzip", badCrc, false},
      {"gzip truncated", "gzip", gz.substr(0, gz.size() - 4), false},
      {"raw deflate", "deflate", rawDeflated(text), true},
      {"not compressed at all", "gzip", "plain text", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeServer server([&](FakeConn& c) {
      readHead(c);
      c.send(response(tc.wire, "Content-Encoding: " + tc.encoding + "\r\n"));
    });
    THTTPClient client;
    bool ok = false;
    std::string body = get(client, url(server.port(), "/z"), &ok);
    EXPECT_EQ(ok, tc.ok);
    // Only the successful cases compare the body, because a failed decode may stop after any
    // amount of output.
    if (tc.ok) {
      EXPECT_EQ(body, text);
    }
    server.join();
  }
}

TEST_F(HttpClientTest, DecodedSizeIsCapped) {
  // 100000 zero bytes compress to a small gzip body, and decoding it beyond MaxDecodedSize of
  // 50000 must make the request fail.
  std::string gz = gzipped(std::string(100000, 0), nullptr);
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send(response(gz, "Content-Encoding: gzip\r\n"));
  });
  THTTPClient client;
  client.MaxDecodedSize = 50000;
  bool ok = true;
  get(client, url(server.port(), "/bomb"), &ok);
  EXPECT_FALSE(ok);
  server.join();
}

// The 302 carries a 4-byte body and keep-alive headers, so the client reads move and then sends
// the redirected GET on the same connection with the same Host; the handler reads both requests
// from that one connection.
TEST_F(HttpClientTest, RedirectToBarePathStaysOnHostAndConnection) {
  std::string second;
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 4\r\n" + kKeep + "\r\nmove");
    second = readHead(c);
    c.send(response("there"));
  });
  THTTPClient client;
  EXPECT_EQ(get(client, url(server.port(), "/first")), "there");
  server.join();
  EXPECT_EQ(
      second.rfind("GET /next HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n", 0), 0u);
}

namespace {

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A scripted HTTP proxy: answers one CONNECT, then relays the tunnel to the origin and
// keeps what the client sent through it, until either side closes (or a bound passes).
struct RecordingProxy {
  // Guards both strings, which are written on the proxy's handler thread.
  std::mutex lock;
  std::string connectHead, tunnelled;

  // Records the CONNECT head and connects to the origin before replying, so an unreachable origin
  // ends the session without a 200; then relays until a side closes.
  void serve(FakeConn& c, int originPort) {
    std::string head = readHead(c);
    {
      std::lock_guard<std::mutex> g(lock);
      connectHead = head;
    }
    int origin = connectLoopback(originPort);
    if (origin < 0) return;
    c.send("HTTP/1.0 200 Connection established\r\n\r\n");
    relay(c.fd(), origin);
    ::close(origin);
  }

  // Polls both sockets every 100 ms for at most 10 seconds and reads any socket that is readable,
  // hung up or in error; a read of zero or less ends the relay. Only bytes from the client to the
  // origin are recorded, and MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
  void relay(int client, int origin) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct pollfd p[2] = {{client, POLLIN, 0}, {origin, POLLIN, 0}};
    char buf[16384];
    while (std::chrono::steady_clock::now() < end && ::poll(p, 2, 100) >= 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buf, sizeof(buf), 0);
        if (n <= 0) return;
        if (i == 0) {
          std::lock_guard<std::mutex> g(lock);
          tunnelled.append(buf, static_cast<size_t>(n));
        }
        ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }
};

}  // namespace

// Credentials set on the proxy must appear only in the CONNECT head as Basic Proxy-Authorization.
// Everything the client sends through the tunnel is recorded and must equal the two request heads
// exactly, with neither that header nor the encoded credentials in it.
TEST_F(HttpClientTest, ProxyCredentialsGoOnlyIntoConnect) {
  // The origin redirects once on the kept tunnel, so two requests pass through it.
  std::string first, second;
  FakeServer origin([&](FakeConn& c) {
    first = readHead(c);
    c.send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n" + kKeep + "\r\n");
    second = readHead(c);
    c.send(response("behind the proxy"));
  });
  RecordingProxy recorder;
  FakeServer proxy([&](FakeConn& c) { recorder.serve(c, origin.port()); });
  THTTPClient client;
  auto& p = client.Connection().Proxy();
  p.ProxyType = 1;
  p.ProxyHost = u"127.0.0.1";
  p.ProxyPort = W(std::to_string(proxy.port()));
  p.UserName = u"bob";
  p.Password = u"secret";
  bool ok = false;
  EXPECT_EQ(get(client, url(origin.port(), "/first"), &ok), "behind the proxy");
  EXPECT_TRUE(ok);
  // Disconnect ends the tunnel, so the relay loop returns and the proxy handler can be joined.
  client.Disconnect();
  origin.join();
  proxy.join();
  const std::string target = "127.0.0.1:" + std::to_string(origin.port());
  EXPECT_EQ(recorder.connectHead,
            "CONNECT " + target + " HTTP/1.0\r\nProxy-Authorization: Basic Ym9iOnNlY3JldA==\r\n\r\n");
  EXPECT_EQ(first.rfind("GET /first HTTP/1.1\r\nHost: " + target + "\r\n", 0), 0u);
  EXPECT_EQ(second.rfind("GET /next HTTP/1.1\r\nHost: " + target + "\r\n", 0), 0u);
  // Neither request inside the tunnel carries the credentials, nor anything else does.
  EXPECT_EQ(recorder.tunnelled, first + second);
  EXPECT_EQ(recorder.tunnelled.find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(recorder.tunnelled.find("Ym9iOnNlY3JldA"), std::string::npos);
}

TEST_F(HttpClientTest, CancelFlagEndsRequestsItIsSetFor) {
  // The flag is what a cancel from another thread leaves when its abort came before the
  // request had a socket: the request must not go out at all.
  std::atomic<int> connections{0};
  FakeServer server([&](FakeConn& c) {
    ++connections;
    readHead(c);
    c.send(response("fine"));
  });
  // The flag is already set when the first request starts, so it fails without connecting and
  // leaves the client closed; clearing it lets the next request on the same client go through.
  std::atomic<bool> cancelled{true};
  THTTPClient client;
  client.CancelFlag = &cancelled;
  bool ok = true;
  EXPECT_EQ(get(client, url(server.port(), "/"), &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(client.GetState(), kHttpStateClosed);
  EXPECT_EQ(connections.load(), 0);
  cancelled = false;  // the next request is not cancelled
  EXPECT_EQ(get(client, url(server.port(), "/"), &ok), "fine");
  EXPECT_TRUE(ok);
  EXPECT_EQ(connections.load(), 1);
}

// A 302 answering a POST is followed with a GET that has no body or Content-Length. The second
// server redirects every request to /again; the client stops after kMaxHttpRedirects redirects, so
// the server sees the first request plus that many more, and the call fails.
TEST_F(HttpClientTest, PostRedirectBecomesGetAndLoopsEnd) {
  std::atomic<int> n{0};
  std::string second;
  FakeServer post(
      [&](FakeConn& c) {
        if (n++ == 0) {
          readHead(c);
          c.readExact(3);
          c.send("HTTP/1.1 302 Found\r\nLocation: /done\r\nConnection: close\r\n\r\n");
          return;
        }
        second = readHead(c);
        c.send(response("ok"));
      },
      2);
  THTTPClient client;
  TStringStream out;
  EXPECT_TRUE(HttpRequestToStream(&client, W(url(post.port(), "/p")), "a=b", &out, 0, false, 0, 0));
  post.join();
  EXPECT_EQ(second.rfind("GET /done HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(second.find("Content-Length"), std::string::npos);

  std::atomic<int> requests{0};
  FakeServer loop(
      [&](FakeConn& c) {
        ++requests;
        readHead(c);
        c.send("HTTP/1.1 302 Found\r\nLocation: /again\r\nConnection: close\r\n\r\n");
      },
      10);
  THTTPClient looping;
  bool ok = true;
  get(looping, url(loop.port(), "/"), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(requests.load(), 1 + kMaxHttpRedirects);
}

TEST_F(HttpClientTest, ConditionalDownloadKeepsFileOn304) {
  TempDir dir;
  const std::string path = dir.file("cat.xml");
  writeFile(path, "old");
  // Access time is set to yesterday and write time to midnight three days ago, so the write time
  // has no fraction of a second to lose.
  TDateTime yesterday = Now() - 1, written = std::floor(Now()) - 3;
  ASSERT_TRUE(WideSetFileTimes(W(path), nullptr, &yesterday, &written));
  std::string seen;
  std::atomic<int> requests{0};
  FakeServer server(
      [&](FakeConn& c) {
        ++requests;
        seen = readHead(c);
        c.send("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
      },
      2);
  THTTPClient client;
  // With the conditional flag set the client sends If-Modified-Since; on 304 the file keeps its
  // content, its access time moves to today and its write time stays as it was.
  EXPECT_TRUE(HttpGetFile(&client, W(url(server.port(), "/cat.xml")), W(path), true, false, 0, 0));
  EXPECT_NE(seen.find("\r\nIf-Modified-Since:"), std::string::npos);
  EXPECT_EQ(readFile(path), "old");
  TDateTime accessed = 0, modified = 0;
  ASSERT_TRUE(WideGetFileTimes(W(path), nullptr, &accessed, &modified));
  EXPECT_EQ(std::floor(accessed), std::floor(Now()));
  // 1.0 / 86400 is one second expressed in TDateTime days.
  EXPECT_NEAR(modified, written, 1.0 / 86400);
  // Accessed today: not asked again.
  EXPECT_TRUE(HttpGetFile(&client, W(url(server.port(), "/cat.xml")), W(path), true, false, 0, 0));
  EXPECT_EQ(requests.load(), 1);
}

// The server promises 100 bytes, sends 5 and closes, so the download fails; the old file is
// untouched and no .part file is left behind.
TEST_F(HttpClientTest, FailedDownloadLeavesOldFile) {
  TempDir dir;
  const std::string path = dir.file("big.bin");
  writeFile(path, "previous");
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nLast-Modified: Thu, 01 Jan 2004 00:00:00 "
        "GMT\r\n\r\nshort");
  });
  THTTPClient client;
  EXPECT_FALSE(HttpGetFile(&client, W(url(server.port(), "/big.bin")), W(path), false, false, 0, 0));
  EXPECT_EQ(readFile(path), "previous");
  EXPECT_FALSE(WideFileExists(W(path + ".part")));
  server.join();
}

// A complete download replaces the file and sets its write time to Last-Modified converted to
// local time, to within one second.
TEST_F(HttpClientTest, DownloadReplacesFileAndTakesServerTime) {
  TempDir dir;
  const std::string path = dir.file("new.bin");
  writeFile(path, "previous");
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send(response("fresh", "Last-Modified: Thu, 01 Jan 2004 00:00:00 GMT\r\n"));
  });
  THTTPClient client;
  EXPECT_TRUE(HttpGetFile(&client, W(url(server.port(), "/new.bin")), W(path), false, false, 0, 0));
  EXPECT_EQ(readFile(path), "fresh");
  TDateTime modified = 0;
  ASSERT_TRUE(WideGetFileTimes(W(path), nullptr, nullptr, &modified));
  EXPECT_NEAR(modified, InternetDateToLocalTime(u"Thu, 01 Jan 2004 00:00:00 GMT"), 1.0 / 86400);
  server.join();
}

// Each reply must make the request fail: an error status, a header line longer than
// kMaxHttpHeaderLineLength, and a reply that is not HTTP at all.
TEST_F(HttpClientTest, HeaderLimitsAndErrors) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
      {"over-long header line",
       "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHttpHeaderLineLength + 10, 'a') + "\r\n\r\n"},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeServer server([&](FakeConn& c) {
      readHead(c);
      c.send(tc.reply);
    });
    THTTPClient client;
    bool ok = true;
    get(client, url(server.port(), "/"), &ok);
    EXPECT_FALSE(ok);
    server.join();
  }
  THTTPClient client;
  // A URL with CR LF inside it, which would add a header line, and a URL with a non-http scheme
  // are both refused by Request.
  EXPECT_FALSE(client.Request(u"http://127.0.0.1:1/a\r\nX: y", {}, 0, false, 0, 0, false));
  EXPECT_FALSE(client.Request(u"ftp://127.0.0.1/x", {}, 0, false, 0, 0, false));
}

// The accessors read the last reply's head: the status as text, Content-Range, and the keep-alive
// timeout, with max set through the reference. Set-Cookie from the reply is stored under host and
// port, and ReadHttpBody returns the 2 body bytes it read.
TEST_F(HttpClientTest, HeaderAccessors) {
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send(
        "HTTP/1.1 206 Partial\r\nContent-Range: bytes 100-149/1000\r\nContent-Length: 2\r\n"
        "Set-Cookie: sid=abc; path=/\r\n" +
        kKeep + "\r\nzz");
  });
  THTTPClient client;
  ASSERT_TRUE(client.Request(W(url(server.port(), "/r")), {}, 0, true, 100, 50, false));
  EXPECT_EQ(client.GetHeader(hkStatus), u"206");
  EXPECT_EQ(client.GetHeader(hkContentRange), u"bytes 100-149/1000");
  int max = 0;
  EXPECT_EQ(client.GetKeepAliveParams(max), 5);
  EXPECT_EQ(max, 100);
  EXPECT_TRUE(client.IsKeepAlive());
  EXPECT_FALSE(client.IsChunked());
  WideString cookie;
  GetCookieManager()->GetCookieHeader(W("127.0.0.1:" + std::to_string(server.port())), u"/", cookie);
  EXPECT_EQ(cookie, u"sid=abc");
  TStringStream out;
  EXPECT_EQ(client.ReadHttpBody(&out), 2);
  client.Disconnect();
  server.join();
}
