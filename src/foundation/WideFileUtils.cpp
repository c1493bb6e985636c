/*
 * Wide-character wrappers over the Windows file, search, path and command-line calls. At start-up
 * the OS version is read into three flags; off NT, sysName passes names through the 8-bit code
 * page on their way in, and names from find calls come back the same way. A search keeps its state
 * in TSearchRecW: WideFindFirst opens a handle, WideFindNext continues with it, and WideFindClose
 * releases it, while findMatchingFile applies the attribute filter for both. Command-line
 * functions parse GetCommandLineW again on every call. Path helpers accept both '/' and '\' as
 * delimiters and treat a colon at index 1 as a drive break.
 */
#include "foundation/WideFileUtils.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Version.h"
#include "platform/rtl/CodePage.h"

// These values hold until the start-up step runs InitWideFileUtils.
bool IsWinNT = true;
bool IsWinXPOrLater = true;
bool IsWinVista = false;

void InitWideFileUtils() {
  OSVERSIONINFOW info;
  GetVersionExW(&info);
  IsWinNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  // Version 5.0 gives false, 5.1 or any major version above 5 gives true; IsWinVista is set only
  // for major version 6.
  IsWinXPOrLater = (info.dwMajorVersion == 5 && info.dwMinorVersion > 0) || info.dwMajorVersion > 5;
  IsWinVista = info.dwMajorVersion == 6;
}

namespace {

// The unit's start-up.
const bool gInitialised = (InitWideFileUtils(), true);

// Off NT a name passes through the 8-bit code page on its way to the system: characters
// the code page cannot hold become '?', as they would there.
WideString sysName(const WideString& name) { return IsWinNT ? name : AnsiToWide(WideToAnsi(name)); }

bool isDelim(char16_t c) { return c == u'/' || c == u'\\'; }

// 0-based index of the last path delimiter, or of the colon of a leading drive ("X:").
int lastPathBreak(const WideString& s, bool withColon) {
  // Scans from the end; a colon counts only at index 1, so "C:" gives 1, "C:\x" gives 2, and
  // "ab:c" gives -1.
  for (int i = static_cast<int>(s.size()) - 1; i >= 0; --i) {
    if (isDelim(s[i])) return i;
    if (withColon && i == 1 && s[i] == u':') return i;
  }
  return -1;
}

}  // namespace

// ---- Unicode and 8-bit switch ----

BOOL WideCreateDirectory(const WideString& name, LPSECURITY_ATTRIBUTES sa) {
  return CreateDirectoryW(sysName(name).c_str(), sa);
}

bool WideCreateDir(const WideString& name) { return WideCreateDirectory(name, nullptr) != FALSE; }

HANDLE WideCreateFile(const WideString& name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES sa,
                      DWORD disposition, DWORD flags, HANDLE templateFile) {
  return CreateFileW(sysName(name).c_str(), access, sharing, sa, disposition, flags, templateFile);
}

// Opens for reading and writing with no sharing, creating the file or truncating an existing one.
HANDLE WideFileCreate(const WideString& name) {
  return WideCreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
}

