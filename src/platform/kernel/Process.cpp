/*
 * Starts child processes and exposes them as waitable handles, through a launcher that can be
 * swapped for another IProcessLauncher. The real launcher uses posix_spawn, then starts one
 * detached reaper thread per child. That thread blocks in waitpid and, under the wait mutex,
 * records the exit code, marks the object finished and wakes every waiter; WaitObjects and
 * GetExitCodeProcess observe that state. CreateProcessW and ShellExecuteW split Windows command
 * lines with SplitCommandLine. ShellExecuteW runs executable files directly and hands web
 * addresses, mail addresses and other files to xdg-open.
 */
#include "platform/kernel/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/kernel/FileApi.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"

extern char** environ;

namespace {

class ProcessObject final : public kernel::Object {
 public:
  pid_t pid = 0;
  bool finished = false;
  DWORD exitCode = 259;  // STILL_ACTIVE
  // TerminateProcess sets these two fields, so the reaper reports the requested code instead of
  // the kill signal.
  bool terminatedWithCode = false;
  DWORD terminateCode = 0;
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return finished; }
};

class RealLauncher final : public IProcessLauncher {
 public:
  HANDLE Launch(const WideString& program, const std::vector<WideString>& args, const WideString& folder,
                DWORD* processId) override {
    const std::string path = ToNativePath(program);
    std::vector<std::string> argStore;
    for (const auto& a : args) argStore.push_back(WideToUTF8(a));
    // With no arguments, argv[0] is the program path.
    if (argStore.empty()) argStore.push_back(path);
    std::vector<char*> argv;
    // argv points into argStore, so argStore must stay alive until the spawn call returns.
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir;
    if (!folder.empty()) {
      dir = ToNativePath(folder);
      // The child changes to this folder before exec; a path that does not exist makes the spawn
      // fail.
      posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    pid_t pid = 0;
    // A name without a folder is looked up on PATH, as the system's launcher does.
    const int r = path.find('/') == std::string::npos
                      ? posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
      // posix_spawn returns its error number instead of setting errno.
      SetLastError(r == ENOENT ? ERROR_FILE_NOT_FOUND : ErrnoToWinError(r));
      return nullptr;
    }
    auto proc = std::make_shared<ProcessObject>();
    proc->pid = pid;
    // One reaper per child: waits for it and publishes the exit code.
    std::thread([proc] {
      int status = 0;
      // The wait is retried only when a signal interrupts it. Any other failure leaves status at
      // 0, which reads as a normal exit with code 0.
      while (::waitpid(proc->pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(kernel::WaitMutex());
      if (proc->terminatedWithCode)
        proc->exitCode = proc->terminateCode;
      else if (WIFEXITED(status))
        proc->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
      else
        proc->exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
      proc->finished = true;
      kernel::WakeAllWaitersLocked();
    }).detach();
    if (processId) *processId = static_cast<DWORD>(pid);
    return kernel::AddHandle(std::move(proc));
  }
};

RealLauncher gRealLauncher;
// Atomic, so SetProcessLauncher may swap the launcher while other threads start processes.
std::atomic<IProcessLauncher*> gLauncher{&gRealLauncher};

std::shared_ptr<ProcessObject> lookupProcess(HANDLE h) {
  auto p = kernel::Lookup<ProcessObject>(h);
  if (!p) SetLastError(ERROR_INVALID_HANDLE);
  return p;
}

HINSTANCE shellResult(DWORD v) { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(v)); }

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

}  // namespace

IProcessLauncher* SetProcessLauncher(IProcessLauncher* launcher) {
  // Passing nullptr restores the real launcher. The previous launcher is returned so the caller
  // can put it back.
  return gLauncher.exchange(launcher ? launcher : &gRealLauncher);
}

HANDLE MakeFinishedProcessHandle(DWORD exitCode, DWORD processId) {
  // No child and no reaper: the handle is signaled from the start and reports exitCode.
  auto proc = std::make_shared<ProcessObject>();
  proc->pid = static_cast<pid_t>(processId);
  proc->finished = true;
  proc->exitCode = exitCode;
  return kernel::AddHandle(std::move(proc));
}

