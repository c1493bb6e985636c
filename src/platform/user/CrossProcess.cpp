// Top-level windows seen across the processes of one user: each process lists its
// top-level windows (handle, class, title) in a file of the per-user runtime folder and
// listens on a Unix socket there; FindWindow reads the lists of the other processes and
// PostMessage to one of their windows goes through its socket. Only peers running as the
// same user are answered (SO_PEERCRED), and only messages to windows that exist are posted.
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/user/UserState.h"

namespace qf::user {

namespace {

// Kinds of request a packet carries. Show and Foreground reach the target window as registered
// private messages, so HandleRemoteRequest runs them on the window's own thread.
enum class RemoteKind : std::uint32_t { Post = 0, Show = 1, Foreground = 2 };

// The packet is sent raw over the socket, so sender and receiver must share this exact layout. The
// listener reads exactly sizeof bytes and ignores short reads. hwnd holds only the 32-bit local
// handle, never the pid part.
struct RemotePacket {
  std::uint32_t kind = 0;
  std::uint32_t message = 0;
  std::uint64_t hwnd = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// Ends in "windows/" under the runtime folder, adding a slash first when the folder lacks one.
// ForceFolder is called with owner-only mode 0700 on every call.
std::string Folder() {
  std::string f = WideToUTF8(RuntimeFolder());
  if (!f.empty() && f.back() != '/') f += '/';
  f += "windows/";
  ForceFolder(f, 0700);
  return f;
}

// Makes backslash, tab and newline unable to break the tab-separated, one-line-per-window list
// format. For example, a title of a, tab, b is written as a, backslash, t, b.
std::string Escape(const std::u16string& s) {
  std::string out;
  for (char c : WideToUTF8(s)) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Inverse of Escape: a backslash followed by t or n gives tab or newline, and followed by anything
// else gives that character, so two backslashes give one. A lone backslash at the very end is kept
// as is.
std::u16string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return UTF8ToWide(out);
}

// Looked up by name on each call; HandleRemoteRequest compares against the same names, so no fixed
// number is needed.
UINT RemoteShowMessage() { return RegisterWindowMessageW(u"QfRemoteShowWindow"); }
UINT RemoteForegroundMessage() { return RegisterWindowMessageW(u"QfRemoteForeground"); }

// Runs on the listener thread. The state lock is held only for the existence check and released
// before any post.
void HandlePacket(const RemotePacket& p) {
  // Local handles fit in 32 bits, so any packet handle with high bits set cannot name one of this
  // process's windows.
  if (p.hwnd >> 32) return;  // a handle of ours has no process part
  HWND local = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(p.hwnd));
  {
    std::lock_guard lock(S().mutex);
    Window* w = FindLocked(local);
    if (!w || w->parent) return;  // only existing top-level windows take messages from outside
  }
  switch (static_cast<RemoteKind>(p.kind)) {
    case RemoteKind::Post:
      PostMessageW(local, p.message, static_cast<WPARAM>(p.wParam), static_cast<LPARAM>(p.lParam));
      break;
    case RemoteKind::Show:
      PostMessageW(local, RemoteShowMessage(), static_cast<WPARAM>(p.wParam), 0);
      break;
    case RemoteKind::Foreground:
      PostMessageW(local, RemoteForegroundMessage(), 0, 0);
      break;
  }
}

// Serves one connection at a time: accept, check that the peer runs under our uid, read one whole
// packet, handle it and reply with one byte. Any failed step just closes the connection without a
// reply. Any accept error other than EINTR ends the loop and the thread.
void ListenLoop(int fd) {
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) {
      if (errno == EINTR) continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    RemotePacket p;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid() &&
        recv(c, &p, sizeof p, MSG_WAITALL) == static_cast<ssize_t>(sizeof p)) {
      HandlePacket(p);
      // This byte is what SendPacket waits for; it goes out only after HandlePacket has posted.
      // MSG_NOSIGNAL keeps a vanished sender from raising SIGPIPE here.
      char ok = 1;
      (void)!send(c, &ok, 1, MSG_NOSIGNAL);
    }
    close(c);
  }
}

// Both files are named by process id, which is how a list maps back to its socket and to the high
// half of a foreign handle.
std::string SocketPath(pid_t pid) { return Folder() + std::to_string(pid) + ".sock"; }
std::string ListPath(pid_t pid) { return Folder() + std::to_string(pid) + ".list"; }

// Registered with atexit, so it runs only on normal exit; files left behind otherwise are swept by
// ReadForeignLists.
void RemoveOwnFiles() {
  unlink(SocketPath(getpid()).c_str());
  unlink(ListPath(getpid()).c_str());
}

// The body runs at most once per process. It gives up silently if the path with its terminator
// does not fit sun_path, or if socket setup fails; the list is still written, but sends to this
// process then fail at connect.
void StartListener() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string path = SocketPath(getpid());
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A socket file left by an earlier process with the same pid would make bind fail.
    unlink(path.c_str());
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return;
    }
    // Owner-only access on the socket file, in addition to the uid check in ListenLoop.
    chmod(path.c_str(), 0600);
    std::atexit(RemoveOwnFiles);
    std::thread(ListenLoop, fd).detach();
  });
}

struct ForeignEntry {
  pid_t pid;
  std::uint64_t hwnd;
  std::u16string cls;
  std::u16string title;
};

