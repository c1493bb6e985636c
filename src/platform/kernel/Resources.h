// Program resources: files embedded at build time (tools/embed_resources) into a table per
// module, found by type and name as FindResource/LoadResource do. Types and names are
// either numbers (MAKEINTRESOURCE) or texts compared without case; "#12" means number 12.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WinDef.h"

// One embedded resource; typeName/name are null when the id is used.
struct QfResourceEntry {
  const char16_t* typeName;
  WORD typeId;
  const char16_t* name;
  WORD nameId;
  const unsigned char* data;
  std::uint32_t size;
};

// Called by the generated table code at load time; addressInModule is any address inside
// the module (program or shared library) the table belongs to.
void RegisterResourceTable(const void* addressInModule, const QfResourceEntry* entries, std::size_t count);

inline const WCHAR* MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<const WCHAR*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

inline const WCHAR* const RT_CURSOR = MAKEINTRESOURCEW(1);
inline const WCHAR* const RT_BITMAP = MAKEINTRESOURCEW(2);
inline const WCHAR* const RT_ICON = MAKEINTRESOURCEW(3);
inline const WCHAR* const RT_STRING = MAKEINTRESOURCEW(6);
inline const WCHAR* const RT_RCDATA = MAKEINTRESOURCEW(10);
inline const WCHAR* const RT_GROUP_CURSOR = MAKEINTRESOURCEW(12);
inline const WCHAR* const RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const WCHAR* const RT_VERSION = MAKEINTRESOURCEW(16);

// module null means the program itself.
HRSRC FindResourceW(HMODULE module, const WCHAR* name, const WCHAR* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// Called once per resource of the type; a name that is a number arrives as
// MAKEINTRESOURCE. Returning FALSE stops the walk.
using ENUMRESNAMEPROCW = BOOL (*)(HMODULE module, const WCHAR* type, WCHAR* name, LONG_PTR param);
// Walks the names of the module's resources of one type, in table order. FALSE (with the
// last error set) when the module has no resources of that type, or the callback stopped.
BOOL EnumResourceNamesW(HMODULE module, const WCHAR* type, ENUMRESNAMEPROCW proc, LONG_PTR param);