// Backslashes count only before a quote: 2n of them and a '"' give n backslashes and toggle
// quoting, while 2n+1 give n backslashes and a literal quote. Example: a\\\"b "c d" gives the
// arguments a\"b and c d.
std::vector<WideString> SplitCommandLine(std::u16string_view s) {
  std::vector<WideString> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    if (i >= s.size()) break;
    WideString arg;
    bool quoted = false;
    // An argument ends at an unquoted space or tab; inside quotes both are copied.
    while (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) {
      size_t slashes = 0;
      while (i < s.size() && s[i] == u'\\') ++slashes, ++i;
      if (i < s.size() && s[i] == u'"') {
        arg.append(slashes / 2, u'\\');
        if (slashes % 2) {
          arg += u'"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
          arg += u'"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, u'\\');
        if (i < s.size() && (quoted || (s[i] != u' ' && s[i] != u'\t'))) arg += s[i++];
      }
    }
    // A bare "" pair toggles quoting on and off and yields an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

HANDLE StartProcess(const WideString& program, const std::vector<WideString>& args, const WideString& folder,
                    DWORD* processId) {
  return gLauncher.load()->Launch(program, args, folder, processId);
}

BOOL CreateProcessW(const WCHAR* applicationName, WCHAR* commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD, void*, const WCHAR* currentDirectory, STARTUPINFOW*,
                    PROCESS_INFORMATION* processInfo) {
  std::vector<WideString> args = SplitCommandLine(commandLine ? commandLine : u"");
  // An explicit application name wins; otherwise the first word of the command line names the
  // program.
  WideString program =
      applicationName ? WideString(applicationName) : (args.empty() ? WideString() : args[0]);
  if (program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With an application name and an empty command line, argv[0] becomes the application name.
  if (args.empty()) args.push_back(program);
  DWORD pid = 0;
  HANDLE h = StartProcess(program, args, currentDirectory ? currentDirectory : u"", &pid);
  if (!h) return FALSE;
  if (processInfo) {
    processInfo->hProcess = h;
    processInfo->hThread = nullptr;
    processInfo->dwProcessId = pid;
    processInfo->dwThreadId = 0;
  } else {
    // Without a PROCESS_INFORMATION to receive the handle, it is closed at once. The reaper's own
    // reference keeps the object alive.
    CloseHandle(h);
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto p = lookupProcess(process);
  if (!p) return FALSE;
  std::lock_guard lock(kernel::WaitMutex());
  *exitCode = p->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto p = lookupProcess(process);
  if (!p) return FALSE;
  std::lock_guard lock(kernel::WaitMutex());
  // A finished process is left alone and keeps its real exit code.
  if (p->finished) return TRUE;
  p->terminatedWithCode = true;
  p->terminateCode = exitCode;
  ::kill(p->pid, SIGKILL);
  return TRUE;
}

// Only the handle is checked; the priority class is ignored.
BOOL SetPriorityClass(HANDLE process, DWORD) { return lookupProcess(process) ? TRUE : FALSE; }

HINSTANCE ShellExecuteW(HWND, const WCHAR* operation, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* folder, int) {
  const WideString target = file ? file : u"";
  const WideString op = operation ? operation : u"open";
  if (target.empty()) return shellResult(SE_ERR_FNF);
  // Only the "open" verb is handled, and an empty or null verb counts as "open".
  if (!op.empty() && !SameText(op, u"open")) return shellResult(SE_ERR_NOASSOC);
  const bool isUrl = target.find(u"://") != WideString::npos || StartsText(u"mailto:", target);
  if (isUrl) {
    // Only web and mail addresses go to the desktop; file:, javascript: and others never.
    if (!StartsText(u"http://", target) && !StartsText(u"https://", target) &&
        !StartsText(u"mailto:", target))
      return shellResult(SE_ERR_ACCESSDENIED);
    HANDLE h = StartProcess(u"xdg-open", {u"xdg-open", target}, u"", nullptr);
    if (!h) return shellResult(SE_ERR_NOASSOC);
    CloseHandle(h);
    return shellResult(42);
  }
  const std::string native = ToNativePath(target);
  // Existence is checked with the Windows-style name. The native path then decides between running
  // the file and opening it.
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return shellResult(SE_ERR_FNF);
  HANDLE h = nullptr;
  // A regular file with the owner's execute bit runs directly, with its parameters split like a
  // command line. Anything else goes to xdg-open.
  if (isExecutableFile(native)) {
    std::vector<WideString> args{target};
    for (auto& a : SplitCommandLine(parameters ? parameters : u"")) args.push_back(a);
    h = StartProcess(target, args, folder ? folder : u"", nullptr);
  } else {
    h = StartProcess(u"xdg-open", {u"xdg-open", UTF8ToWide(native)}, folder ? folder : u"", nullptr);
  }
  // A launcher that cannot be found reports SE_ERR_NOASSOC; any other spawn failure reports
  // SE_ERR_ACCESSDENIED.
  if (!h) return shellResult(GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_NOASSOC : SE_ERR_ACCESSDENIED);
  CloseHandle(h);
  return shellResult(42);
}