// Takes names ending in ".list" with at least one character before the suffix. The pid is parsed
// from the leading digits; names that parse to zero or less, or to our own pid, are skipped.
std::vector<ForeignEntry> ReadForeignLists() {
  std::vector<ForeignEntry> out;
  std::string folder = Folder();
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.substr(name.size() - 5) != ".list") continue;
    pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only probes for the process. ESRCH means it is gone; EPERM (a process of another
    // user) keeps the list.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
      // A process that ended without cleaning up: its list is stale.
      unlink((folder + name).c_str());
      unlink((folder + std::to_string(pid) + ".sock").c_str());
      continue;
    }
    std::ifstream in(folder + name);
    std::string line;
    // Each line is a hex handle, a tab, the escaped class, a tab and the escaped title. Lines with
    // fewer than two tabs are skipped, as are handles that are zero or do not fit in 32 bits.
    while (std::getline(in, line)) {
      auto t1 = line.find('\t');
      auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 == std::string::npos) continue;
      ForeignEntry fe{pid, std::strtoull(line.substr(0, t1).c_str(), nullptr, 16),
                      Unescape(line.substr(t1 + 1, t2 - t1 - 1)), Unescape(line.substr(t2 + 1))};
      if (fe.hwnd && !(fe.hwnd >> 32)) out.push_back(std::move(fe));
    }
  }
  closedir(d);
  return out;
}

// One connection per packet. Returns false if there is no listener, the send is short, or the peer
// closes without acknowledging.
bool SendPacket(pid_t pid, const RemotePacket& p) {
  std::string path = SocketPath(pid);
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, &p, sizeof p, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof p);
  char ack = 0;
  // Waiting for the acknowledgement means the message is queued when PostMessage returns.
  ok = ok && recv(fd, &ack, 1, 0) == 1;
  close(fd);
  return ok;
}

}  // namespace

// A foreign handle carries the owning pid in its upper 32 bits; local handles have none there.
bool IsForeignHandle(HWND wnd) { return (reinterpret_cast<std::uintptr_t>(wnd) >> 32) != 0; }

// The lock covers only building the text; the listener is started and the file written after it is
// released.
void PublishTopLevelWindows() {
  std::ostringstream text;
  {
    std::lock_guard lock(S().mutex);
    for (HWND h : S().topLevel) {
      Window* w = FindLocked(h);
      if (!w || w->destroying) continue;
      text << std::hex << reinterpret_cast<std::uintptr_t>(h) << std::dec << '\t' << Escape(w->cls->name)
           << '\t' << Escape(w->text) << '\n';
    }
  }
  StartListener();
  std::string path = ListPath(getpid());
  WriteFileAtomic(path, text.str(), 0600);
}

// Scans every list on each call and returns the first match in directory order. A null class or
// title matches anything; the class compares without case, the title exactly. For example, pid
// 0x1234 with handle 0x50 gives 0x123400000050.
HWND FindForeignWindow(LPCWSTR className, LPCWSTR windowName) {
  for (auto& e : ReadForeignLists()) {
    if (className && FoldCase(e.cls) != FoldCase(className)) continue;
    if (windowName && e.title != windowName) continue;
    return reinterpret_cast<HWND>((static_cast<std::uintptr_t>(e.pid) << 32) | e.hwnd);
  }
  return nullptr;
}

// Rereads all lists on every call, so a window counts as existing only while its process's list
// still names it.
bool ForeignWindowExists(HWND wnd) {
  auto v = reinterpret_cast<std::uintptr_t>(wnd);
  for (auto& e : ReadForeignLists())
    if (static_cast<std::uintptr_t>(e.pid) == (v >> 32) && e.hwnd == (v & 0xFFFFFFFFu)) return true;
  return false;
}

// Splits a foreign handle again: the low 32 bits go into the packet, the high 32 bits choose the
// socket.
static bool SendForeign(HWND wnd, RemoteKind kind, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto v = reinterpret_cast<std::uintptr_t>(wnd);
  RemotePacket p;
  p.kind = static_cast<std::uint32_t>(kind);
  p.message = msg;
  p.hwnd = v & 0xFFFFFFFFu;
  p.wParam = wParam;
  p.lParam = lParam;
  return SendPacket(static_cast<pid_t>(v >> 32), p);
}

bool PostForeign(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendForeign(wnd, RemoteKind::Post, msg, wParam, lParam);
}
// The show command rides in wParam and is applied with ShowWindow on the receiving side.
bool ShowForeign(HWND wnd, int cmd) {
  return SendForeign(wnd, RemoteKind::Show, 0, static_cast<WPARAM>(cmd), 0);
}
bool ForegroundForeign(HWND wnd) { return SendForeign(wnd, RemoteKind::Foreground, 0, 0, 0); }

// Runs the requests of other processes on the window's own thread (from DispatchMessage).
bool HandleRemoteRequest(const MSG& msg) {
  // Returns true only when the message was one of the two remote requests, which it consumes;
  // anything else is left to normal dispatch.
  if (msg.message == RemoteShowMessage()) {
    ShowWindow(msg.hwnd, static_cast<int>(msg.wParam));
    return true;
  }
  if (msg.message == RemoteForegroundMessage()) {
    SetForegroundWindow(msg.hwnd);
    return true;
  }
  return false;
}

}  // namespace qf::user
