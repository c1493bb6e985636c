// The HTTP worker pool and the XML GET task against scripted peers: placement by host,
// the shared queue, cancelling, repeats, failures and XML answers on the main thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "NetFixtures.h"
#include "net/HttpGet.h"

using namespace nettest;

namespace {

WideString W(const std::string& s) { return UTF8ToWide(s); }
std::string url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Pumps CheckSynchronize in 5 ms steps so task callbacks queued for the main thread run; returns
// false if done is still false after ms milliseconds.
bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(5);
  }
  return true;
}

std::string readHead(FakeConn& c) {
  std::string head;
  for (;;) {
    bool ok = false;
    std::string line = c.readLine(&ok);
    if (!ok) return head;
    head += line + "\r\n";
    if (line.empty()) return head;
  }
}

// keep adds a 5-second keep-alive so a worker can reuse the connection; otherwise the reply asks
// for the connection to be closed.
std::string reply(const std::string& body, bool keep = false) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (keep ? "Connection: Keep-Alive\r\nKeep-Alive: timeout=5\r\n" : "Connection: close\r\n") + "\r\n" +
         body;
}

// Collects answers; each owner object tells its tasks apart for cancelling.
struct Listener {
  std::atomic<int> done{0}, failed{0};
  std::vector<std::string> bodies;
  std::function<void(BYTE&)> onAnswer;
  // The handler checks that it runs on the main thread. Answer 0 counts a success and keeps the
  // body from the task's stream, and 1 counts a failure; onAnswer runs first and may change
  // Answer, which the repeat test relies on.
  THttpTaskDoneEvent event() {
    return THttpTaskDoneEvent(this, 1, [this](TObject* Sender, BYTE& Answer) {
      EXPECT_TRUE(TThread::IsMainThread());
      if (onAnswer) onAnswer(Answer);
      if (Answer == 0) {
        auto* task = static_cast<THttpTask*>(Sender);
        bodies.push_back(static_cast<TAnsiStringStream*>(task->Stream())->DataString());
        ++done;
      } else if (Answer == 1) {
        ++failed;
      }
    });
  }
  // Each task gets its own string stream through SetOwnedStream, and the handler reads it back on
  // success.
  THttpTask* task(const std::string& u) {
    auto* t = new THttpTask(W(u), "", nullptr, nullptr, event(), nullptr);
    t->SetOwnedStream(new TAnsiStringStream(""));
    return t;
  }
};

