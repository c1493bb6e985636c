// Downloads one 500 MB file from a local nginx with HttpDownloadFile and with curl -o in
// the same run, plain and over TLS; compare the times (goal: within 1.1x of curl).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "NetFixtures.h"
#include "net/HTTPClient.h"

using namespace nettest;

namespace {

// 500 MiB; the constructor writes it as 500 one-MiB blocks, and both throughput counters assume
// every download is this size.
constexpr size_t kFileSize = 500u << 20;

class Site {
 public:
  Site() : port_(freePort()), tlsPort_(freePort()) {
    const auto& certs = testCerts();
    mkdir(dir_.file("www").c_str(), 0755);
    mkdir(dir_.file("tmp").c_str(), 0700);
    {
      // The inner scope closes the stream, so the whole file is flushed before nginx starts
      // serving it.
      std::ofstream f(dir_.file("www/big.bin"), std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
      for (size_t i = 0; i < kFileSize / block.size(); ++i)
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string tmp = dir_.file("tmp");
    // nginx stays in the foreground as one process, so ChildProcess owns it directly. Every temp
    // path, plus the pid and error files, points into the fixture folder, and one server block
    // listens plain on port_ and with TLS on tlsPort_.
    writeFile(
        dir_.file("nginx.conf"),
        "daemon off;\nmaster_process off;\npid " + dir_.file("pid") + ";\nerror_log " + dir_.file("err") +
            ";\nevents {}\nhttp {\n access_log off;\n sendfile on;\n client_body_temp_path " + tmp +
            ";\n proxy_temp_path " + tmp + ";\n fastcgi_temp_path " + tmp + ";\n uwsgi_temp_path " + tmp +
            ";\n scgi_temp_path " + tmp + ";\n server {\n  listen 127.0.0.1:" + std::to_string(port_) +
            ";\n  listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n  ssl_certificate " +
            certs.serverCert + ";\n  ssl_certificate_key " + certs.serverKey + ";\n  root " +
            dir_.file("www") + ";\n }\n}\n");
    proc_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", dir_.path(), "-c", dir_.file("nginx.conf")},
        dir_.file("log"));
    waitForPort(port_);
    // Both listeners are waited for, since they are used by different cases.
    waitForPort(tlsPort_);
  }
  // The TLS URL names localhost and the plain one the numeric address; both fetch the same
  // big.bin.
  std::string url(bool tls) const {
    return tls ? "https://localhost:" + std::to_string(tlsPort_) + "/big.bin"
               : "http://127.0.0.1:" + std::to_string(port_) + "/big.bin";
  }
  std::string out(const char* name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  int port_, tlsPort_;
  std::unique_ptr<ChildProcess> proc_;
};

// One site, built on the first call from whichever benchmark runs first, serves all cases until
// exit.
Site& site() {
  static Site s;
  return s;
}

// The client is made once and reused for every iteration of a case. Each download overwrites
// ours.bin; a failure marks the case, but the loop goes on.
void BM_HttpDownloadFile(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  THTTPClient client;
  for (auto _ : state) {
    if (!HttpGetFile(&client, UTF8ToWide(site().url(tls)), UTF8ToWide(site().out("ours.bin")), false, false,
                     0, 0))
      state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_CurlDownload(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  // --cacert is passed even with the plain URL, where curl has no certificate to check. -o
  // overwrites curl.bin on each run.
  const std::string cmd =
      "curl -s --cacert " + testCerts().caFile + " -o " + site().out("curl.bin") + " " + site().url(tls);
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace

// Real time, because curl's work runs in a child process that this process's CPU timer does not
// see.
BENCHMARK(BM_HttpDownloadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
