// Processes: programs start with an argument vector (never through a shell), can be
// waited for through their handle and report exit codes. ShellExecuteW opens only
// http, https and mailto addresses with the desktop's handler, documents with their
// application and programs directly. Tests put a recorder in place of the launcher.
#pragma once

#include <vector>

#include "platform/WinDef.h"
#include "platform/kernel/Sync.h"
#include "platform/rtl/UString.h"

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};
struct STARTUPINFOW {
  DWORD cb = sizeof(STARTUPINFOW);
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
};

constexpr DWORD SE_ERR_FNF = 2;
constexpr DWORD SE_ERR_ACCESSDENIED = 5;
constexpr DWORD SE_ERR_NOASSOC = 31;

// What actually starts programs; replaceable so tests can record instead of running.
class IProcessLauncher {
 public:
  virtual ~IProcessLauncher() = default;
  // Starts program with args (args[0] is the program's own name); answers a waitable
  // process handle and id, or nullptr with the last error set.
  virtual HANDLE Launch(const WideString& program, const std::vector<WideString>& args,
                        const WideString& folder, DWORD* processId) = 0;
};
// nullptr restores the real launcher; answers the previous one.
IProcessLauncher* SetProcessLauncher(IProcessLauncher* launcher);
// The real launcher's process handle kind, for recorders that fake a finished process.
HANDLE MakeFinishedProcessHandle(DWORD exitCode, DWORD processId);

// Splits a command line the way Windows programs do (quotes, backslashes before quotes).
std::vector<WideString> SplitCommandLine(std::u16string_view cmdLine);

HANDLE StartProcess(const WideString& program, const std::vector<WideString>& args, const WideString& folder,
                    DWORD* processId);
BOOL CreateProcessW(const WCHAR* applicationName, WCHAR* commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const WCHAR* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInfo);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
// Answers a value above 32 on success, else an SE_ERR_* code.
HINSTANCE ShellExecuteW(HWND wnd, const WCHAR* operation, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* folder, int showCmd);
