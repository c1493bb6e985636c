// The FTP client against a scripted server: command logs, reply forms, stores.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "NetFixtures.h"
#include "net/FtpClient.h"
#include "net/NetStream.h"

using namespace nettest;

namespace {

// A scripted FTP server: answers each command from a table (by the whole line first, then
// by the verb), serves passive data connections and records what it got.
class FakeFtp {
 public:
  std::string greeting = "220 ready\r\n";
  // Keys are either a whole command line such as "CWD /a" or a bare verb such as "PASS"; see
  // replyFor for the order in which they are tried.
  std::map<std::string, std::string> replies;
  std::string pasvAddress = "127,0,0,1";
  bool throttleData = false;  // reads data slowly, so a store can be cancelled midway

  ~FakeFtp() { stop(); }  // the server thread uses the logs below

  // The handler runs on the server's thread and reads greeting, replies, pasvAddress and
  // throttleData, so tests set these before start().
  void start() {
    server_ = std::make_unique<FakeServer>([this](FakeConn& c) { run(c); });
  }
  int port() const { return server_->port(); }
  void stop() { server_.reset(); }
  // Returns a copy taken under the lock, since the server thread keeps appending.
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(lock_);
    return log_;
  }
  std::vector<std::string> stored() {
    std::lock_guard<std::mutex> g(lock_);
    return stored_;
  }

 private:
  // Tries the exact line, then the verb, then the built-in defaults, then 502; e.g. with
  // replies["CWD /a"] set, "CWD /b" falls through to the default 250.
  std::string replyFor(const std::string& line, const std::string& verb) {
    if (auto it = replies.find(line); it != replies.end()) return it->second;
    if (auto it = replies.find(verb); it != replies.end()) return it->second;
    // The default FEAT reply announces MDTM but not PRET, so a client that is left unscripted
    // sends no PRET.
    static const std::map<std::string, std::string> defaults = {
        {"USER", "331 password please\r\n"},
        {"PASS", "230 logged in\r\n"},
        {"TYPE", "200 ok\r\n"},
        {"CWD", "250 ok\r\n"},
        {"MKD", "257 \"made\"\r\n"},
        {"FEAT", "211-Features:\r\n MDTM\r\n211 End\r\n"},
        {"REST", "350 ok\r\n"},
        {"PRET", "200 ok\r\n"},
        {"CDUP", "200 ok\r\n"}};
    if (auto it = defaults.find(verb); it != defaults.end()) return it->second;
    return "502 not implemented\r\n";
  }

  void run(FakeConn& c) {
    c.send(greeting);
    std::unique_ptr<FakeServer> data;
    for (;;) {
      bool ok;
      // Lines come back without their line end, which is why the expected logs read "USER anna".
      std::string line = c.readLine(&ok);
      if (!ok) break;
      {
        std::lock_guard<std::mutex> g(lock_);
        log_.push_back(line);
      }
      // The verb is the text before the first space, e.g. "STOR" from "STOR a b.zip"; a line with
      // no space is its own verb.
      std::string verb = line.substr(0, line.find(' '));
      if (verb == "QUIT") {
        c.send("221 bye\r\n");
        break;
      }
      // A scripted PASV turns off the built-in data server, so malformed passive replies can be
      // tested without a listener.
      if (verb == "PASV" && !replies.count("PASV")) {
        // Each PASV opens a fresh listener whose handler collects everything the client sends and
        // appends it to stored_ as one entry.
        data = std::make_unique<FakeServer>([this](FakeConn& d) {
          std::string got;
          if (throttleData) {
            // The throttled path reads in 4096-byte parts with a pause after each and stops at the
            // first empty part.
            for (std::string part; !(part = d.readExact(4096, 3000)).empty();) {
              got += part;
              pausePeer(20);
            }
          } else {
            got = d.readAll();
          }
          std::lock_guard<std::mutex> g(lock_);
          stored_.push_back(got);
        });
        // The port goes out as high and low byte, e.g. 5001 becomes 19,137 because 19 * 256 + 137
        // = 5001.
        c.send("227 Entering Passive Mode (" + pasvAddress + "," + std::to_string(data->port() / 256) + "," +
               std::to_string(data->port() % 256) + ").\r\n");
        continue;
      }
      // The built-in STOR sends 150, waits for the data handler to finish, then sends 226, so the
      // upload is in stored_ before the client sees the final reply.
      if (verb == "STOR" && !replies.count("STOR")) {
        c.send("150 go ahead\r\n");
        if (data) data->join();
        // Dropping the listener means each store needs its own PASV.
        data.reset();
        c.send("226 stored\r\n");
        continue;
      }
      c.send(replyFor(line, verb));
    }
  }

