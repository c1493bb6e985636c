/*
 * Starts a peer program in a second process and talks to its window from this one. Peer spawns
 * user_peer from this program's directory with its standard output on a pipe, and Line reads that
 * output one line at a time. The test waits for the peer to print ready, finds its window by
 * class, and posts it a message carrying a global atom. The peer then reports what it received as
 * a line.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/Atoms.h"
#include "platform/user/WinUser.h"

extern char** environ;

namespace {

// Runs the peer program with its output on a pipe.
class Peer {
 public:
  Peer() {
    // The peer sits beside this test program.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string path = self.substr(0, self.rfind('/')) + "/user_peer";
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so fgets sees end of file once the peer exits.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Peer() {
    if (out_) fclose(out_);
    // The pipe is closed before waiting, and then the peer is reaped.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  std::string Line() {
    char buf[512];
    // Returns empty when the peer could not be started or has closed its output.
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace

TEST(CrossProcess, SecondProcessIsFoundByClassAndTakesAnAtomMessage) {
  Peer peer;
  ASSERT_EQ(peer.Line(), "ready");
  HWND other = FindWindowW(u"tfrmpeermain", nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(IsWindow(other));
  EXPECT_EQ(FindWindowW(u"TfrmPeerMain", u"Not its title"), nullptr);

  ATOM atom = GlobalAddAtomW(u"/home/user/My Album.rwp");
  ASSERT_NE(atom, 0);
  EXPECT_TRUE(ShowWindow(other, SW_RESTORE));
  EXPECT_TRUE(PostMessageW(other, WM_USER + 5001, atom, 0));
  // The peer prints the message number, WM_USER + 5001 = 1024 + 5001 = 6025, followed by the
  // atom's text.
  EXPECT_EQ(peer.Line(), "6025 /home/user/My Album.rwp 1");
  // A handle of a process that is not there takes nothing.
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFFFFF0) << 32 | 0x10000),
                            WM_USER, 0, 0));
}
