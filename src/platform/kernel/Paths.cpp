/*
 * Translates Windows-style paths into native Linux paths, and finds or creates the suite's
 * per-user and per-process folders. ToNativePath turns '\' into '/'. When the path does not exist
 * as written, it walks the path component by component and replaces each missing component with a
 * case-insensitive match from its directory, until one component has no match. ExpandPath makes a
 * path absolute and resolves "." and ".." lexically. The folder functions build paths from XDG
 * variables with HOME and /tmp fallbacks, create them with mode 0700, and serialise that work with
 * one mutex.
 */
#include "platform/kernel/Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  // lstat does not follow a final symbolic link, so a dangling link still counts as existing.
  return ::lstat(p.c_str(), &st) == 0;
}

// Case-blind name comparison for file names: the whole of Unicode's simple case mapping,
// since names on Windows compare that way.
bool sameNameIgnoringCase(const std::string& a, std::u16string_view b) {
  return AnsiSameText(UTF8ToWide(a), b);
}

std::string findEntryIgnoringCase(const std::string& dir, const std::string& name) {
  // An empty dir means the current folder. The result is empty when the folder cannot be opened or
  // nothing matches.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  const WideString wanted = UTF8ToWide(name);
  std::string best;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // Several names may differ only in case here; take the smallest so the choice is stable.
    if (sameNameIgnoringCase(entry, wanted) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both give the fallback.
  return v && *v ? std::string(v) : fallback;
}

std::string homeDir() { return envOr("HOME", "/tmp"); }

WideString withSlash(const std::string& p) {
  WideString w = UTF8ToWide(p);
  // Adds one '/' only when it is missing; an empty path becomes "/".
  if (w.empty() || w.back() != u'/') w += u'/';
  return w;
}

WideString suiteFolderIn(const std::string& base) {
  const std::string dir = base + "/" + WideToUTF8(kSuiteFolderName);
  ForceFolder(dir, 0700);
  return withSlash(dir);
}

// A private folder must be ours and closed to others; a foreign or widened one (or a
// symbolic link planted in a shared temp folder) is never used.
bool privateFolder(const std::string& dir) {
  // EEXIST is accepted, so an existing folder goes on to the ownership checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat rather than stat, so a symbolic link fails S_ISDIR instead of being followed to its
  // target.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // A folder of ours that is open to group or others is narrowed to 0700; this fails only if chmod
  // fails.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::string tempBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR counts only when it is set, non-empty and present; otherwise TMPDIR is used,
  // else /tmp.
  if (runtime && *runtime && exists(runtime)) return runtime;
  return envOr("TMPDIR", "/tmp");
}

// Serialises folder creation and checks between the threads of this process.
std::mutex gFolderMutex;

}  // namespace

WideString NormalizeDelimiters(std::u16string_view path) {
  WideString out(path);
  for (auto& c : out)
    if (c == u'\\') c = u'/';
  return out;
}

std::string ToNativePathExact(std::u16string_view path) { return WideToUTF8(NormalizeDelimiters(path)); }

