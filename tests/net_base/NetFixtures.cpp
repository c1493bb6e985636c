#include "NetFixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace nettest {

namespace {

// Port 0 lets the kernel choose a free port, which boundPort reads back. On a failed bind or
// listen the descriptor is closed before the throw.
int listenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return fd;
}

// Converts the port the kernel bound, which is in network byte order, back to a plain number.
int boundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// posix_spawnp searches PATH for args[0], so "openssl" needs no full path. Returns the exit code,
// or -1 if the program could not start or was ended by a signal.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Needs ca.pem and ca.key already in dir. Writes name.key, name.csr and name.ext, and signs them
// into name.pem. Throws if either openssl step exits non-zero.
void makeCert(const std::string& dir, const std::string& name, const std::string& cn,
              const std::string& san) {
  const std::string key = dir + "/" + name + ".key", csr = dir + "/" + name + ".csr",
                    ext = dir + "/" + name + ".ext";
  // The subjectAltName line goes in a file because the signing step reads extensions through
  // -extfile.
  writeFile(ext, "subjectAltName=" + san + "\n");
  if (run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key,
           "-out", csr, "-subj", "/CN=" + cn}) != 0 ||
      run({"openssl", "x509", "-req", "-in", csr, "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
           "-CAcreateserial", "-out", dir + "/" + name + ".pem", "-days", "2", "-extfile", ext}) != 0)
    throw std::runtime_error("openssl could not make a test certificate");
}

}  // namespace

// Falls back to /tmp when TMPDIR is unset or empty. mkdtemp rewrites the XXXXXX in place, hence
// tmpl.data().
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/netbase-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The listener is closed before returning, so the caller or a child process can bind the port
// itself.
int freePort() {
  int fd = listenLoopback(0);
  int port = boundPort(fd);
  ::close(fd);
  return port;
}

// Each attempt uses a new socket, because a failed connect leaves the old one unusable. Attempts
// repeat about every 20 ms. With timeoutMs of 0 the loop never runs, and the result is false.
bool waitForPort(int port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    if (ok) return true;
    // The server is still starting: look again shortly.
    struct pollfd none {};
    ::poll(&none, 0, 20);
  }
  return false;
}

// poll with no descriptors is used only as a millisecond sleep.
void pausePeer(int ms) {
  struct pollfd none {};
  ::poll(&none, 0, ms);
}

// X_OK also fails for a file that exists but is not executable.
bool haveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// stdin reads /dev/null, stdout truncates or creates logFile with mode 0600, and stderr is
// duplicated onto it. If the spawn fails, pid_ stays -1, so running() is false and the destructor
// does nothing.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile) {
  std::vector<char*> args;
  for (auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The dup2 must come after the open, because fd 1 has to be the log already when it is copied.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&fa);
}

// Sends SIGTERM and checks up to 100 times, 20 ms apart, which is about 2 s. If the child has not
// exited by then, it gets SIGKILL and a blocking wait, so it is always reaped.
ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    struct pollfd none {};
    ::poll(&none, 0, 20);
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Function-local statics are built on first use; dir is declared first, so it exists before the
// lambda writes into it. If the lambda throws, initialisation is not complete and the next call
// tries again.
const TestCerts& testCerts() {
  static TempDir dir;
  static TestCerts certs = [] {
    TestCerts c;
    const std::string d = dir.path();
    // Makes a self-signed CA with a P-256 key and no passphrase. makeCert below signs with this
    // key.
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Net Test CA"}) != 0)
      throw std::runtime_error("openssl could not make the test CA");
    makeCert(d, "server", "localhost", "DNS:localhost,IP:127.0.0.1");
    makeCert(d, "wrong", "wrong.example", "DNS:wrong.example");
    c.caFile = d + "/ca.pem";
    c.serverCert = d + "/server.pem";
    c.serverKey = d + "/server.key";
    c.serverPem = d + "/server-full.pem";
    // Certificate first, then key, in one file.
    writeFile(c.serverPem, readFile(c.serverCert) + readFile(c.serverKey));
    c.wrongCert = d + "/wrong.pem";
    c.wrongKey = d + "/wrong.key";
    // The last argument 1 replaces any SSL_CERT_FILE already set, for the whole process.
    setenv("SSL_CERT_FILE", c.caFile.c_str(), 1);
    return c;
  }();
  return certs;
}

FakeConn::~FakeConn() { close(); }

// Setting fd_ to -1 makes a second close, and any later send or fill, do nothing.
void FakeConn::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Waits up to timeoutMs for readable data and appends what one recv returns, at most 64 KiB.
// Returns false on a time-out, a poll error, the peer closing, or a recv error.
bool FakeConn::fill(int timeoutMs) {
  if (fd_ < 0) return false;
  struct pollfd p {
    fd_, POLLIN, 0
  };
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
  if (n <= 0) return false;
  buffered_.append(buf, static_cast<size_t>(n));
  return true;
}

// Bytes after the CR LF stay buffered for the next read. Each fill has its own time-out, so a
// slowly trickling peer can make the total wait longer than timeoutMs.
std::string FakeConn::readLine(bool* ok, int timeoutMs) {
  for (;;) {
    auto at = buffered_.find("\r\n");
    if (at != std::string::npos) {
      std::string line = buffered_.substr(0, at);
      buffered_.erase(0, at + 2);
      if (ok) *ok = true;
      return line;
    }
    if (!fill(timeoutMs)) {
      if (ok) *ok = false;
      return {};
    }
  }
}

// May return fewer than n bytes. For example, with n=5, 3 bytes buffered and the peer closed, it
// returns those 3 bytes and leaves the buffer empty.
std::string FakeConn::readExact(size_t n, int timeoutMs) {
  while (buffered_.size() < n)
    if (!fill(timeoutMs)) break;
  std::string out = buffered_.substr(0, n);
  // Erases out.size() rather than n, because out can be shorter.
  buffered_.erase(0, out.size());
  return out;
}

// Ends when no data arrives within timeoutMs of the last chunk or when the peer closes. The swap
// then hands over the whole buffer and leaves it empty.
std::string FakeConn::readAll(int timeoutMs) {
  while (fill(timeoutMs)) {
  }
  std::string out;
  out.swap(buffered_);
  return out;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. The result
// is not checked.
void FakeConn::send(const std::string& data) {
  if (fd_ >= 0) ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
}

// Serves at most connections clients. Each worker owns its FakeConn, which closes the socket when
// the script returns.
FakeServer::FakeServer(Script script, int connections) {
  listenFd_ = listenLoopback(0);
  port_ = boundPort(listenFd_);
  thread_ = std::thread([this, script = std::move(script), connections] {
    std::vector<std::thread> workers;
    for (int i = 0; i < connections; ++i) {
      struct pollfd p {
        listenFd_, POLLIN, 0
      };
      // Stops accepting after 10 s without a client, or on a poll error, so the thread ends even
      // if fewer clients came.
      if (::poll(&p, 1, 10000) <= 0) break;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      // The script is captured by reference. It lives in the accept thread's lambda, which joins
      // every worker before returning.
      workers.emplace_back([fd, &script] {
        FakeConn conn(fd);
        script(conn);
      });
    }
    for (auto& w : workers) w.join();
  });
}

FakeServer::~FakeServer() {
  // Wakes a pending accept when the client under test never came.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  join();
  // Closing only after the join keeps the descriptor number from being reused while the accept
  // thread still polls it.
  if (listenFd_ >= 0) ::close(listenFd_);
}

// Can be called more than once, because joinable() is false after the first join. Tests call it
// before reading what their scripts captured.
void FakeServer::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace nettest
