// Threads with Windows semantics over std::thread: suspended creation, a waitable thread
// handle that signals when the thread function returns, and exit codes.
#pragma once

#include "platform/WinDef.h"
#include "platform/kernel/Sync.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* param);
constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, size_t stackSize, LPTHREAD_START_ROUTINE start, void* param,
                    DWORD flags, DWORD* threadId);
// Starts a thread created suspended; answers the previous suspend count. A running thread
// cannot be suspended from outside on this platform, so SuspendThread only counts for a
// thread that has not started yet and fails with ERROR_NOT_SUPPORTED otherwise.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// The id of the thread that loaded the platform library: the program's main thread.
DWORD MainThreadId();
