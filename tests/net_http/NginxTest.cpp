// The HTTP client end to end against nginx on 127.0.0.1: plain and TLS, direct and
// through tinyproxy's CONNECT tunnel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "NetFixtures.h"
#include "foundation/WideFileUtils.h"
#include "net/CookieMgr.h"
#include "net/HTTPClient.h"
#include "platform/rtl/SysUtils.h"

using namespace nettest;

namespace {

const char kNginx[] = "/usr/sbin/nginx";

// nginx with a plain and a TLS listener over a small site made for the test.
class NginxSite {
 public:
  NginxSite() : port(freePort()), tlsPort(freePort()) {
    const auto& certs = testCerts();
    ::mkdir(dir.file("www").c_str(), 0700);
    // The body is 20003 bytes: 20000 'h' followed by "end". The range request later asks for 3
    // bytes from offset 19999, which gives the last 'h' plus "en", that is "hen".
    text = std::string(20000, 'h') + "end";
    writeFile(dir.file("www/hello.txt"), text);
    // daemon off and master_process off keep nginx as the one foreground process that ChildProcess
    // started. The pid file, error log and all temp paths point into the test's own directory. The
    // three exact-match locations give a redirect, a cookie setter and an echo of the request's
    // Cookie header.
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir.file("nginx.pid") +
        ";\nerror_log " + dir.file("error.log") +
        ";\nevents { worker_connections 64; }\n"
        "http {\n access_log off;\n default_type text/plain;\n"
        " client_body_temp_path " +
        dir.file("tmp") + ";\n proxy_temp_path " + dir.file("tmp") + ";\n fastcgi_temp_path " +
        dir.file("tmp") + ";\n uwsgi_temp_path " + dir.file("tmp") + ";\n scgi_temp_path " + dir.file("tmp") +
        ";\n keepalive_timeout 5 5;\n gzip on;\n gzip_min_length 1;\n gzip_types text/plain;\n"
        " server {\n  listen 127.0.0.1:" +
        std::to_string(port) + ";\n  listen 127.0.0.1:" + std::to_string(tlsPort) +
        " ssl;\n  ssl_certificate " + certs.serverCert + ";\n  ssl_certificate_key " + certs.serverKey +
        ";\n  root " + dir.file("www") +
        ";\n  location = /redir { return 302 /hello.txt; }\n"
        "  location = /cookie { add_header Set-Cookie \"sid=42; path=/\"; return 200 \"c\"; }\n"
        "  location = /echo-cookie { return 200 \"$http_cookie\"; }\n }\n}\n";
    ::mkdir(dir.file("tmp").c_str(), 0700);
    writeFile(dir.file("nginx.conf"), conf);
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{kNginx, "-p", dir.path(), "-c", dir.file("nginx.conf")},
        dir.file("out.log"));
    // ready is true only when both listeners accept connections. Each test asserts it first, and
    // the first test prints error.log when it fails.
    ready = waitForPort(port) && waitForPort(tlsPort);
  }
  // TLS URLs use the name localhost and plain ones use 127.0.0.1. Because the hosts differ, a
  // cookie set over one scheme is not sent over the other.
  std::string url(const std::string& path, bool tls = false) const {
    return (tls ? "https://localhost:" + std::to_string(tlsPort)
                : "http://127.0.0.1:" + std::to_string(port)) +
           path;
  }

  TempDir dir;
  int port, tlsPort;
  std::string text;
  std::unique_ptr<ChildProcess> server;
  bool ready = false;
};

// Sends one request into a string stream, stores the call's result in *ok and returns whatever
// body arrived. The last three arguments are the range switch, offset and length, which the range
// request below sets to true, 19999 and 3.
std::string get(THTTPClient& c, const std::string& u, bool* ok) {
  TStringStream s;
  *ok = HttpRequestToStream(&c, UTF8ToWide(u), "", &s, 0, false, 0, 0);
  return s.DataString();
}

}  // namespace

// The bool parameter picks the scheme for every request in a test: false runs it over plain HTTP,
// true over TLS. The names "Plain" and "Tls" come from the instantiation at the end of the file.
class NginxTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!haveProgram(kNginx)) GTEST_SKIP() << "nginx not installed";
    // The cookie manager is shared by all clients, so clearing it stops a cookie set in one run
    // from reaching /echo-cookie in the next.
    GetCookieManager()->Clear();
  }
};