HANDLE WideFileOpen(const WideString& name, DWORD mode) {
  // The low two bits of mode select the access, and bits 4..7 select the sharing; mode 0x22 opens
  // for reading and writing while sharing reading only, and share indices above 4 share nothing.
  static const DWORD kAccess[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, 0};
  static const DWORD kShare[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  const DWORD shareIndex = (mode >> 4) & 0xF;
  return WideCreateFile(name, kAccess[mode & 3], shareIndex < 5 ? kShare[shareIndex] : 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD WideGetFileAttributes(const WideString& name) { return GetFileAttributesW(sysName(name).c_str()); }

// A failed query returns INVALID_FILE_ATTRIBUTES, which becomes -1 here.
int WideFileGetAttr(const WideString& name) { return static_cast<int>(WideGetFileAttributes(name)); }

DWORD WideGetFullPathName(const WideString& name, DWORD bufferSize, WCHAR* buffer, WCHAR** filePart) {
  if (IsWinNT) return GetFullPathNameW(name.c_str(), bufferSize, buffer, filePart);
  // The 8-bit call fills a 1025-character buffer that is copied up to the caller's size.
  WCHAR wide[1025];
  const DWORD n = GetFullPathNameW(sysName(name).c_str(), 1025, wide, nullptr);
  // A result of 0 means failure, and 1025 or more is the size the path would need; both are
  // returned unchanged without touching the caller's buffer.
  if (n == 0 || n >= 1025) return n;
  if (buffer && bufferSize > 0) {
    // The copy is cut to leave room for the terminator, yet the full length is returned, and
    // filePart is never computed on this path.
    const DWORD copy = std::min<DWORD>(n, bufferSize - 1);
    std::copy(wide, wide + copy, buffer);
    buffer[copy] = 0;
  }
  if (filePart) *filePart = nullptr;
  return n;
}

WideString WideExpandFileName(const WideString& name) {
  WCHAR buffer[1025];
  const DWORD n = WideGetFullPathName(name, 1025, buffer, nullptr);
  // A result above 1024 means the path did not fit the buffer, so an empty string is returned, as
  // on failure.
  if (n == 0 || n > 1024) return WideString();
  return WideString(buffer, n);
}

HANDLE WideFindFirstFile(const WideString& pattern, WIN32_FIND_DATAW& findData) {
  HANDLE h = FindFirstFileW(sysName(pattern).c_str(), &findData);
  if (h != INVALID_HANDLE_VALUE && !IsWinNT) {
    // FindDataAToW: the name comes back through the 8-bit code page.
    const WideString n = AnsiToWide(WideToAnsi(findData.cFileName)).substr(0, MAX_PATH - 1);
    std::fill(std::begin(findData.cFileName), std::end(findData.cFileName), 0);
    std::copy(n.begin(), n.end(), findData.cFileName);
  }
  return h;
}

BOOL WideFindNextFile(HANDLE handle, WIN32_FIND_DATAW& findData) {
  const BOOL ok = FindNextFileW(handle, &findData);
  if (ok && !IsWinNT) {
    const WideString n = AnsiToWide(WideToAnsi(findData.cFileName)).substr(0, MAX_PATH - 1);
    std::fill(std::begin(findData.cFileName), std::end(findData.cFileName), 0);
    std::copy(n.begin(), n.end(), findData.cFileName);
  }
  return ok;
}

WideString WideGetTempPath() {
  WCHAR buffer[262];
  const DWORD n = GetTempPathW(262, buffer);
  // A result of 262 or more is the size needed, not a length, and is treated like failure.
  return n == 0 || n >= 262 ? WideString() : sysName(WideString(buffer, n));
}

WideString WideGetModuleFileName(HMODULE module) {
  WCHAR buffer[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH + 1);
  // When the name does not fit, the call fills the whole MAX_PATH + 1 buffer and returns that
  // size, so n > MAX_PATH catches truncation.
  if (n == 0 || n > MAX_PATH) return WideString();
  return sysName(WideString(buffer, n));
}

HINSTANCE WideShellExecute(HWND wnd, const WCHAR* operation, const WCHAR* file, const WCHAR* parameters,
                           const WCHAR* folder, int showCmd) {
  return ShellExecuteW(wnd, operation, file, parameters, folder, showCmd);
}

HINSTANCE ShellExecuteStr(HWND wnd, const WideString& operation, const WideString& file,
                          const WideString& parameters, const WideString& folder, int showCmd) {
  // Empty strings are passed as null rather than as empty text.
  return WideShellExecute(wnd, PWideCharOrNil(operation), PWideCharOrNil(file), PWideCharOrNil(parameters),
                          PWideCharOrNil(folder), showCmd);
}

// ---- Search ----

namespace {

int findMatchingFile(TSearchRecW& rec) {
  // Entries carrying any excluded attribute are skipped; when the directory runs out, the error
  // code from the failed FindNext is returned, so the result is non-zero.
  while (static_cast<std::int32_t>(rec.FindData.dwFileAttributes) & rec.ExcludeAttr) {
    if (!WideFindNextFile(rec.FindHandle, rec.FindData)) return static_cast<int>(GetLastError());
  }
  FILETIME local;
  WORD date = 0, time = 0;
  FileTimeToLocalFileTime(&rec.FindData.ftLastWriteTime, &local);
  FileTimeToDosDateTime(&local, &date, &time);
  // The DOS date goes in the high word and the time in the low word, both taken from local time.
  rec.Time = static_cast<std::int32_t>((static_cast<DWORD>(date) << 16) | time);
  rec.Size = (static_cast<std::int64_t>(rec.FindData.nFileSizeHigh) << 32) | rec.FindData.nFileSizeLow;
  rec.Attr = static_cast<std::int32_t>(rec.FindData.dwFileAttributes);
  rec.Name = WideString(rec.FindData.cFileName);
  return 0;
}

}  // namespace

int WideFindFirst(const WideString& pattern, int attributes, TSearchRecW& rec) {
  constexpr int kSpecial = faHidden | faSysFile | faDirectory;
  // Only hidden, system and directory entries can be excluded, so plain files always match;
  // passing faDirectory still excludes hidden and system entries.
  rec.ExcludeAttr = ~attributes & kSpecial;
  rec.FindHandle = WideFindFirstFile(pattern, rec.FindData);
  if (rec.FindHandle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  const int result = findMatchingFile(rec);
  // On failure the handle is closed here; when the first find itself fails, FindHandle is already
  // INVALID_HANDLE_VALUE, so a later WideFindClose does nothing.
  if (result != 0) WideFindClose(rec);
  return result;
}

int WideFindNext(TSearchRecW& rec) {
  // Failure here leaves the handle open; the caller still has to call WideFindClose.
  if (!WideFindNextFile(rec.FindHandle, rec.FindData)) return static_cast<int>(GetLastError());
  return findMatchingFile(rec);
}

void WideFindClose(TSearchRecW& rec) {
  if (rec.FindHandle != INVALID_HANDLE_VALUE) {
    FindClose(rec.FindHandle);
    // Resetting the handle makes a second close do nothing.
    rec.FindHandle = INVALID_HANDLE_VALUE;
  }
}

// ---- File tests and times ----

bool WideFileExists(const WideString& name) {
  const DWORD a = WideGetFileAttributes(name);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideDirectoryExists(const WideString& name) {
  const DWORD a = WideGetFileAttributes(name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideIsFileLocked(const WideString& name) {
  // Blank or missing names count as not locked; otherwise any failure to open for reading with
  // read sharing counts as locked.
  if (Trim(name).empty() || !WideFileExists(name)) return false;
  HANDLE h = WideCreateFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

bool WideGetFileTimes(const WideString& name, TDateTime* created, TDateTime* accessed, TDateTime* modified) {
  // Read from the directory entry, without opening the file (which might be locked).
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(name.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (created) *created = FileTimeToLocalDateTime(data.ftCreationTime);
  if (accessed) *accessed = FileTimeToLocalDateTime(data.ftLastAccessTime);
  if (modified) *modified = FileTimeToLocalDateTime(data.ftLastWriteTime);
  return true;
}

bool WideSetFileTimes(const WideString& name, const TDateTime* created, const TDateTime* accessed,
                      const TDateTime* modified) {
  // Needs write access; a null pointer passes null to SetFileTime, which leaves that time
  // unchanged.
  HANDLE h = WideCreateFile(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME c{}, a{}, m{};
  if (created) c = LocalDateTimeToFileTime(*created);
  if (accessed) a = LocalDateTimeToFileTime(*accessed);
  if (modified) m = LocalDateTimeToFileTime(*modified);
  const BOOL ok = SetFileTime(h, created ? &c : nullptr, accessed ? &a : nullptr, modified ? &m : nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

TDateTime FileTimeToLocalDateTime(const FILETIME& ft) {
  FILETIME local;
  SYSTEMTIME st;
  // A conversion or encoding failure returns 0 instead of raising.
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
  TDateTime date, time;
  if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, date) ||
      !TryEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, time))
    return 0;
  return date + time;
}

FILETIME LocalDateTimeToFileTime(TDateTime dt) {
  SYSTEMTIME st;
  FILETIME local{}, utc{};
  try {
    const TSystemTimeParts p = DecodeDateTime(dt);
    st.wYear = p.Year, st.wMonth = p.Month, st.wDay = p.Day, st.wDayOfWeek = p.DayOfWeek;
    st.wHour = p.Hour, st.wMinute = p.Minute, st.wSecond = p.Second, st.wMilliseconds = p.Milliseconds;
  } catch (const EConvertError&) {
    return FILETIME{};
  }
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return FILETIME{};
  return utc;
}

// ---- Paths ----

int WideLastDelimiter(const WideString& delimiters, const WideString& s) {
  // Returns the 1-based index of the last character found in delimiters, or 0: "a\b.c" with "\."
  // gives 4.
  for (int i = static_cast<int>(s.size()) - 1; i >= 0; --i)
    if (delimiters.find(s[i]) != WideString::npos) return i + 1;
  return 0;
}

bool WideIsPathDelimiter(const WideString& s, int index) {
  // index is 1-based, so index 0 or past the end gives false.
  return index >= 1 && index <= static_cast<int>(s.size()) && isDelim(s[index - 1]);
}

WideString WideIncludeTrailingBackslash(const WideString& s) {
  // A trailing delimiter of either kind is kept; an empty string becomes PathDelim alone.
  if (!s.empty() && isDelim(s.back())) return s;
  return s + PathDelim;
}

// Keeps the delimiter or colon: "C:\dir\f.txt" gives "C:\dir\", "C:f" gives "C:", and "f" gives
// "".
WideString WideExtractFilePath(const WideString& s) { return s.substr(0, lastPathBreak(s, true) + 1); }

WideString WideExtractFileDir(const WideString& s) {
  int i = lastPathBreak(s, true);
  // A delimiter is dropped unless it is the root's own or follows a drive colon or
  // another delimiter.
  if (i > 0 && isDelim(s[i]) && s[i - 1] != u':' && !isDelim(s[i - 1])) --i;
  return s.substr(0, i + 1);
}

WideString WideExtractFileName(const WideString& s) { return s.substr(lastPathBreak(s, true) + 1); }

WideString WideExtractFileExt(const WideString& s) {
  const size_t dot = s.rfind(u'.');
  const int brk = lastPathBreak(s, true);
  // A dot before the last break belongs to a folder: "C:\a.b\f" has no extension, while "f.tar.gz"
  // gives ".gz".
  if (dot == WideString::npos || static_cast<int>(dot) < brk) return WideString();
  return s.substr(dot);
}

WideString AppFilePath(const WideString& name) {
  return WideIncludeTrailingBackslash(WideExtractFilePath(WideParamStr(0))) + name;
}

std::pair<WideString, WideString> AppFolderItemPath(const WideString& folder, const WideString& name) {
  const WideString path = AppFilePath(folder);
  // Returns the folder's full path and the item's path inside it.
  return {path, WideIncludeTrailingBackslash(path) + name};
}

// ---- Command line ----

WideString GetParamStrW(const WideString& cmd, size_t& pos) {
  while (true) {
    while (pos < cmd.size() && cmd[pos] >= 1 && cmd[pos] <= 32) ++pos;
    if (pos + 1 < cmd.size() && cmd[pos] == u'"' && cmd[pos + 1] == u'"') {
      pos += 2;
      continue;
    }
    break;
  }
  // No length limit: a long path cut short would name another file.
  WideString param;
  // Quotes only group characters and are dropped: "C:\Program Files\a.exe" yields the path without
  // quotes, a"b c"d yields ab cd, and an unclosed quote runs to the end of the line.
  while (pos < cmd.size() && cmd[pos] > 32) {
    if (cmd[pos] == u'"') {
      ++pos;
      while (pos < cmd.size() && cmd[pos] != u'"') param += cmd[pos++];
      if (pos < cmd.size()) ++pos;
    } else {
      param += cmd[pos++];
    }
  }
  return param;
}

int WideParamCount() {
  const WideString cmd = GetCommandLineW();
  size_t pos = 0;
  // The first token is the program itself; counting stops at the first empty result, which is the
  // end of the line.
  GetParamStrW(cmd, pos);
  int count = 0;
  while (!GetParamStrW(cmd, pos).empty()) ++count;
  return count;
}

WideString WideParamStr(int index) {
  // Index 0 is the module's file name, not the command line's first token.
  if (index == 0) return WideGetModuleFileName(nullptr);
  if (index < 0) return WideString();
  const WideString cmd = GetCommandLineW();
  size_t pos = 0;
  WideString param;
  for (int i = 0; i <= index; ++i) {
    param = GetParamStrW(cmd, pos);
    if (param.empty()) return WideString();
  }
  return sysName(param);
}

bool WideFindCmdLineSwitch(const WideString& switchName, const WideString& chars, bool ignoreCase,
                           WideString& value) {
  const int count = WideParamCount();
  for (int i = 1; i <= count; ++i) {
    const WideString p = WideParamStr(i);
    if (p.empty()) continue;
    // The first character must be one of chars, or any character when chars is empty; it is
    // dropped either way.
    if (!chars.empty() && chars.find(p[0]) == WideString::npos) continue;
    const WideString body = p.substr(1);
    if (body.size() < switchName.size()) continue;
    const WideString head = body.substr(0, switchName.size());
    if (ignoreCase ? !SameText(AnsiUpperCase(head), AnsiUpperCase(switchName)) : head != switchName) continue;
    // The switch matches as a prefix, and the rest becomes the value: "/lang=de" with switch
    // "lang" gives "=de".
    value = body.substr(switchName.size());
    return true;
  }
  return false;
}

// ---- Null-terminated helpers ----

const WCHAR* PWideCharOrNil(const WideString& s) { return s.empty() ? nullptr : s.c_str(); }

const WCHAR* WStrScan(const WCHAR* s, WCHAR c) {
  for (; s && *s; ++s)
    if (*s == c) return s;
  // Searching for 0 returns the terminator itself; a null string gives null.
  return c == 0 && s ? s : nullptr;
}

const WCHAR* WStrEnd(const WCHAR* s) {
  while (s && *s) ++s;
  // A null pointer is returned as it is.
  return s;
}

// A null pointer has length 0.
size_t WStrLen(const WCHAR* s) { return s ? static_cast<size_t>(WStrEnd(s) - s) : 0; }