  std::unique_ptr<FakeServer> server_;
  std::mutex lock_;
  std::vector<std::string> log_, stored_;
};

// The client logs in as anna with password secret, which the expected logs check, and gives up on
// a reply after 3000.
std::unique_ptr<TFtpClient> clientFor(FakeFtp& server) {
  auto ftp = std::make_unique<TFtpClient>();
  ftp->SetHost(u"127.0.0.1");
  ftp->SetPort(UTF8ToWide(std::to_string(server.port())));
  ftp->UserName = u"anna";
  ftp->Password = u"secret";
  ftp->ReplyTimeout = 3000;
  return ftp;
}

using Log = std::vector<std::string>;

}  // namespace

TEST(FtpScripted, LogIn) {
  struct Case {
    const char* name;
    std::string greeting;
    std::map<std::string, std::string> replies;
    bool ok;
    Log log;
  } cases[] = {
      {"greeting refused", "421 too many users\r\n", {}, false, {}},
      {"short greeting line", "220\r\n", {}, true, {"USER anna", "PASS secret"}},
      {"multi-line greeting",
       "220-Welcome\r\n220-to this\r\n220 server\r\n",
       {},
       true,
       {"USER anna", "PASS secret"}},
      {"USER answers 230", "220 hi\r\n", {{"USER", "230 no password needed\r\n"}}, true, {"USER anna"}},
      {"USER answers 332", "220 hi\r\n", {{"USER", "332 need account\r\n"}}, false, {"USER anna"}},
      {"PASS refused", "220 hi\r\n", {{"PASS", "530 wrong\r\n"}}, false, {"USER anna", "PASS secret"}},
      {"reply code only in text",
       "220 hi\r\n",
       {{"PASS", "530-no\r\n 230 ok\r\n530 End\r\n"}},
       false,
       {"USER anna", "PASS secret"}},
  };
  // Each case uses a fresh server, so its log holds only that case's commands.
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    FakeFtp server;
    server.greeting = cs.greeting;
    server.replies = cs.replies;
    server.start();
    auto ftp = clientFor(server);
    // The result of Connect and LoggedIn must agree in every case.
    EXPECT_EQ(ftp->Connect(), cs.ok);
    EXPECT_EQ(ftp->LoggedIn, cs.ok);
    ftp->Disconnect();
    // The server is stopped before its log is read.
    server.stop();
    Log expected = cs.log;
    // Only a successful log-in is followed by QUIT from Disconnect; failed cases expect nothing
    // after the last log-in command.
    if (cs.ok) expected.push_back("QUIT");
    EXPECT_EQ(server.log(), expected);
  }
}

// A multi-line reply ends only at a line that starts with its own code followed by a space.
TEST(FtpScripted, MultiLineRepliesEndAtTheirOwnCode) {
  FakeFtp server;
  // Inside the reply: a short line, a line starting with another code and a blank, and
  // an indented copy of the code; only "230 " at the start ends it.
  server.replies["PASS"] = "230-Welcome\r\nok\r\n150 text\r\n 230 indented\r\n230 Done\r\n";
  // Keyed by the whole line, so only "CWD /a" gets 550, while the later "CWD /b" gets the default
  // 250.
  server.replies["CWD /a"] = "550-No such folder\r\n 250 looks fine\r\n550 End\r\n";
  server.start();
  auto ftp = clientFor(server);
  ASSERT_TRUE(ftp->Connect());
  // All five lines of the PASS reply, up to and including "230 Done", belong to one reply.
  EXPECT_EQ(ftp->ReplyLines().size(), 5u);
  EXPECT_FALSE(ftp->ChangeDir(u"/a"));
  EXPECT_EQ(ftp->LastReplyCode, 550);
  // Had the client stopped at " 250 looks fine", it would now read "550 End" as the answer to CWD
  // /b and fail.
  EXPECT_TRUE(ftp->ChangeDir(u"/b"));  // still in step with the server
  EXPECT_TRUE(ftp->MakeDir(u"new"));
  // The default MKD reply is a single 257 line.
  EXPECT_EQ(ftp->ParseReplyCodes(), std::vector<int>{257});
}

