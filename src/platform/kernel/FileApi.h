// The wide file API with Windows semantics over POSIX: CreateFileW with access, sharing
// and disposition (share modes are enforced between the handles of this process), reads,
// writes, seeks, attributes, find-first/next with '*' and '?', folders, copy, move,
// delete, full and temporary paths, module and command line, file times.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/WinDef.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/TimeApi.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/UString.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr DWORD DELETE = 0x00010000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwReserved0 = 0;
  DWORD dwReserved1 = 0;
  WCHAR cFileName[MAX_PATH] = {};
  WCHAR cAlternateFileName[14] = {};
};

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE h, LONGLONG distance, LONGLONG* newPosition, DWORD method);
DWORD GetFileSize(HANDLE h, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE h, LONGLONG* size);
BOOL SetEndOfFile(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write);
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
// The system file descriptor behind a file handle, -1 for anything else.
int FileHandleToFd(HANDLE h);

DWORD GetFileAttributesW(const WCHAR* name);
// Only the read-only bit maps onto the file system (the owner's write permission).
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes);
BOOL DeleteFileW(const WCHAR* name);
BOOL CreateDirectoryW(const WCHAR* name, LPSECURITY_ATTRIBUTES sa);
BOOL RemoveDirectoryW(const WCHAR* name);
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists);
BOOL MoveFileW(const WCHAR* from, const WCHAR* to);
// MOVEFILE_DELAY_UNTIL_REBOOT records the request in the per-user pending list, which a
// program's start-up runs (RunPendingFileOperations); nothing reboots here.
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
void RunPendingFileOperations();

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE h);
// Windows name matching: '*' any run, '?' one character, case-insensitive; "*.*" is "*".
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

// Results are returned as Windows does: the length without the terminator, or the size
// needed including the terminator when the buffer is too small, 0 on failure.
DWORD GetFullPathNameW(const WCHAR* name, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart);
DWORD GetTempPathW(DWORD bufferLength, WCHAR* buffer);  // the per-process work folder
UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* tempFileName);
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size);
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer);
BOOL SetCurrentDirectoryW(const WCHAR* path);
// The command line as one text: the program name and the arguments, each quoted when it
// holds blanks or quotes, as Windows would have passed it.
const WCHAR* GetCommandLineW();
// Programs call this first thing in main(); without it the command line is read from
// /proc/self/cmdline.
void SetCommandLineArgs(int argc, char** argv);
DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size);
BOOL SetEnvironmentVariableW(const WCHAR* name, const WCHAR* value);
// Quotes one argument the way Windows programs split command lines back.
WideString QuoteCommandLineArg(std::u16string_view arg);

// ANSI forms over the system code page (they convert and call the wide forms).
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
DWORD GetFileAttributesA(const char* name);
BOOL CreateDirectoryA(const char* name, LPSECURITY_ATTRIBUTES sa);

// Replaces a file whole: the bytes go to a temporary file beside it, which is flushed to
// disk and renamed over the target, so a reader or a crash sees the old file or the new
// one, never half of it. The new file gets `mode`. False on any failure, with errno set and
// the target unchanged.
bool WriteFileAtomic(const std::string& nativePath, const void* data, std::size_t size, unsigned mode = 0600);
inline bool WriteFileAtomic(const std::string& nativePath, std::string_view bytes, unsigned mode = 0600) {
  return WriteFileAtomic(nativePath, bytes.data(), bytes.size(), mode);
}
// The permission bits of an existing file, else `fallback`: rewriting a file keeps them.
unsigned ExistingFileMode(const std::string& nativePath, unsigned fallback);
