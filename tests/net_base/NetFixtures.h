// Test peers on 127.0.0.1: scripted fake servers, real server programs started and stopped
// by the test, and a test CA with server certificates made with the openssl tool.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// A scratch folder removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool waitForPort(int port, int timeoutMs = 5000);

// Lets a scripted peer pause between packets so they arrive apart.
void pausePeer(int ms);

// A server program run for the test; terminated and reaped when destroyed.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
  ~ChildProcess();
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

// True when the program file exists (servers missing from a machine skip their tests).
bool haveProgram(const std::string& path);

// CA, server certificates for "localhost"/127.0.0.1 and for another name; the CA is made
// the trust store of the process (SSL_CERT_FILE). Made once per test program.
struct TestCerts {
  std::string caFile;
  std::string serverCert, serverKey, serverPem;  // serverPem: certificate and key together
  std::string wrongCert, wrongKey;               // certificate for "wrong.example"
};
const TestCerts& testCerts();

// One accepted connection of a FakeServer.
class FakeConn {
 public:
  explicit FakeConn(int fd) : fd_(fd) {}
  ~FakeConn();
  // A line without its CR LF; empty with ok=false at end or after the time-out.
  std::string readLine(bool* ok = nullptr, int timeoutMs = 5000);
  std::string readExact(size_t n, int timeoutMs = 5000);
  std::string readAll(int timeoutMs = 10000);
  void send(const std::string& data);
  void close();
  int fd() const { return fd_; }

 private:
  bool fill(int timeoutMs);
  int fd_;
  std::string buffered_;
};

// Accepts connections on 127.0.0.1 and runs a script for each on its own thread.
class FakeServer {
 public:
  using Script = std::function<void(FakeConn&)>;
  explicit FakeServer(Script script, int connections = 1);
  ~FakeServer();
  int port() const { return port_; }
  // Waits for the script threads to end.
  void join();

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace nettest