// The accepted forms show that the parentheses are optional and that spaces around numbers are
// tolerated; an octet above 255, five numbers, port 0 and a non-227 reply are all rejected.
TEST(FtpScripted, PassiveReplyForms) {
  struct Case {
    const char* reply;
    bool ok;
    const char *host, *port;
  } cases[] = {
      {"227 Entering Passive Mode (192,168,1,10,19,137).\r\n", true, "192.168.1.10", "5001"},
      {"227 Entering Passive Mode 192,168,1,10,19,137\r\n", true, "192.168.1.10", "5001"},
      {"227 Entering Passive Mode (192,168,1,10,19, 137 )\r\n", true, "192.168.1.10", "5001"},
      {"227 Entering Passive Mode (300,1,1,1,1,1)\r\n", false, "", ""},
      {"227 Entering Passive Mode (1,2,3,4,5)\r\n", false, "", ""},
      {"227 Entering Passive Mode (1,2,3,4,0,0)\r\n", false, "", ""},
      {"500 no\r\n", false, "", ""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.reply);
    FakeFtp server;
    // Because PASV is scripted, no data listener is opened, and the test checks only how the reply
    // is parsed.
    server.replies["PASV"] = cs.reply;
    server.start();
    auto ftp = clientFor(server);
    ASSERT_TRUE(ftp->Connect());
    AnsiString host, port;
    EXPECT_EQ(ftp->Pasv(host, port), cs.ok);
    if (cs.ok) {
      EXPECT_EQ(host, cs.host);
      // 19 * 256 + 137 gives the expected port 5001.
      EXPECT_EQ(port, cs.port);
    }
  }
}

TEST(FtpScripted, Stores) {
  const std::string content = "0123456789abcdefghij";
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    std::string data;
    // This sets the stream position and, when above zero, asks PutStream to resume.
    std::int64_t resumeAt;
    bool passive;
    std::string remote;
    bool ok;
    Log log;  // after log-in, before QUIT
    // The bytes the server should end up holding; for a resume at 5 only content.substr(5) is
    // sent.
    std::string stored;
  } cases[] = {
      {"plain store",
       {},
       content,
       0,
       true,
       "a b.zip",
       true,
       {"TYPE I", "FEAT", "PASV", "STOR a b.zip"},
       content},
      {"empty file", {}, "", 0, true, "e", true, {"TYPE I", "FEAT", "PASV", "STOR e"}, ""},
      {"PRET announced",
       {{"FEAT", "211-Extensions:\r\n MDTM\r\n pret\r\n PRET\r\n211 END\r\n"}},
       content,
       0,
       true,
       "p",
       true,
       {"TYPE I", "FEAT", "PRET STOR", "PASV", "STOR p"},
       content},
      {"passive off", {}, content, 0, false, "x", false, {"TYPE I"}, ""},
      {"resume",
       {},
       content,
       5,
       true,
       "r",
       true,
       {"TYPE I", "FEAT", "PASV", "REST 1", "REST 0", "REST 5", "STOR r"},
       content.substr(5)},
      {"REST refused",
       {{"REST 1", "502 no\r\n"}},
       content,
       5,
       true,
       "r",
       false,
       {"TYPE I", "FEAT", "PASV", "REST 1", "REST 0"},
       ""},
      {"line break in name", {}, content, 0, true, "a\r\nDELE b", false, {}, ""},
      {"STOR refused",
       {{"STOR", "553 not allowed\r\n"}},
       content,
       0,
       true,
       "n",
       false,
       {"TYPE I", "FEAT", "PASV", "STOR n"},
       ""},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    FakeFtp server;
    server.replies = cs.replies;
    server.start();
    auto ftp = clientFor(server);
    ftp->Passive = cs.passive;
    std::vector<std::int64_t> progress;
    // The total reported is always the full data size, even when resuming, and each done value is
    // recorded.
    ftp->OnWork = [&](TObject*, std::int64_t done, std::int64_t total) {
      EXPECT_EQ(total, static_cast<std::int64_t>(cs.data.size()));
      progress.push_back(done);
    };
    ASSERT_TRUE(ftp->Connect());
    MemoryNetStream stream(cs.data);
    stream.SetPosition(cs.resumeAt);
    EXPECT_EQ(ftp->PutStream(stream, UTF8ToWide(cs.remote), cs.resumeAt > 0), cs.ok);
    ftp->Disconnect();
    server.stop();
    Log log = server.log();
    // At least USER, PASS and QUIT must be present, so the slice from begin() + 2 to end() - 1 is
    // valid; for the line-break case that slice is empty, meaning nothing went out after log-in.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Log(log.begin() + 2, log.end() - 1), cs.log);
    auto stored = server.stored();
    // Stored data and progress are checked only for stores that should succeed.
    if (cs.ok) {
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0], cs.stored);
      // An empty file may report no progress at all, so only non-empty data must end with done
      // equal to its size.
      if (!cs.data.empty()) {
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), static_cast<std::int64_t>(cs.data.size()));
      }
    }
  }
}

