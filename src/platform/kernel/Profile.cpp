/*
 * Implements the INI profile calls by loading the whole file into an IniDocument on every call,
 * while one process-wide mutex is held. Reads fill the caller's buffer through copyValue or
 * copyList, which follow the Windows truncation rules. Writes change the loaded document and save
 * it back, and any failed save is reported as ERROR_ACCESS_DENIED.
 */
#include "platform/kernel/Profile.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/kernel/IniDocument.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::mutex gProfileMutex;

// Answers the characters copied, not counting the null. Example: "hello" into size 4 copies "hel",
// ends it with a null, sets ERROR_MORE_DATA and answers 3.
DWORD copyValue(const WideString& value, WCHAR* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const DWORD n = std::min<DWORD>(static_cast<DWORD>(value.size()), size - 1);
  std::copy(value.begin(), value.begin() + n, buffer);
  buffer[n] = 0;
  if (n < value.size()) SetLastError(ERROR_MORE_DATA);
  return n;
}

// Each item needs its length plus one null, and one more slot must stay free for the final null.
// Below size 2 no double-null list fits, so size 1 gets only a single null.
DWORD copyList(const std::vector<WideString>& items, WCHAR* buffer, DWORD size) {
  if (!buffer || size < 2) {
    if (buffer && size == 1) buffer[0] = 0;
    return 0;
  }
  DWORD pos = 0;
  for (const auto& item : items) {
    // Example: items "ab" and "cd" with size 6. "ab" fits and pos becomes 3. For "cd", 3+2+1 > 5,
    // so room is 2 and one 'c' is copied. buffer[4] and buffer[5] become nulls, and the call
    // answers 4.
    if (pos + item.size() + 1 > size - 1) {
      // Too long: cut, still ended by two nulls, and answer size - 2 as Windows does.
      const DWORD room = size - 1 - pos;
      if (room > 0) {
        std::copy(item.begin(), item.begin() + std::min<size_t>(item.size(), room - 1), buffer + pos);
        buffer[size - 2] = 0;
      }
      buffer[size - 1] = 0;
      SetLastError(ERROR_MORE_DATA);
      return size - 2;
    }
    std::copy(item.begin(), item.end(), buffer + pos);
    pos += static_cast<DWORD>(item.size());
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  return pos;
}

}  // namespace

// A bare name such as "app.ini" resolves into ConfigFolder(). Any name holding '/' or '\' is only
// converted to a native path.
std::string ProfileFilePath(std::u16string_view fileName) {
  const WideString name(fileName);
  if (name.find_first_of(u"/\\") == WideString::npos) return ToNativePath(ConfigFolder() + name);
  return ToNativePath(name);
}

DWORD GetPrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* defaultValue,
                               WCHAR* buffer, DWORD size, const WCHAR* fileName) {
  // Cleared first because the later branches set an error only on a miss or on truncation.
  SetLastError(ERROR_SUCCESS);
  std::lock_guard lock(gProfileMutex);
  const auto doc = kernel::IniDocument::Load(ProfileFilePath(fileName ? fileName : u"win.ini"));
  if (!section) return copyList(doc.Sections(), buffer, size);
  if (!key) return copyList(doc.Keys(section), buffer, size);
  if (auto v = doc.Get(section, key)) return copyValue(*v, buffer, size);
  SetLastError(ERROR_FILE_NOT_FOUND);
  // A missing key sets ERROR_FILE_NOT_FOUND, but copyValue replaces it with ERROR_MORE_DATA when
  // the default is cut.
  return copyValue(TrimRight(defaultValue ? defaultValue : u""), buffer, size);
}

UINT GetPrivateProfileIntW(const WCHAR* section, const WCHAR* key, INT defaultValue, const WCHAR* fileName) {
  // Values longer than 63 characters are cut before parsing.
  WCHAR buffer[64];
  GetPrivateProfileStringW(section, key, u"", buffer, 64, fileName);
  const WideString v = Trim(WideString(buffer));
  if (v.empty()) return static_cast<UINT>(defaultValue);
  // Leading digits count, as Windows reads "12abc" as 12; no digits at all give 0.
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) neg = v[i++] == u'-';
  std::int64_t n = 0;
  // Example: "0x1F" gives 31, and "-5" gives 0xFFFFFFFB once cast to UINT. Both loops stop once n
  // reaches 2^32, which keeps the 64-bit sum from overflowing.
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    for (i += 2; i < v.size() && std::isxdigit(v[i]) && n < 0x100000000LL; ++i)
      n = n * 16 + (std::isdigit(v[i]) ? v[i] - u'0' : (v[i] | 0x20) - u'a' + 10);
  } else {
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9' && n < 0x100000000LL; ++i) n = n * 10 + (v[i] - u'0');
  }
  return static_cast<UINT>(neg ? -n : n);
}

DWORD GetPrivateProfileSectionW(const WCHAR* section, WCHAR* buffer, DWORD size, const WCHAR* fileName) {
  std::lock_guard lock(gProfileMutex);
  const auto doc = kernel::IniDocument::Load(ProfileFilePath(fileName ? fileName : u"win.ini"));
  return copyList(doc.SectionLines(section ? section : u""), buffer, size);
}

DWORD GetPrivateProfileSectionNamesW(WCHAR* buffer, DWORD size, const WCHAR* fileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, fileName);
}

BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value,
                                const WCHAR* fileName) {
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(gProfileMutex);
  const std::string path = ProfileFilePath(fileName ? fileName : u"win.ini");
  auto doc = kernel::IniDocument::Load(path);
  if (!key)
    doc.DeleteSection(section);
  else if (!value)
    doc.DeleteKey(section, key);
  else
    doc.Set(section, key, value);
  if (!doc.Save(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WritePrivateProfileSectionW(const WCHAR* section, const WCHAR* lines, const WCHAR* fileName) {
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(gProfileMutex);
  const std::string path = ProfileFilePath(fileName ? fileName : u"win.ini");
  auto doc = kernel::IniDocument::Load(path);
  if (!lines) {
    doc.DeleteSection(section);
  } else {
    std::vector<WideString> list;
    // Walks a double-null list, stepping past each string and its null, and stops at the first
    // empty string. Example: "a=1\0b=2\0\0" gives {"a=1", "b=2"}.
    for (const WCHAR* p = lines; *p; p += list.back().size() + 1) list.emplace_back(p);
    doc.ReplaceSection(section, list);
  }
  if (!doc.Save(path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