// True once the client has closed (or reset) the connection.
bool peerGone(FakeConn& c) {
  // A zero-timeout poll, then a one-byte peek: end of stream or a hard error means the client is
  // gone, while would-block means it is still connected.
  struct pollfd p {
    c.fd(), POLLIN, 0
  };
  if (::poll(&p, 1, 0) <= 0) return false;
  char b;
  ssize_t n = ::recv(c.fd(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A gate the scripted servers wait at until the test opens it. A server also stops
// waiting when its client hangs up, and after a bound, so a failed test never leaves a
// server (and the test's end) waiting for ever.
struct Gate {
  std::atomic<bool> open{false};
  void wait(FakeConn& c) {
    // The 20-second bound keeps a server from waiting for ever if the test never opens the gate.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!open && !peerGone(c) && std::chrono::steady_clock::now() < end) pausePeer(2);
  }
};

// Opens the gates when the test ends however it ends, before the servers are joined.
struct GateOpener {
  // Declared after the servers, so it is destroyed before them and opens the gates before their
  // handlers are waited for.
  std::vector<Gate*> gates;
  ~GateOpener() {
    for (auto* g : gates) g->open = true;
  }
};

}  // namespace

// Eleven servers on different ports act as eleven hosts. Ten tasks occupy ten workers and the
// eleventh waits in the shared queue. Opening only gate frees worker 0, which answers s0 and then
// takes s10 from the queue, so the bodies arrive in that order while the other nine stay blocked.
TEST(HttpThreadPoolTest, TenWorkersThenSharedQueue) {
  Gate gate, others;
  std::atomic<int> asked{0};
  std::vector<std::unique_ptr<FakeServer>> servers;
  for (int i = 0; i < 11; ++i)
    servers.push_back(std::make_unique<FakeServer>([&gate, &others, &asked, i](FakeConn& c) {
      readHead(c);
      ++asked;
      if (i == 0) gate.wait(c);
      if (i > 0 && i < 10) others.wait(c);  // the other workers stay busy
      c.send(reply("s" + std::to_string(i)));
    }));
  GateOpener opener{{&gate, &others}};
  Listener l;
  {
    THttpThreadPool pool;
    for (int i = 0; i < 10; ++i) pool.AddTask(l.task(url(servers[i]->port(), "/")), true);
    // Waits until all ten requests have reached their servers, so every worker is busy when the
    // eleventh task arrives.
    ASSERT_TRUE(pumpUntil([&] { return asked == 10; }));
    pool.AddTask(l.task(url(servers[10]->port(), "/")), true);
    EXPECT_EQ(pool.WorkerCount(), 10);
    EXPECT_EQ(pool.SharedCount(), 1);
    gate.open = true;
    ASSERT_TRUE(pumpUntil([&] { return l.done == 2; }));
    EXPECT_EQ(l.bodies[0], "s0");
    EXPECT_EQ(l.bodies[1], "s10");
    EXPECT_EQ(pool.SharedCount(), 0);
    others.open = true;
  }
}

// Two tasks for the same host share one worker and run in order; the connection count of 1 shows
// the second request reused the kept connection.
TEST(HttpThreadPoolTest, SameHostRunsInOrderOnOneConnection) {
  std::atomic<int> connections{0};
  FakeServer server(
      [&](FakeConn& c) {
        ++connections;
        for (int i = 0; i < 2; ++i) {
          if (readHead(c).empty()) return;
          c.send(reply("r" + std::to_string(i), true));
        }
      },
      2);
  Listener l;
  THttpThreadPool pool;
  pool.AddTask(l.task(url(server.port(), "/a")), true);
  pool.AddTask(l.task(url(server.port(), "/b")), true);
  EXPECT_EQ(pool.WorkerCount(), 1);
  ASSERT_TRUE(pumpUntil([&] { return l.done == 2; }));
  EXPECT_EQ(l.bodies, (std::vector<std::string>{"r0", "r1"}));
  EXPECT_EQ(connections.load(), 1);
}

// The first task is in flight and the second is queued behind it for the same host; cancelling by
// owner ends both without any callback. A later ftp task from another owner is still answered, as
// a failure, which shows the pool keeps delivering callbacks.
TEST(HttpThreadPoolTest, CancelByOwnerStopsRunningAndQueued) {
  std::atomic<bool> requested{false};
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    requested = true;
    c.readAll(3000);  // never answers; the cancel breaks the request
  });
  Listener cancelled, other;
  THttpThreadPool pool;
  pool.AddTask(cancelled.task(url(server.port(), "/slow")), true);
  pool.AddTask(cancelled.task(url(server.port(), "/queued")), true);
  ASSERT_TRUE(pumpUntil([&] { return requested.load(); }));
  pool.CancelForObject(&cancelled);
  pool.AddTask(other.task("ftp://127.0.0.1/x"), true);
  for (int i = 0; i < 20; ++i) CheckSynchronize(5);
  EXPECT_EQ(cancelled.done + cancelled.failed, 0);
  EXPECT_EQ(other.failed, 1);  // not http: answered as failed
}

TEST(HttpThreadPoolTest, CancelBeforeTheRequestConnects) {
  // The task is cancelled after the worker took it but before its request has a socket,
  // where aborting the client alone would be lost. The request must never go out, so the
  // next task for the host is not held up behind a server that never answers.
  std::mutex lock;
  std::vector<std::string> paths;
  FakeServer server(
      [&](FakeConn& c) {
        std::string head = readHead(c);
        {
          std::lock_guard<std::mutex> g(lock);
          // Keeps the request line up to the space after the path; searching from 4 skips the
          // space after GET.
          paths.push_back(head.substr(0, head.find(' ', 4)));
        }
        if (head.rfind("GET /held", 0) == 0)
          c.readAll(10000);  // never answers
        else
          c.send(reply("next"));
      },
      2);
  std::atomic<bool> started{false}, release{false};
  struct HeldTask : THttpTask {
    using THttpTask::THttpTask;
    std::atomic<bool>*started, *release;
    // Blocks inside Execute until released, so the worker holds the task but has not yet
    // connected.
    bool Execute(THTTPClient* Client) override {
      *started = true;
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!*release && std::chrono::steady_clock::now() < end) pausePeer(2);
      return THttpTask::Execute(Client);
    }
  };
  Listener held, other;
  THttpThreadPool pool;
  auto* t = new HeldTask(W(url(server.port(), "/held")), "", nullptr, nullptr, held.event(), nullptr);
  t->SetOwnedStream(new TAnsiStringStream(""));
  t->started = &started;
  t->release = &release;
  pool.AddTask(t, true);
  ASSERT_TRUE(pumpUntil([&] { return started.load(); }));
  // The cancel lands while Execute is held; releasing then runs the base Execute, which must see
  // the cancel and send nothing.
  pool.CancelForObject(&held);
  release = true;
  pool.AddTask(other.task(url(server.port(), "/next")), true);
  ASSERT_TRUE(pumpUntil([&] { return other.done == 1; }, 5000));
  EXPECT_EQ(held.done + held.failed, 0);
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(paths, std::vector<std::string>{"GET /next"});
}

// Destroying the pool with one request running and one queued must end both without callbacks; the
// pumps afterwards give any stray callback time to show up.
TEST(HttpThreadPoolTest, DestroyedPoolGivesUpItsTasksSilently) {
  std::atomic<bool> requested{false};
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    requested = true;
    c.readAll(10000);  // never answers; ends when the client hangs up
  });
  Listener l;
  {
    THttpThreadPool pool;
    pool.AddTask(l.task(url(server.port(), "/running")), true);
    pool.AddTask(l.task(url(server.port(), "/queued")), true);
    ASSERT_TRUE(pumpUntil([&] { return requested.load(); }));
  }
  for (int i = 0; i < 10; ++i) CheckSynchronize(2);
  EXPECT_EQ(l.done + l.failed, 0);
}

TEST(HttpThreadPoolTest, AnswerTwoRepeatsAndTaskErrorsAreFailures) {
  std::atomic<int> requests{0};
  FakeServer server(
      [&](FakeConn& c) {
        ++requests;
        readHead(c);
        c.send(reply("again"));
      },
      2);
  Listener l;
  int calls = 0;
  // The first callback sets Answer 2, which makes the pool run the same task again; the second
  // call leaves the success answer, so the server sees two requests and one body is recorded.
  l.onAnswer = [&](BYTE& a) {
    if (++calls == 1) a = 2;
  };
  THttpThreadPool pool;
  pool.AddTask(l.task(url(server.port(), "/")), true);
  ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
  EXPECT_EQ(requests.load(), 2);
  EXPECT_EQ(l.bodies, std::vector<std::string>{"again"});

  struct Throwing : THttpTask {
    using THttpTask::THttpTask;
    // An exception from Execute reaches the listener as a failed answer instead of ending the
    // worker.
    bool Execute(THTTPClient*) override { throw Exception(u"broken"); }
  };
  Listener t;
  pool.AddTask(new Throwing(W(url(server.port(), "/")), "", nullptr, nullptr, t.event(), nullptr), true);
  ASSERT_TRUE(pumpUntil([&] { return t.failed == 1; }));
  EXPECT_EQ(pool.WorkerCount(), 1);  // the worker went on
}

TEST(HttpThreadPoolTest, IdleWorkerEndsAndLeavesThePool) {
  FakeServer server([&](FakeConn& c) {
    readHead(c);
    c.send(reply("x"));
  });
  Listener l;
  THttpThreadPool pool;
  // With a short idle limit, the worker ends soon after its only task and is removed from the
  // count.
  pool.WorkerIdleLimit = 50;
  pool.AddTask(l.task(url(server.port(), "/")), true);
  ASSERT_TRUE(pumpUntil([&] { return l.done == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return pool.WorkerCount() == 0; }));
}

// The XML task answers 1 with a document for well-formed XML, 2 without a document for malformed,
// empty or HTTP error replies, and 3 when the server never answers and the 200 timeout given to
// each new worker's client runs out.
TEST(HttpThreadPoolTest, XmlAnswers) {
  struct Case {
    const char* name;
    std::string reply;
    BYTE result;
    bool document;
  } cases[] = {
      {"well-formed", reply("<list><item id=\"1\"/></list>"), 1, true},
      {"not well-formed", reply("<list><item></list>"), 2, false},
      {"empty", reply(""), 2, false},
      {"http error", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", 2, false},
      {"timed out", "", 3, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeServer server([&](FakeConn& c) {
      readHead(c);
      if (tc.reply.empty())
        c.readAll(10000);  // until the client gives up and closes
      else
        c.send(tc.reply);
    });
    THttpThreadPool pool;
    // Sets the timeout on the client of each worker the pool makes, so the timed-out case ends
    // quickly.
    pool.OnWorkerCreated = [](THttpWorkerThread* w) { w->Client().Timeout = 200; };
    std::atomic<int> calls{0};
    BYTE result = 0;
    bool document = false;
    int owner = 0;
    pool.AddTask(new THttpGetXMLTask(W(url(server.port(), "/list.xml")), "",
                                     THttpXMLDoneEvent(&owner, 7,
                                                       [&](TObject*, BYTE r, IXMLDocument d) {
                                                         result = r;
                                                         document = static_cast<bool>(d);
                                                         ++calls;
                                                       })),
                 true);
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(result, tc.result);
    EXPECT_EQ(document, tc.document);
  }
}
