/*
 * Loads the media libraries as shared objects with dlopen, binds their functions with dlsym by
 * name or through an exported ordinal table, and keeps a per-thread last-error code. Every load or
 * lookup sets that code, 0 on success, so a caller can read MediaLastError right after a failure
 * and turn it into text with MediaSysErrorMessage.
 */
#include "project/MediaLibLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vendor/QF_DecMgr/QfMedia.h"

namespace {

constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorProcNotFound = 127;
constexpr DWORD kErrorBadExeFormat = 193;

// thread_local gives each thread its own code, so a failure on one thread never overwrites the
// code another thread is about to read.
thread_local DWORD tLastError = 0;

std::filesystem::path programFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path when the link cannot be read makes the program-folder candidate just the bare
  // name.
  return ec ? std::filesystem::path() : exe.parent_path();
}

// "Name.dll" -> "libName.so"; other names stay as they are.
std::string sharedObjectName(const std::string& base) {
  std::string stem = base;
  // Needs more than four characters: "X.dll" becomes "libX.so", "Codec.DLL" becomes "libCodec.so",
  // and ".dll" alone stays unchanged.
  if (stem.size() > 4) {
    std::string ext = stem.substr(stem.size() - 4);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dll") return "lib" + stem.substr(0, stem.size() - 4) + ".so";
  }
  return stem;
}

}  // namespace

HMODULE MediaLoadLibrary(const WideString& fileName) {
  std::filesystem::path given(QfNativePath(fileName.c_str()));
  std::string soName = sharedObjectName(given.filename().string());
  std::vector<std::filesystem::path> candidates;
  // A name that has a folder is looked for only in that folder; the system's search is not tried.
  if (given.has_parent_path()) {
    candidates.push_back(given.parent_path() / soName);
  } else {
    candidates.push_back(programFolder() / soName);
    // A name without a slash makes dlopen use the system's library search.
    candidates.push_back(soName);  // the system's search
  }
  bool existed = false;
  for (const auto& c : candidates) {
    // Freeing a library releases the handle but keeps the code mapped: threads or
    // exit handlers of the codec libraries it brought in may still run.
    if (void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
      tLastError = 0;
      return static_cast<HMODULE>(h);
    }
    std::error_code ec;
    // Only candidates with a folder can be checked; when one exists but did not load, the error
    // becomes the bad-format code rather than module-not-found.
    existed = existed || (c.has_parent_path() && std::filesystem::exists(c, ec));
  }
  tLastError = existed ? kErrorBadExeFormat : kErrorModNotFound;
  return nullptr;
}

void* MediaGetProcAddress(HMODULE module, const char* name) {
  void* p = module && name ? dlsym(module, name) : nullptr;
  tLastError = p ? 0 : kErrorProcNotFound;
  return p;
}

void* MediaGetProcAddress(HMODULE module, int ordinal) {
  // The table ends at an entry whose ordinal is 0, so ordinal 0 is never found; a match is
  // resolved by its name, which sets the error.
  auto* table = module ? static_cast<const QfOrdinalEntry*>(dlsym(module, "QfOrdinals")) : nullptr;
  for (int i = 0; table && table[i].Ordinal != 0; ++i)
    if (table[i].Ordinal == ordinal) return MediaGetProcAddress(module, table[i].Name);
  tLastError = kErrorProcNotFound;
  return nullptr;
}

void MediaFreeLibrary(HMODULE module) {
  if (module) dlclose(module);
}

DWORD MediaLastError() { return tLastError; }
void MediaSetLastError(DWORD code) { tLastError = code; }

// Codes other than the four above give empty text.
WideString MediaSysErrorMessage(DWORD code) {
  switch (code) {
    case kErrorFileNotFound:
      return u"The system cannot find the file specified.";
    case kErrorModNotFound:
      return u"The specified module could not be found.";
    case kErrorProcNotFound:
      return u"The specified procedure could not be found.";
    case kErrorBadExeFormat:
      return u"The file is not a valid library.";
    default:
      return u"";
  }
}
