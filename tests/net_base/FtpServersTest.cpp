// The FTP client against real servers on 127.0.0.1: plain and explicit TLS (pyftpdlib),
// implicit TLS (vsftpd). Uploaded files are compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "NetFixtures.h"
#include "net/FtpClient.h"
#include "net/NetStream.h"

using namespace nettest;

namespace {

// The import check and the server both use this one interpreter, so the modules that are found are
// the ones the server gets.
constexpr const char* kSystemPython = "/usr/bin/python3";

// True only if the program exists and importing both pyftpdlib and OpenSSL exits with status 0;
// error output is discarded.
bool havePyftpdlib() {
  return haveProgram(kSystemPython) &&
         std::system((std::string(kSystemPython) + " -c 'import pyftpdlib, OpenSSL' 2>/dev/null").c_str()) ==
             0;
}

// Some bytes of every value, with a size that is not a multiple of any block size.
std::string testData(size_t size) {
  std::string s(size, '\0');
  // A fixed seed makes the data the same on every run; each step shifts and xors the 32-bit state.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low byte of the state is kept, so every byte value can occur.
    c = static_cast<char>(x);
  }
  return s;
}

// The server script sits beside this test in the source tree (the build tells where).
std::string scriptPath() {
  // Falls back to the current folder when the variable is not set.
  const char* src = std::getenv("QF_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/net_base/ftpd.py";
}

// Builds text such as "530 | line one | line two" for failure messages.
std::string lastReply(TFtpClient& ftp) {
  std::string text = std::to_string(ftp.LastReplyCode);
  for (const auto& l : ftp.ReplyLines()) text += " | " + l;
  return text;
}

// Compares file contents without printing megabytes of binary on a mismatch.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // i ends at the first differing index, or at the shorter size when one is a prefix of the other.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << " and " << want.size() << ", first difference at " << i;
}

class PyFtpd {
 public:
  // certFile empty: plain FTP.
  PyFtpd(const std::string& certFile, bool protectData) : port_(freePort()) {
    mkdir(dir_.file("root").c_str(), 0700);
    // The script's arguments are the port, root folder, user and password, followed for TLS by the
    // certificate and "1" or "0" for protected data.
    std::vector<std::string> argv = {kSystemPython,     scriptPath(), std::to_string(port_),
                                     dir_.file("root"), "anna",       "s3cret"};
    if (!certFile.empty()) {
      argv.push_back(certFile);
      argv.push_back(protectData ? "1" : "0");
    }
    // The child's output goes to the log file, which log() reads back for assertion messages.
    proc_ = std::make_unique<ChildProcess>(argv, dir_.file("log"));
    ready_ = waitForPort(port_, 30000);  // a loaded machine can take long to start Python
  }
  int port() const { return port_; }
  bool ready() const { return ready_; }
  std::string root() const { return dir_.file("root"); }
  std::string log() const { return readFile(dir_.file("log")); }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<ChildProcess> proc_;
  bool ready_ = false;
};

// Uses longer reply and connect timeouts than the scripted tests, because these talk to real
// servers.
std::unique_ptr<TFtpClient> clientFor(int port, const WideString& user, const WideString& password) {
  auto ftp = std::make_unique<TFtpClient>();
  ftp->SetHost(u"localhost");
  ftp->SetPort(UTF8ToWide(std::to_string(port)));
  ftp->UserName = user;
  ftp->Password = password;
  ftp->ReplyTimeout = 10000;
  ftp->ControlConnection().SetConnectTimeout(5000);
  return ftp;
}

// Stores three files (empty, small, a few blocks) in a new folder and a resumed one.
void uploadSet(TFtpClient& ftp, const std::string& root, const std::string& dirOnServer) {
  TempDir local;
  ASSERT_TRUE(ftp.Connect()) << ftp.LastReplyCode;
  ASSERT_TRUE(ftp.MakeDir(UTF8ToWide(dirOnServer)));
  ASSERT_TRUE(ftp.ChangeDir(UTF8ToWide(dirOnServer)));
  // 200017 is 24 * 8192 + 3409, so with BlockSize 8192 the last block is a partial one.
  for (size_t size : {size_t(0), size_t(1), size_t(200000 + 17)}) {
    std::string name = "file " + std::to_string(size) + ".bin";
    std::string data = testData(size);
    writeFile(local.file(name), data);
    // The ASSERT stops the set at the first failed store, and the message carries the last reply.
    ASSERT_TRUE(ftp.PutFile(UTF8ToWide(local.file(name)), UTF8ToWide(name), false, 0))
        << name << " " << lastReply(ftp);
    // The result is read straight from the server's root on disk, not through FTP.
    EXPECT_TRUE(sameBytes(readFile(root + "/" + dirOnServer + "/" + name), data)) << name;
  }
  ftp.Disconnect();
}

}  // namespace

TEST(FtpServers, PlainAndExplicitTls) {
  if (!havePyftpdlib()) GTEST_SKIP() << "pyftpdlib not installed";
  const auto& certs = testCerts();
  struct Case {
    const char* name;
    bool tls;
    // Copied into SecurityMode; the cases pair 0 with plain, 3 with AUTH TLS and 2 with AUTH SSL.
    int mode;
    bool protect;
  } cases[] = {{"plain", false, 0, false},
               {"AUTH TLS, protected data", true, 3, true},
               {"AUTH SSL, clear data", true, 2, false}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    // No certificate means plain FTP; protect sets both the server's data argument and the
    // client's ProtectData, so the two sides agree.
    PyFtpd server(cs.tls ? certs.serverPem : "", cs.protect);
    ASSERT_TRUE(server.ready()) << server.log();
    auto ftp = clientFor(server.port(), u"anna", u"s3cret");
    ftp->SecurityMode = cs.mode;
    ftp->ProtectData = cs.protect;
    ftp->BlockSize = 8192;
    uploadSet(*ftp, server.root(), "up");
  }
}

