/*
 * Keeps tables of embedded resources, keyed by the real path of the module that registered them. A
 * lookup maps an HMODULE to the same path through dlinfo and then scans that module's entries. An
 * HRSRC is a pointer to its QfResourceEntry, and LoadResource answers the entry's data pointer.
 * LockResource hands that pointer back unchanged, and FreeResource does nothing.
 */
#include "platform/kernel/Resources.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Paths.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct Tables {
  std::mutex mutex;
  std::map<std::string, std::vector<const QfResourceEntry*>> byModule;  // real path -> entries
};
Tables& tables() {
  // Created on first use and never destroyed, so registrations made from static initialisers in
  // any module find it, whatever their order.
  static auto* t = new Tables;
  return *t;
}

std::string realPath(const char* p) {
  // A null or empty path stands for the program itself. realpath resolves links so that
  // registration and lookup agree on one key, and the given text is kept if resolution fails.
  if (!p || !*p) return WideToUTF8(ProgramFileName());
  char buf[PATH_MAX];
  return ::realpath(p, buf) ? std::string(buf) : std::string(p);
}

std::string moduleKey(HMODULE module) {
  if (!module) return realPath(nullptr);
  link_map* map = nullptr;
  // If the module cannot be identified, the answer is an empty key.
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  return realPath(map->l_name);
}

// "#12" and MAKEINTRESOURCE(12) both mean 12; 0 means "a name".
WORD idOf(const WCHAR* p, WideString& text) {
  if (IS_INTRESOURCE(p)) return static_cast<WORD>(reinterpret_cast<std::uintptr_t>(p));
  text = p;
  // Example: "#12" gives 12. "#0", "#70000" and "#abc" give 0, so they are looked up as literal
  // names.
  if (text.size() > 1 && text[0] == u'#') {
    const int v = StrToIntDef(text.substr(1), 0);
    if (v > 0 && v < 0x10000) return static_cast<WORD>(v);
  }
  return 0;
}

// The walk was ended by its callback.
constexpr DWORD kErrorResourceEnumUserStop = 15106;

bool matches(const char16_t* entryName, WORD entryId, WORD id, const WideString& text) {
  // A numeric request matches only entries that have no name. A text request matches only named
  // entries.
  if (id) return !entryName && entryId == id;
  return entryName && SameText(entryName, text);
}

}  // namespace

void RegisterResourceTable(const void* addressInModule, const QfResourceEntry* entries, std::size_t count) {
  Dl_info info{};
  // dladdr finds the module that contains the address. If it fails, the table is filed under the
  // program.
  const std::string key = ::dladdr(addressInModule, &info) ? realPath(info.dli_fname) : realPath(nullptr);
  std::lock_guard lock(tables().mutex);
  auto& list = tables().byModule[key];
  // Entries are stored by pointer, so the caller's array must outlive every lookup. Registering
  // the same table twice lists its entries twice.
  for (std::size_t i = 0; i < count; ++i) list.push_back(&entries[i]);
}

HRSRC FindResourceW(HMODULE module, const WCHAR* name, const WCHAR* type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WideString nameText, typeText;
  const WORD nameId = idOf(name, nameText), typeId = idOf(type, typeText);
  std::lock_guard lock(tables().mutex);
  auto it = tables().byModule.find(moduleKey(module));
  if (it == tables().byModule.end()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool typeSeen = false;
  // The first match in registration order wins. typeSeen decides which of the two not-found errors
  // is set.
  for (const QfResourceEntry* e : it->second) {
    if (!matches(e->typeName, e->typeId, typeId, typeText)) continue;
    typeSeen = true;
    if (matches(e->name, e->nameId, nameId, nameText))
      return reinterpret_cast<HRSRC>(const_cast<QfResourceEntry*>(e));
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The data is shared with the table and must not be written through this pointer.
  return const_cast<unsigned char*>(reinterpret_cast<const QfResourceEntry*>(resource)->data);
}

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const QfResourceEntry*>(resource)->size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

BOOL EnumResourceNamesW(HMODULE module, const WCHAR* type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  if (!type || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WideString typeText;
  const WORD typeId = idOf(type, typeText);
  std::vector<const QfResourceEntry*> found;
  {
    // The callback runs without the lock: it may look resources up itself.
    std::lock_guard lock(tables().mutex);
    auto it = tables().byModule.find(moduleKey(module));
    if (it != tables().byModule.end())
      for (const QfResourceEntry* e : it->second)
        if (matches(e->typeName, e->typeId, typeId, typeText)) found.push_back(e);
  }
  if (found.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  for (const QfResourceEntry* e : found) {
    // Copying the name gives the callback the writable WCHAR* its signature asks for. The copy
    // lives only until that entry's callback returns.
    WideString name = e->name ? WideString(e->name) : WideString();
    WCHAR* arg = e->name ? name.data() : const_cast<WCHAR*>(MAKEINTRESOURCEW(e->nameId));
    if (!proc(module, type, arg, param)) {
      SetLastError(kErrorResourceEnumUserStop);
      return FALSE;
    }
  }
  return TRUE;
}
