/*
 * Maps the Windows-style library calls onto dlopen, dlsym and dlclose. A library name becomes a
 * list of candidate paths, which are tried in order. The most useful loader message is kept per
 * thread for LastLoaderError. GetProcAddress turns an ordinal into a symbol name, first through
 * the library's exported qf_ordinal_map and then through a map registered under the library's
 * case-blind base name, and then looks that name up with dlsym.
 */
#include "platform/kernel/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/Paths.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// This is per thread, so one thread's failure message never overwrites another thread's.
thread_local std::string tLoaderError;

std::mutex& mapMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<WideString, const QfOrdinalEntry*>& registeredMaps() {
  static auto* m = new std::map<WideString, const QfOrdinalEntry*>;
  return *m;
}

// "dir/QF_Log.dll" -> "QF_Log"; the key of the ordinal maps, compared without case.
WideString baseName(std::u16string_view name) {
  WideString n = NormalizeDelimiters(name);
  // With no '/', rfind returns npos and npos + 1 wraps to 0, so the whole name is kept.
  n = n.substr(n.rfind(u'/') + 1);
  if (EndsText(u".dll", n) || EndsText(u".exe", n)) n.resize(n.size() - 4);
  if (EndsText(u".so", n)) n.resize(n.size() - 3);
  // The size check keeps a name that is exactly "lib" instead of emptying it.
  if (StartsText(u"lib", n) && n.size() > 3) {
    // "libQF_Log" and "QF_Log" name the same library.
    n = n.substr(3);
  }
  // Example: "lib/libQF_Log.so" becomes "libQF_Log.so", then "libQF_Log", then "QF_Log", and
  // finally "QF_LOG".
  return UpperCase(n);
}

std::vector<std::string> candidates(std::u16string_view name) {
  const WideString norm = NormalizeDelimiters(name);
  const size_t slash = norm.rfind(u'/');
  const WideString dir = slash == WideString::npos ? WideString() : norm.substr(0, slash + 1);
  WideString file = slash == WideString::npos ? norm : norm.substr(slash + 1);
  WideString stem = file;
  if (EndsText(u".dll", stem)) stem.resize(stem.size() - 4);
  std::vector<WideString> names;
  // A name that already names a shared object (ending in .so, or versioned like x.so.1) is tried
  // as given. Otherwise "QF_Log.dll" yields libQF_Log.so, QF_Log.so and QF_Log.dll, in that order.
  if (EndsText(u".so", file) || file.find(u".so.") != WideString::npos) {
    names.push_back(file);
  } else {
    names.push_back(u"lib" + stem + u".so");
    names.push_back(stem + u".so");
    names.push_back(file);
  }
  std::vector<std::string> out;
  for (const WideString& n : names) {
    // When the name includes a folder, each candidate is tried only there. Without a folder, each
    // candidate is tried first in the program folder and then by bare name.
    if (!dir.empty()) {
      out.push_back(ToNativePath(dir + n));
    } else {
      out.push_back(ToNativePath(ProgramFolder() + n));
      out.push_back(WideToUTF8(n));  // the system's search path
    }
  }
  return out;
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

HMODULE openLibrary(std::u16string_view name, int flags) {
  std::string lastError;
  for (const std::string& path : candidates(name)) {
    // Paths containing '/' are skipped when the file is absent, so no "no such file" message is
    // recorded for them. Bare names go straight to dlopen's own search.
    if (path.find('/') != std::string::npos && !fileExists(path)) continue;
    if (void* h = ::dlopen(path.c_str(), flags)) return static_cast<HMODULE>(h);
    const char* e = ::dlerror();
    // A message from an explicit path replaces any earlier message. A bare-name message is kept
    // only when nothing was recorded yet.
    if (e && (lastError.empty() || path.find('/') != std::string::npos)) lastError = e;
  }
  tLoaderError = lastError.empty() ? "cannot find " + WideToUTF8(name) : lastError;
  return nullptr;
}

std::string libraryPath(HMODULE module) {
  link_map* map = nullptr;
  // The link map's l_name is the file name the library was loaded under. Any failure gives an
  // empty string, which then matches no registered map.
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

}  // namespace

HMODULE LoadLibraryW(const WCHAR* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE h = openLibrary(name, RTLD_NOW | RTLD_LOCAL);
  SetLastError(h ? ERROR_SUCCESS : ERROR_MOD_NOT_FOUND);
  return h;
}

// A null name becomes an empty string, which LoadLibraryW rejects with ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryA(const char* name) { return LoadLibraryW(AnsiToWide(name ? name : "").c_str()); }

BOOL FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HMODULE GetModuleHandleW(const WCHAR* name) {
  // dlopen with a null name returns a handle for the main program.
  if (!name) return static_cast<HMODULE>(::dlopen(nullptr, RTLD_NOW));
  // RTLD_NOLOAD answers only libraries already in the process, adding a reference that
  // GetModuleHandle must not keep.
  HMODULE h = openLibrary(name, RTLD_NOW | RTLD_NOLOAD);
  if (h) {
    ::dlclose(h);
  } else {
    SetLastError(ERROR_MOD_NOT_FOUND);
  }
  return h;
}

void RegisterOrdinalMap(const std::u16string& libraryBaseName, const QfOrdinalEntry* entries) {
  std::lock_guard lock(mapMutex());
  registeredMaps()[baseName(libraryBaseName)] = entries;
}

FARPROC GetProcAddress(HMODULE module, const char* nameOrOrdinal) {
  if (!module || !nameOrOrdinal) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::string symbol;
  if (IsOrdinal(nameOrOrdinal)) {
    // The ordinal travels in the pointer value itself, which IsOrdinal has checked is below
    // 0x10000.
    const auto ordinal = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(nameOrOrdinal));
    // A map exported by the library takes priority; the registered maps are consulted only when
    // there is none.
    const auto* map = reinterpret_cast<const QfOrdinalEntry*>(::dlsym(module, "qf_ordinal_map"));
    if (!map) {
      std::lock_guard lock(mapMutex());
      auto it = registeredMaps().find(baseName(UTF8ToWide(libraryPath(module))));
      if (it != registeredMaps().end()) map = it->second;
    }
    // The scan stops at the entry whose name is null. With no map at all the loop never runs, so
    // symbol stays empty and the ordinal is reported as not found.
    for (; map && map->name; ++map) {
      if (map->ordinal == ordinal) {
        symbol = map->name;
        break;
      }
    }
    if (symbol.empty()) {
      tLoaderError = "no entry point with ordinal " + std::to_string(ordinal);
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  } else {
    symbol = nameOrOrdinal;
  }
  ::dlerror();
  // dlerror was cleared just before this call, so any message read after a failed dlsym belongs to
  // this lookup.
  void* p = ::dlsym(module, symbol.c_str());
  if (!p) {
    const char* e = ::dlerror();
    tLoaderError = e ? e : "no entry point " + symbol;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<FARPROC>(p);
}

std::string LastLoaderError() { return tLoaderError; }