TEST(FtpScripted, FeaturesAreAskedOncePerClient) {
  FakeFtp server;
  server.replies["FEAT"] = "211-Extensions:\r\n PRET\r\n211 END\r\n";
  server.start();
  auto ftp = clientFor(server);
  ASSERT_TRUE(ftp->Connect());
  for (int i = 0; i < 2; ++i) {
    MemoryNetStream stream("data");
    EXPECT_TRUE(ftp->PutStream(stream, u"f", false));
  }
  ftp->Disconnect();
  server.stop();
  EXPECT_EQ(server.log(), (Log{"USER anna", "PASS secret", "TYPE I", "FEAT", "PRET STOR", "PASV", "STOR f",
                               "TYPE I", "PRET STOR", "PASV", "STOR f", "QUIT"}));
}

TEST(FtpScripted, DataGoesToTheControlPeerWhateverPasvNames) {
  FakeFtp server;
  server.pasvAddress = "10,1,2,3";
  server.start();
  auto ftp = clientFor(server);
  ASSERT_TRUE(ftp->Connect());
  MemoryNetStream stream("payload");
  EXPECT_TRUE(ftp->PutStream(stream, u"f", false));
  ftp->Disconnect();
  server.stop();
  EXPECT_EQ(server.stored(), Log{"payload"});
}

TEST(FtpScripted, CancelFromAnotherThreadEndsTheStore) {
  FakeFtp server;
  server.throttleData = true;
  server.start();
  auto ftp = clientFor(server);
  ftp->BlockSize = 65536;
  ASSERT_TRUE(ftp->Connect());
  std::thread canceller;
  // The first progress report with data sent starts a single canceller, since a started thread
  // stays joinable.
  ftp->OnWork = [&](TObject*, std::int64_t done, std::int64_t) {
    if (done > 0 && !canceller.joinable()) canceller = std::thread([&] { ftp->Disconnect(); });
  };
  // 64 << 20 is 67108864 bytes; the throttled server reads these as 16384 parts of 4096 bytes with
  // a pause after each, so only a cancel can end the store within the bound below.
  MemoryNetStream stream(std::string(64 << 20, 'z'));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp->PutStream(stream, u"big", false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Joining first makes sure the other thread's Disconnect has finished before Aborted and the
  // sockets are checked.
  canceller.join();
  EXPECT_TRUE(ftp->Aborted);
  ftp->Disconnect();  // the owner closes what the cancel left
  EXPECT_FALSE(ftp->ControlConnection().Socket().Active());
  EXPECT_FALSE(ftp->DataConnection().Socket().Active());
}

// Connect runs on a worker thread that has already ended, and the client is then destroyed on the
// main thread.
TEST(FtpScripted, FreedOnAnotherThreadAfterTheWorkerEnded) {
  FakeFtp server;
  server.start();
  auto ftp = clientFor(server);
  bool connected = false;
  // The join comes before the assertion, so connected has been written by the time it is read.
  std::thread([&] { connected = ftp->Connect(); }).join();
  ASSERT_TRUE(connected);
  ftp.reset();  // closes politely from here
  server.stop();
  // QUIT in the log shows that destroying the client logged out politely.
  EXPECT_EQ(server.log(), (Log{"USER anna", "PASS secret", "QUIT"}));
}