TEST_P(NginxTest, GzipKeepAliveRedirectCookiesRanges) {
  const bool tls = GetParam();
  NginxSite site;
  ASSERT_TRUE(site.ready) << readFile(site.dir.file("error.log"));
  // A single client makes every request, so the kept-alive connection and the cookie received from
  // /cookie carry over to the later requests.
  THTTPClient client;
  bool ok = false;
  EXPECT_EQ(get(client, site.url("/hello.txt", tls), &ok), site.text);
  EXPECT_TRUE(ok);
  EXPECT_EQ(client.GetContentEncoding(), 2);
  EXPECT_EQ(get(client, site.url("/redir", tls), &ok), site.text);
  // The connection that served /hello.txt was kept alive and reused for the 302 and for the
  // request that follows it.
  EXPECT_TRUE(client.Reused());
  EXPECT_EQ(get(client, site.url("/cookie", tls), &ok), "c");
  EXPECT_EQ(get(client, site.url("/echo-cookie", tls), &ok), "sid=42");
  // With gzip off, the range is taken from the plain 20003-byte body, so bytes 19999 to 20001 give
  // "hen".
  client.AcceptGzip = false;
  TStringStream part;
  EXPECT_TRUE(
      HttpRequestToStream(&client, UTF8ToWide(site.url("/hello.txt", tls)), "", &part, 0, true, 19999, 3));
  EXPECT_EQ(client.StatusCode(), 206);
  EXPECT_EQ(part.DataString(), "hen");
  // The same client goes on with the other scheme: TLS follows every request's URL. The
  // other listener is reached by another name, which gets no cookie of this host.
  EXPECT_EQ(get(client, site.url("/echo-cookie", !tls), &ok), "");
  // An empty body is the expected answer here, so the request itself must still report success.
  EXPECT_TRUE(ok);
}

TEST_P(NginxTest, DownloadsAndNotModified) {
  NginxSite site;
  ASSERT_TRUE(site.ready);
  THTTPClient client;
  const std::string file = site.dir.file("copy.txt");
  ASSERT_TRUE(HttpGetFile(&client, UTF8ToWide(site.url("/hello.txt", GetParam())), UTF8ToWide(file), true,
                          false, 0, 0));
  EXPECT_EQ(readFile(file), site.text);
  // Mark it accessed yesterday so it is asked again; nginx answers 304.
  TDateTime yesterday = Now() - 1;
  ASSERT_TRUE(WideSetFileTimes(UTF8ToWide(file), nullptr, &yesterday, nullptr));
  ASSERT_TRUE(HttpGetFile(&client, UTF8ToWide(site.url("/hello.txt", GetParam())), UTF8ToWide(file), true,
                          false, 0, 0));
  EXPECT_EQ(client.StatusCode(), 304);
  EXPECT_EQ(readFile(file), site.text);
}

TEST_P(NginxTest, ThroughTinyproxy) {
  if (!haveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
  NginxSite site;
  ASSERT_TRUE(site.ready);
  int proxyPort = freePort();
  // tinyproxy allows CONNECT only to the port given in ConnectPort, so that is set to the listener
  // this run uses, and BasicAuth makes the credentials below required.
  const int target = GetParam() ? site.tlsPort : site.port;
  writeFile(site.dir.file("tinyproxy.conf"),
            "Port " + std::to_string(proxyPort) +
                "\nListen 127.0.0.1\nTimeout 10\nAllow 127.0.0.1\nConnectPort " + std::to_string(target) +
                "\nBasicAuth bob secret\n");
  ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", site.dir.file("tinyproxy.conf")},
                     site.dir.file("proxy.log"));
  ASSERT_TRUE(waitForPort(proxyPort));
  THTTPClient client;
  auto& p = client.Connection().Proxy();
  p.ProxyType = 1;
  p.ProxyHost = u"127.0.0.1";
  p.ProxyPort = UTF8ToWide(std::to_string(proxyPort));
  p.UserName = u"bob";
  p.Password = u"secret";
  bool ok = false;
  EXPECT_EQ(get(client, site.url("/hello.txt", GetParam()), &ok), site.text);
  EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Schemes, NginxTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });
