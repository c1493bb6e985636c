/*
 * Emulates the registry with a single INI file, where every key is a section named by its full
 * path, such as "HKEY_CURRENT_USER\Software\App". Every call takes gRegMutex and reloads the file,
 * and each change is saved at once. Open handles live only in memory, in gOpenKeys, where each one
 * maps to a path. resolve turns a root or a handle plus a sub-key into a path. Value names and
 * data are escaped into INI-safe text and decoded again on read.
 */
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/kernel/IniDocument.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

std::mutex gRegMutex;
// Each open or create adds a fresh entry, even for a path that is already open, and only
// RegCloseKey removes it.
std::map<std::uintptr_t, WideString> gOpenKeys;  // handle -> full key path
// Handles start at 0x1000 and step by 4, so they stay clear of the root values at 0x80000000 to
// 0x80000003.
std::uintptr_t gNextKey = 0x1000;

std::string storePath() { return ToNativePath(ConfigFolder() + u"registry.ini"); }

const WideString* rootName(HKEY key) {
  static const WideString names[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                     u"HKEY_USERS"};
  const auto v = reinterpret_cast<std::uintptr_t>(key);
  // Only the four predefined roots map to names. Every other value must be found in gOpenKeys.
  if (v >= 0x80000000 && v <= 0x80000003) return &names[v - 0x80000000];
  return nullptr;
}

// The full path of an open key plus a sub-key, delimiters normalised, none doubled.
bool resolve(HKEY key, const WCHAR* subKey, WideString& path) {
  if (const WideString* root = rootName(key)) {
    path = *root;
  } else {
    auto it = gOpenKeys.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == gOpenKeys.end()) return false;
    path = it->second;
  }
  // Empty segments are dropped, so doubled, leading and trailing delimiters vanish. Example:
  // HKEY_CURRENT_USER with "Software//App\" resolves to "HKEY_CURRENT_USER\Software\App".
  WideString sub = subKey ? WideString(subKey) : WideString();
  for (auto& c : sub)
    if (c == u'/') c = u'\\';
  size_t pos = 0;
  while (pos < sub.size()) {
    size_t next = sub.find(u'\\', pos);
    if (next == WideString::npos) next = sub.size();
    if (next > pos) path += u"\\" + sub.substr(pos, next - pos);
    pos = next + 1;
  }
  return true;
}

// A key exists if its own section is present or if any section lies below it. This lets
// RegCreateKeyExW write only the leaf section while the keys above it still open.
bool keyExists(const kernel::IniDocument& doc, const WideString& path) {
  if (path.find(u'\\') == WideString::npos) return true;  // a root
  for (const auto& s : doc.Sections())
    if (AnsiSameText(s, path) || StartsText(path + u"\\", s)) return true;
  return false;
}

HKEY newHandle(const WideString& path) {
  const std::uintptr_t h = gNextKey;
  gNextKey += 4;
  gOpenKeys[h] = path;
  return reinterpret_cast<HKEY>(h);
}

// Value names may hold any character; the few that INI syntax uses are escaped.
WideString encodeName(const WCHAR* name) {
  // A null or empty name is the key's default value, which is stored under "@". For that reason a
  // literal '@' inside a name is escaped below.
  if (!name || !*name) return u"@";
  WideString out;
  for (const WCHAR* p = name; *p; ++p) {
    // Each escaped character becomes '%' plus four hex digits, so "a=b" is stored as "a%003Db".
    if (*p == u'=' || *p == u'%' || *p == u'[' || *p == u';' || *p == u'#' || *p == u'@' || *p <= u' ')
      out += u"%" + IntToHex(*p, 4);
    else
      out += *p;
  }
  return out;
}

WideString decodeName(const WideString& enc) {
  if (enc == u"@") return WideString();
  WideString out;
  for (size_t i = 0; i < enc.size(); ++i) {
    // A '%' needs four hex digits after it. Digits that fail to parse give '?'.
    if (enc[i] == u'%' && i + 4 < enc.size()) {
      out += static_cast<char16_t>(StrToIntDef(u"$" + enc.substr(i + 1, 4), u'?'));
      i += 4;
    } else {
      out += enc[i];
    }
  }
  return out;
}

// The type is written in decimal and the data as two hex digits per byte. Example: REG_DWORD with
// bytes 01 00 00 00 becomes "4:01000000".
WideString encodeValue(DWORD type, const BYTE* data, DWORD size) {
  WideString out = IntToStr(type) + u":";
  for (DWORD i = 0; i < size; ++i) out += IntToHex(data[i], 2);
  return out;
}

bool decodeValue(const WideString& text, DWORD& type, std::vector<BYTE>& bytes) {
  const size_t colon = text.find(u':');
  if (colon == WideString::npos) return false;
  type = static_cast<DWORD>(StrToIntDef(text.substr(0, colon), 0));
  bytes.clear();
  // A trailing odd digit is ignored.
  for (size_t i = colon + 1; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(StrToIntDef(u"$" + text.substr(i, 2), 0)));
  return true;
}

LSTATUS copyOut(const WideString& name, WCHAR* buffer, DWORD* length) {
  if (!length) return ERROR_INVALID_PARAMETER;
  // The length counts characters without the null. The buffer must be larger than the name, and on
  // failure *length reports the name's length.
  if (!buffer || *length <= name.size()) {
    *length = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LSTATUS copyData(const std::vector<BYTE>& bytes, DWORD type, DWORD* outType, BYTE* data, DWORD* size) {
  if (outType) *outType = type;
  // Without a size pointer, only the type can be asked for. Passing data with no size is rejected.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(bytes.size());
  // A null data pointer is a size query: it gets the needed byte count and ERROR_SUCCESS.
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data) std::copy(bytes.begin(), bytes.end(), data);
  *size = need;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD, REGSAM, HKEY* result) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!result || !resolve(key, subKey, path)) return ERROR_INVALID_HANDLE;
  if (!keyExists(kernel::IniDocument::Load(storePath()), path)) return ERROR_FILE_NOT_FOUND;
  *result = newHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD, WCHAR*, DWORD, REGSAM, void*, HKEY* result,
                        DWORD* disposition) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!result || !resolve(key, subKey, path)) return ERROR_INVALID_HANDLE;
  auto doc = kernel::IniDocument::Load(storePath());
  const bool existed = keyExists(doc, path);
  if (!existed) {
    // An empty section is enough to make the key exist.
    doc.ReplaceSection(path, {});
    if (!doc.Save(storePath())) return ERROR_ACCESS_DENIED;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = newHandle(path);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  std::lock_guard lock(gRegMutex);
  if (rootName(key)) return ERROR_SUCCESS;
  return gOpenKeys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  const auto v = kernel::IniDocument::Load(storePath()).Get(path, encodeName(name));
  DWORD t = 0;
  std::vector<BYTE> bytes;
  if (!v || !decodeValue(*v, t, bytes)) return ERROR_FILE_NOT_FOUND;
  return copyData(bytes, t, type, data, size);
}

LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
  auto doc = kernel::IniDocument::Load(storePath());
  doc.Set(path, encodeName(name), encodeValue(type, data, size));
  return doc.Save(storePath()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  auto doc = kernel::IniDocument::Load(storePath());
  if (!doc.Get(path, encodeName(name))) return ERROR_FILE_NOT_FOUND;
  doc.DeleteKey(path, encodeName(name));
  return doc.Save(storePath()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteKeyW(HKEY key, const WCHAR* subKey) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  // A path without a backslash is a root, which cannot be deleted.
  if (!resolve(key, subKey, path) || path.find(u'\\') == WideString::npos) return ERROR_INVALID_HANDLE;
  auto doc = kernel::IniDocument::Load(storePath());
  if (!keyExists(doc, path)) return ERROR_FILE_NOT_FOUND;
  // Any section below the key counts as a subkey, whether or not it has values.
  for (const auto& s : doc.Sections())
    if (StartsText(path + u"\\", s)) return ERROR_ACCESS_DENIED;
  doc.DeleteSection(path);
  return doc.Save(storePath()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD*, WCHAR*, DWORD*, void*) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  const auto doc = kernel::IniDocument::Load(storePath());
  std::vector<WideString> children;
  const WideString prefix = path + u"\\";
  // Children come from the first path segment below the key and appear in section order without
  // duplicates. A deeper section such as "...\A\B" therefore lists "A" even if "A" has no section
  // of its own.
  for (const auto& s : doc.Sections()) {
    if (!StartsText(prefix, s)) continue;
    const WideString rest = s.substr(prefix.size());
    const WideString child = rest.substr(0, rest.find(u'\\'));
    if (std::none_of(children.begin(), children.end(),
                     [&](const WideString& c) { return SameText(c, child); }))
      children.push_back(child);
  }
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  return copyOut(children[index], name, nameLength);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, WCHAR* name, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  std::lock_guard lock(gRegMutex);
  WideString path;
  if (!resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  const auto doc = kernel::IniDocument::Load(storePath());
  const auto names = doc.Keys(path);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  // The name is copied and checked before the data, so a name buffer that is too small returns
  // before any data is written.
  const LSTATUS r = copyOut(decodeName(names[index]), name, nameLength);
  if (r != ERROR_SUCCESS) return r;
  DWORD t = 0;
  std::vector<BYTE> bytes;
  // A value that cannot be found falls back to type 0 with no bytes.
  decodeValue(doc.Get(path, names[index]).value_or(u"0:"), t, bytes);
  return copyData(bytes, t, type, data, dataSize);
}
