// Loading shared libraries by the names the suite uses (LoadLibraryW/GetProcAddress/
// FreeLibrary over dlopen). "QF_Log.dll" finds libQF_Log.so (or QF_Log.so) in the program
// folder first, then on the system's library path. Entry points are found by name or by
// ordinal; ordinals come from a per-library map that the library exports as the symbol
// `qf_ordinal_map` or that the program registers with RegisterOrdinalMap.
#pragma once

#include <string>

#include "platform/WinDef.h"
#include "platform/rtl/UString.h"

using FARPROC = void (*)();

// One entry of an ordinal map; a map ends with an entry whose name is null.
struct QfOrdinalEntry {
  WORD ordinal;
  const char* name;
};

// An ordinal passed where a name is expected, as MAKEINTRESOURCEA does.
inline const char* MakeOrdinal(WORD ordinal) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(ordinal));
}
inline bool IsOrdinal(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

HMODULE LoadLibraryW(const WCHAR* name);
HMODULE LoadLibraryA(const char* name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* nameOrOrdinal);
// nullptr gives the program itself; otherwise a library already loaded, by the same names
// LoadLibraryW accepts.
HMODULE GetModuleHandleW(const WCHAR* name);
// Registers the ordinal map of a library by its base name ("QF_DecMgr"), for libraries
// that do not export one themselves.
void RegisterOrdinalMap(const std::u16string& libraryBaseName, const QfOrdinalEntry* entries);
// The loader's message for the last failed LoadLibrary/GetProcAddress of this thread.
std::string LastLoaderError();