TEST(FtpServers, ResumeAppendsTheRest) {
  if (!havePyftpdlib()) GTEST_SKIP() << "pyftpdlib not installed";
  PyFtpd server("", false);
  ASSERT_TRUE(server.ready()) << server.log();
  std::string data = testData(50000);
  writeFile(server.root() + "/r.bin", data.substr(0, 20000));  // an interrupted earlier upload
  TempDir local;
  writeFile(local.file("r.bin"), data);
  auto ftp = clientFor(server.port(), u"anna", u"s3cret");
  ASSERT_TRUE(ftp->Connect());
  // Resuming at 20000 sends the remaining 30000 bytes, so the server file should then equal all
  // 50000.
  EXPECT_TRUE(ftp->PutFile(UTF8ToWide(local.file("r.bin")), u"r.bin", true, 20000));
  ftp->Disconnect();
  EXPECT_TRUE(sameBytes(readFile(server.root() + "/r.bin"), data));
}

TEST(FtpServers, WrongPasswordAndUnverifiedServerFail) {
  if (!havePyftpdlib()) GTEST_SKIP() << "pyftpdlib not installed";
  const auto& certs = testCerts();
  {
    PyFtpd server(certs.serverPem, true);
    ASSERT_TRUE(server.ready()) << server.log();
    auto wrong = clientFor(server.port(), u"anna", u"nope");
    wrong->SecurityMode = 3;
    // The server answers the wrong password with 530.
    EXPECT_FALSE(wrong->Connect());
    EXPECT_EQ(wrong->LastReplyCode, 530);
  }
  // A server whose certificate names another host is not logged in to.
  TempDir dir;
  // Certificate and key are joined into one PEM file, the single file the script takes.
  writeFile(dir.file("wrong.pem"), readFile(certs.wrongCert) + readFile(certs.wrongKey));
  PyFtpd server(dir.file("wrong.pem"), true);
  ASSERT_TRUE(server.ready()) << server.log();
  auto other = clientFor(server.port(), u"anna", u"s3cret");
  other->SecurityMode = 3;
  EXPECT_FALSE(other->Connect());
  EXPECT_FALSE(other->LoggedIn);
  EXPECT_EQ(other->LastCommand, "AUTH TLS");  // the password never went out
}

TEST(FtpServers, ImplicitTlsWithVsftpd) {
  if (!haveProgram("/usr/sbin/vsftpd")) GTEST_SKIP() << "vsftpd not installed";
  const auto& certs = testCerts();
  TempDir dir;
  const std::string root = dir.file("root"), empty = dir.file("empty");
  mkdir(root.c_str(), 0755);
  mkdir(empty.c_str(), 0755);
  // chmod follows mkdir because the process umask may strip bits from the mode passed to mkdir;
  // the upload folder stays writable inside a read-only root.
  mkdir((root + "/in").c_str(), 0777);
  chmod((root + "/in").c_str(), 0777);
  chmod(root.c_str(), 0555);  // the server refuses a writable anonymous root
  // The port has to be known before the configuration is written.
  int port = freePort();
  writeFile(
      dir.file("vsftpd.conf"),
      "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
          "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nlocal_enable=NO\n"
          "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\nno_anon_password=YES\n"
          "anon_root=" +
          root + "\nsecure_chroot_dir=" + empty +
          "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\npasv_enable=YES\n"
          "ssl_enable=YES\nimplicit_ssl=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
          "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=" +
          certs.serverCert + "\nrsa_private_key_file=" + certs.serverKey + "\nxferlog_enable=NO\n");
  ChildProcess server({"/usr/sbin/vsftpd", dir.file("vsftpd.conf")}, dir.file("log"));
  ASSERT_TRUE(waitForPort(port)) << readFile(dir.file("log"));
  // Anonymous log-in with an empty password, which no_anon_password=YES allows.
  auto ftp = clientFor(port, u"anonymous", u"");
  // Mode 1 is paired here with a server configured with implicit_ssl=YES.
  ftp->SecurityMode = 1;
  ftp->ProtectData = true;
  ftp->BlockSize = 8192;
  ASSERT_TRUE(ftp->Connect()) << ftp->LastReplyCode << " " << readFile(dir.file("log"));
  ASSERT_TRUE(ftp->ChangeDir(u"in"));
  TempDir local;
  // An empty file and one of 300005 bytes, which is not a multiple of the 8192 block size.
  for (size_t size : {size_t(0), size_t(300000 + 5)}) {
    std::string name = "v" + std::to_string(size);
    std::string data = testData(size);
    writeFile(local.file(name), data);
    EXPECT_TRUE(ftp->PutFile(UTF8ToWide(local.file(name)), UTF8ToWide(name), false, 0)) << lastReply(*ftp);
    EXPECT_TRUE(sameBytes(readFile(root + "/in/" + name), data));
  }
  ftp->Disconnect();
  chmod(root.c_str(), 0755);  // so the scratch folder can be removed
}
