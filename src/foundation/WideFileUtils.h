// One set of file, path and command-line operations over Unicode names, so that photos and
// projects in folders with any characters work; the program-folder helpers of the skin
// reader and the platform-version flags of the list views and programs.
//
// Paths: '/' and '\' are both delimiters and a colon counts only as a drive colon at the
// start ("X:"), so Windows-form paths from old files split the same way as native ones.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/kernel/FileApi.h"
#include "platform/rtl/SysUtils.h"

// Set once by the unit's start-up. IsWinNT selects the Unicode calls; the 8-bit branch
// (names converted to the ANSI code page and back) stays for completeness and tests.
extern bool IsWinNT;
extern bool IsWinXPOrLater;
extern bool IsWinVista;
void InitWideFileUtils();

struct TSearchRecW {
  std::int32_t Time = 0;  // DOS date (high word) and time (low word) of the last write, local time
  std::int64_t Size = 0;
  std::int32_t Attr = 0;
  WideString Name;
  std::int32_t ExcludeAttr = 0;
  HANDLE FindHandle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW FindData;
};

constexpr std::int32_t faReadOnly = 0x01;
constexpr std::int32_t faHidden = 0x02;
constexpr std::int32_t faSysFile = 0x04;
constexpr std::int32_t faDirectory = 0x10;
constexpr std::int32_t faArchive = 0x20;
constexpr std::int32_t faAnyFile = 0x3F;

// ---- Unicode and 8-bit switch ----
BOOL WideCreateDirectory(const WideString& name, LPSECURITY_ATTRIBUTES sa);
bool WideCreateDir(const WideString& name);
HANDLE WideCreateFile(const WideString& name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES sa,
                      DWORD disposition, DWORD flags, HANDLE templateFile);
HANDLE WideFileCreate(const WideString& name);
HANDLE WideFileOpen(const WideString& name, DWORD mode);
DWORD WideGetFileAttributes(const WideString& name);
int WideFileGetAttr(const WideString& name);
DWORD WideGetFullPathName(const WideString& name, DWORD bufferSize, WCHAR* buffer, WCHAR** filePart);
WideString WideExpandFileName(const WideString& name);
HANDLE WideFindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& findData);
BOOL WideFindNextFile(HANDLE handle, WIN32_FIND_DATAW& findData);
WideString WideGetTempPath();
WideString WideGetModuleFileName(HMODULE module);
HINSTANCE WideShellExecute(HWND wnd, const WCHAR* operation, const WCHAR* file, const WCHAR* parameters,
                           const WCHAR* folder, int showCmd);
HINSTANCE ShellExecuteStr(HWND wnd, const WideString& operation, const WideString& file,
                          const WideString& parameters, const WideString& folder, int showCmd);

// ---- Search ----
int WideFindFirst(const WideString& pattern, int attributes, TSearchRecW& rec);
int WideFindNext(TSearchRecW& rec);
void WideFindClose(TSearchRecW& rec);

// ---- File tests and times ----
bool WideFileExists(const WideString& name);
bool WideDirectoryExists(const WideString& name);
bool WideIsFileLocked(const WideString& name);
bool WideGetFileTimes(const WideString& name, TDateTime* created, TDateTime* accessed, TDateTime* modified);
bool WideSetFileTimes(const WideString& name, const TDateTime* created, const TDateTime* accessed,
                      const TDateTime* modified);
TDateTime FileTimeToLocalDateTime(const FILETIME& ft);
FILETIME LocalDateTimeToFileTime(TDateTime dt);

// ---- Paths (1-based positions) ----
int WideLastDelimiter(const WideString& delimiters, const WideString& s);
bool WideIsPathDelimiter(const WideString& s, int index);
WideString WideIncludeTrailingBackslash(const WideString& s);
WideString WideExtractFilePath(const WideString& s);
WideString WideExtractFileDir(const WideString& s);
WideString WideExtractFileName(const WideString& s);
WideString WideExtractFileExt(const WideString& s);
WideString AppFilePath(const WideString& name);
// The program folder's path of folder, and that path with a trailing delimiter and name.
std::pair<WideString, WideString> AppFolderItemPath(const WideString& folder, const WideString& name);

// ---- Command line ----
// Splits one parameter from the command line starting at pos (0-based); pos moves past it.
WideString GetParamStrW(const WideString& cmdLine, size_t& pos);
int WideParamCount();
WideString WideParamStr(int index);
bool WideFindCmdLineSwitch(const WideString& switchName, const WideString& chars, bool ignoreCase,
                           WideString& value);

// ---- Null-terminated helpers ----
const WCHAR* PWideCharOrNil(const WideString& s);
const WCHAR* WStrScan(const WCHAR* s, WCHAR c);
const WCHAR* WStrEnd(const WCHAR* s);
size_t WStrLen(const WCHAR* s);
