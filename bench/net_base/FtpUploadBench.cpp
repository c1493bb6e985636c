// Uploads one 200 MB file to a local vsftpd, plain and with implicit TLS, with our FTP
// client and with curl -T in the same run; compare the times (goal: within 1.1x of curl).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "NetFixtures.h"
#include "net/FtpClient.h"

using namespace nettest;

namespace {

// Exactly 200 MiB (209,715,200 bytes); sourceFile writes it as 200 one-MiB blocks, and checkSize
// rejects any upload of another size.
constexpr size_t kFileSize = 200u << 20;

// One vsftpd with anonymous uploads for the whole run, plain or implicit TLS.
class Server {
 public:
  // The root ends up mode 0555 while its "in" folder is 0777, so anonymous clients can store files
  // only inside "in"; both benchmarks change into that folder or address it.
  explicit Server(bool tls) : port_(freePort()) {
    const auto& certs = testCerts();
    root_ = dir_.file("root");
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/in").c_str(), 0777);
    // mkdir's mode is reduced by the umask, so it is this chmod that makes "in" world-writable.
    chmod((root_ + "/in").c_str(), 0777);
    chmod(root_.c_str(), 0555);
    mkdir(dir_.file("empty").c_str(), 0755);
    std::string conf =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
        "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nlocal_enable=NO\n"
        "write_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\nno_anon_password=YES\n"
        "anon_root=" +
        root_ + "\nsecure_chroot_dir=" + dir_.file("empty") +
        "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n";
    // With TLS the server uses implicit TLS and forces it on both the login and the data
    // connections, so a client that skips either cannot upload.
    if (tls)
      conf +=
          "ssl_enable=YES\nimplicit_ssl=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
          "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=" +
          certs.serverCert + "\nrsa_private_key_file=" + certs.serverKey + "\n";
    writeFile(dir_.file("vsftpd.conf"), conf);
    proc_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/vsftpd", dir_.file("vsftpd.conf")}, dir_.file("log"));
    // Construction returns only after waitForPort, so the first timed upload does not race the
    // server's start.
    waitForPort(port_);
  }
  ~Server() {
    // The server is stopped first. Then the root gets its write bit back, so the temporary
    // folder's contents can be removed when dir_ is destroyed after this body.
    proc_.reset();
    chmod(root_.c_str(), 0755);
  }
  int port() const { return port_; }
  std::string uploaded(const std::string& name) const { return root_ + "/in/" + name; }

 private:
  // Declared first, so it exists before the constructor body uses it and is destroyed after proc_
  // and after the chmod in the destructor.
  TempDir dir_;
  int port_;
  std::string root_;
  std::unique_ptr<ChildProcess> proc_;
};

// Built once on the first call and shared by both benchmarks, so the plain and TLS runs upload the
// same bytes. Each byte of the block depends only on its index, so every run writes identical
// content.
const std::string& sourceFile() {
  static TempDir dir;
  static std::string path = [] {
    std::string p = dir.file("upload.bin");
    std::ofstream f(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (size_t n = 0; n < kFileSize; n += block.size())
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    return p;
  }();
  return path;
}

// Both servers start on the first call, whichever mode is asked for, and live until the program
// exits; later calls reuse them.
Server& server(bool tls) {
  static Server plain(false), secure(true);
  return tls ? secure : plain;
}

// Runs with timing paused. The file is deleted whether or not its size matched, so each iteration
// uploads to a name that does not yet exist.
void checkSize(benchmark::State& state, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != kFileSize)
    state.SkipWithError("short upload");
  std::remove(path.c_str());
}

// range(0) picks plain (0) or TLS (nonzero), and range(1) is the client's BlockSize. A new client
// per iteration puts connect, login and teardown inside the timed span, as each curl run also
// includes them.
void BM_OurClient(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  Server& s = server(tls);
  const std::string& file = sourceFile();
  for (auto _ : state) {
    TFtpClient ftp;
    ftp.SetHost(u"localhost");
    ftp.SetPort(UTF8ToWide(std::to_string(s.port())));
    ftp.UserName = u"anonymous";
    ftp.SecurityMode = tls ? 1 : 0;
    ftp.ProtectData = tls;
    ftp.BlockSize = static_cast<int>(state.range(1));
    // Short-circuit order: there is no ChangeDir without a connection, and no PutFile outside
    // "in", since the root is not writable.
    if (!ftp.Connect() || !ftp.ChangeDir(u"in") || !ftp.PutFile(UTF8ToWide(file), u"ours.bin", false, 0)) {
      state.SkipWithError("upload failed");
      // Leaving the loop after SkipWithError stops further iterations of the failed case.
      break;
    }
    ftp.Disconnect();
    state.PauseTiming();
    checkSize(state, s.uploaded("ours.bin"));
    state.ResumeTiming();
  }
  // Throughput counts the nominal 200 MiB per iteration, not what the server stored.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Curl(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  Server& s = server(tls);
  const std::string& file = sourceFile();
  std::string url =
      std::string(tls ? "ftps" : "ftp") + "://localhost:" + std::to_string(s.port()) + "/in/curl.bin";
  // Built once outside the loop; the quotes keep the paths intact for the shell. The ftps scheme
  // matches the server's implicit TLS, and --cacert lets curl verify the test certificate.
  std::string cmd = "curl -s -S --ftp-pasv -u anonymous: -T '" + file + "' '" + url + "'";
  if (tls) cmd += " --cacert '" + testCerts().caFile + "'";
  for (auto _ : state) {
    // A nonzero status from std::system covers both a shell that failed to start and a curl error.
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.PauseTiming();
    checkSize(state, s.uploaded("curl.bin"));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

}  // namespace

// Real time is needed because the work happens in other processes (vsftpd and curl), whose CPU
// time this process does not see.
BENCHMARK(BM_Curl)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// Each mode runs with two client block sizes, 1024 and 25600, against curl's single run per mode.
BENCHMARK(BM_OurClient)
    ->Args({0, 1024})
    ->Args({0, 25600})
    ->Args({1, 1024})
    ->Args({1, 25600})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