std::string ToNativePath(std::u16string_view path) {
  std::string native = ToNativePathExact(path);
  // A path that exists as written, or an empty one, is returned without any directory scans.
  if (native.empty() || exists(native)) return native;
  // Walk the components; keep each that exists as written, else look for it in any case.
  std::string resolved;
  size_t pos = 0;
  if (native[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  bool lost = false;  // once a component is missing, the rest is kept as written
  // The <= lets the last component, the one after the final '/', be processed; next then equals
  // size and the loop ends.
  while (pos <= native.size()) {
    size_t next = native.find('/', pos);
    if (next == std::string::npos) next = native.size();
    const std::string comp = native.substr(pos, next - pos);
    if (!comp.empty()) {
      const std::string dir = resolved;
      std::string candidate = dir + comp;
      // Example: with only "/data/Res" on disk, "/data/res/a.swf" keeps "data", finds "Res" for
      // "res", and keeps "a.swf" as written because it has no match. "." and ".." are never looked
      // up.
      if (!lost && comp != "." && comp != ".." && !exists(candidate)) {
        const std::string match = findEntryIgnoringCase(dir.empty() ? "." : dir, comp);
        if (!match.empty())
          candidate = dir + match;
        else
          lost = true;
      }
      resolved = candidate;
      if (next < native.size()) resolved += '/';
    } else if (next < native.size() && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    pos = next + 1;
  }
  return resolved;
}

WideString ExpandPath(std::u16string_view path) {
  WideString p = NormalizeDelimiters(path);
  // A relative path is joined to the current folder, or to "/" if getcwd fails.
  if (p.empty() || p[0] != u'/') {
    char buf[4096];
    const char* cwd = ::getcwd(buf, sizeof buf);
    p = UTF8ToWide(cwd ? cwd : "/") + u"/" + p;
  }
  std::vector<WideString> parts;
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t next = p.find(u'/', pos);
    if (next == WideString::npos) next = p.size();
    WideString comp = p.substr(pos, next - pos);
    if (comp == u"..") {
      // ".." at the root is dropped, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != u".") {
      parts.push_back(std::move(comp));
    }
    pos = next + 1;
  }
  WideString out;
  for (auto& c : parts) {
    out += u'/';
    out += c;
  }
  if (out.empty()) out.push_back(u'/');
  // A trailing delimiter stays: it says the path names a folder.
  if (p.size() > 1 && p.back() == u'/' && out != u"/") out += u'/';
  return out;
}

bool SamePath(std::u16string_view a, std::u16string_view b) {
  auto norm = [](std::u16string_view s) {
    WideString n = NormalizeDelimiters(s);
    while (n.size() > 1 && n.back() == u'/') n.pop_back();
    return n;
  };
  return norm(a) == norm(b);
}

bool ForceFolder(const std::string& nativePath, unsigned mode) {
  std::error_code ec;
  // When the folder already exists, nothing is created and its mode is left unchanged.
  if (std::filesystem::is_directory(nativePath, ec)) return true;
  size_t pos = nativePath[0] == '/' ? 1 : 0;
  while (true) {
    const size_t next = nativePath.find('/', pos);
    const std::string prefix = nativePath.substr(0, next);
    // Each prefix ending at a '/' is made in turn: for "a/b/c" that is "a", then "a/b", then
    // "a/b/c". Prefixes that already exist pass through with EEXIST.
    if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // This final check also fails when a file rather than a folder holds the name.
  return std::filesystem::is_directory(nativePath, ec);
}

WideString ProgramFileName() {
  // Resolved once from /proc/self/exe; the name is empty if the link cannot be read.
  static const WideString name = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? WideString() : UTF8ToWide(p.string());
  }();
  return name;
}

WideString ProgramFolder() {
  const WideString exe = ProgramFileName();
  // Returns everything up to and including the last '/'. An empty program name gives an empty
  // folder, because npos + 1 is 0.
  return exe.substr(0, exe.rfind(u'/') + 1);
}

WideString HomeFolder() { return withSlash(homeDir()); }

WideString ConfigFolder() {
  std::lock_guard lock(gFolderMutex);
  return suiteFolderIn(envOr("XDG_CONFIG_HOME", homeDir() + "/.config"));
}

WideString StateFolder() {
  std::lock_guard lock(gFolderMutex);
  return suiteFolderIn(envOr("XDG_STATE_HOME", homeDir() + "/.local/state"));
}

WideString CacheFolder() {
  std::lock_guard lock(gFolderMutex);
  return suiteFolderIn(envOr("XDG_CACHE_HOME", homeDir() + "/.cache"));
}

WideString DataFolder() {
  std::lock_guard lock(gFolderMutex);
  return suiteFolderIn(envOr("XDG_DATA_HOME", homeDir() + "/.local/share"));
}

WideString DocumentsFolder() {
  const std::string home = homeDir();
  const std::string dirsFile = envOr("XDG_CONFIG_HOME", home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirsFile);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Only lines starting with XDG_DOCUMENTS_DIR= count, and the first one with a non-empty value
    // wins.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A leading $HOME is replaced by the home folder, so "$HOME/Docs" becomes the home folder
    // followed by "/Docs".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty()) return withSlash(value);
  }
  // Also reached when user-dirs.dirs is missing, because the read loop then runs zero times.
  return withSlash(home + "/Documents");
}

WideString RuntimeFolder() {
  std::lock_guard lock(gFolderMutex);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir =
      runtime && *runtime && exists(runtime)
          ? std::string(runtime) + "/" + WideToUTF8(kSuiteFolderName)
          : envOr("TMPDIR", "/tmp") + "/" + WideToUTF8(kSuiteFolderName) + "-" + std::to_string(::getuid());
  privateFolder(dir);
  return withSlash(dir);
}

WideString WorkFolder() {
  std::lock_guard lock(gFolderMutex);
  // The pid suffix gives each process its own folder; RemoveWorkFolder rebuilds the same name.
  const std::string dir = tempBase() + "/" + WideToUTF8(kSuiteFolderName) + "-" + std::to_string(::getpid());
  privateFolder(dir);
  return withSlash(dir);
}

void RemoveWorkFolder() {
  std::lock_guard lock(gFolderMutex);
  const std::string dir = tempBase() + "/" + WideToUTF8(kSuiteFolderName) + "-" + std::to_string(::getpid());
  struct stat st;
  // The folder is removed only when lstat shows a real folder, not a link, owned by this user.
  // Errors from remove_all are ignored.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}
