/*
 * Implements the suite's keyed settings store and its per-program log behind a C interface. Store
 * is a process-wide singleton guarded by one mutex. It loads the config file lazily on first use
 * and keeps keys in a map ordered by KeyLess. Changes only set a dirty flag; Flush rewrites the
 * whole map atomically, and Reload discards unflushed changes. Keys that isSecretKey accepts
 * bypass the map and go to the secret store; any clear-text copy found in the file is moved out.
 * Log opens its file lazily in append mode and writes one timestamped line per call. The exported
 * functions turn null pointers into empty texts and return texts through thread_local buffers.
 */
#include "vendor/QF_Log/QF_Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/kernel/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/shell/SecretStore.h"
#include "platform/shell/ShellFolders.h"

namespace {

// Keys compare without regard to the case of A to Z, as the settings were always looked
// up; the spelling of the first write is kept in the file.
struct KeyLess {
  bool operator()(const WideString& a, const WideString& b) const { return CompareText(a, b) < 0; }
};

// Read and Write both route a key to the secret store by this same test, so a key is either always
// in the file or always in the secret store, never both.
bool isSecretKey(std::u16string_view key) { return EndsText(u"Password", key); }

// Backslashes are doubled so the later escapes for line breaks and for '=' can be told apart on
// reading. '=' is escaped only in keys, because parseLine splits at the first unescaped '='. For
// key "a=b" and value "x=y" the stored line is "a\eb=x=y".
std::string escape(std::u16string_view text, bool isKey) {
  std::string out;
  for (char c : WideToUTF8(text)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        if (isKey)
          out += "\\e";
        else
          out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Splits one stored line at its first unescaped '=' and undoes the escapes.
bool parseLine(const std::string& line, WideString& key, WideString& value) {
  std::string parts[2];
  int part = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      // Any other escaped character stands for itself, so "\\\\" gives one backslash. A backslash
      // at the very end of the line fails the i + 1 check and is kept literally.
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'e' ? '=' : e;
    } else if (c == '=' && part == 0) {
      part = 1;
      continue;
    }
    parts[part] += c;
  }
  // Lines with no '=' or with an empty key are skipped; an empty value is allowed.
  if (part == 0 || parts[0].empty()) return false;
  key = UTF8ToWide(parts[0]);
  value = UTF8ToWide(parts[1]);
  return true;
}

class Store {
 public:
  // The function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static Store& Get() {
    static Store store;
    return store;
  }

  void EnsureLoaded() {
    std::lock_guard<std::mutex> guard(lock_);
    // ensureLoaded expects the lock to be held; every public method takes lock_ before calling it.
    ensureLoaded();
  }

  WideString Read(std::u16string_view key) {
    std::lock_guard<std::mutex> guard(lock_);
    ensureLoaded();
    const WideString k(key);
    if (isSecretKey(k)) return readSecret(k);
    auto it = values_.find(k);
    return it == values_.end() ? WideString() : it->second;
  }

  bool Write(std::u16string_view key, std::u16string_view value) {
    if (key.empty()) return false;
    std::lock_guard<std::mutex> guard(lock_);
    ensureLoaded();
    const WideString k(key);
    if (isSecretKey(k)) {
      // An older file may still hold the secret in clear: it goes at the next flush.
      if (values_.erase(k)) dirty_ = true;
      // An empty value deletes the secret instead of storing an empty one. The result is the
      // secret store's own; dirty_ changes only if a clear copy was erased.
      return value.empty() ? SecretStoreClear(k) : SecretStoreSave(k, WideString(value));
    }
    auto it = values_.find(k);
    // An unchanged value leaves dirty_ alone, so the next Flush writes nothing.
    if (it != values_.end() && it->second == value) return true;
    values_[k] = WideString(value);
    dirty_ = true;
    return true;
  }

  bool Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    ensureLoaded();
    if (!dirty_) return true;
    std::string text;
    // Lines come out in KeyLess order, and each key keeps the spelling it was first inserted with.
    for (const auto& [k, v] : values_) text += escape(k, true) + "=" + escape(v, false) + "\n";
    // On failure dirty_ stays set, so a later Flush tries again with the same contents.
    if (!WriteFileAtomic(path(), text, 0600)) return false;
    dirty_ = false;
    return true;
  }

  void Reload() {
    std::lock_guard<std::mutex> guard(lock_);
    // Clearing loaded_ makes ensureLoaded empty values_ and reset dirty_, so unflushed writes are
    // lost.
    loaded_ = false;
    ensureLoaded();
  }

 private:
  static std::string path() { return WideToUTF8(ConfigFolder()) + "QF_Log.cfg"; }

  void ensureLoaded() {
    if (loaded_) return;
    // loaded_ is set before reading, so a missing or unreadable file gives an empty store that is
    // not read again until Reload.
    loaded_ = true;
    dirty_ = false;
    values_.clear();
    std::ifstream in(path(), std::ios::binary);
    std::string line;
    WideString key, value;
    while (std::getline(in, line))
      if (parseLine(line, key, value)) values_[key] = value;
  }

  // A secret found in clear in the file (written before secrets had their own store) is
  // moved into the secret store and dropped from the file.
  WideString readSecret(const WideString& key) {
    auto it = values_.find(key);
    if (it != values_.end()) {
      const WideString legacy = it->second;
      // An empty clear value is simply dropped. A non-empty one leaves the file only after the
      // secret store accepts it; otherwise it stays and is migrated on a later read.
      if (legacy.empty() || SecretStoreSave(key, legacy)) {
        values_.erase(it);
        dirty_ = true;
      }
      // The clear value is returned even when the move into the secret store failed.
      return legacy;
    }
    WideString secret;
    return SecretStoreLookup(key, secret) ? secret : WideString();
  }

  std::mutex lock_;
  std::map<WideString, WideString, KeyLess> values_;
  bool loaded_ = false;
  bool dirty_ = false;
};

class Log {
 public:
  static Log& Get() {
    static Log log;
    return log;
  }
  ~Log() {
    if (fd_ >= 0) ::close(fd_);
  }

  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open();
  }

  void Write(std::u16string_view line) {
    // The timestamp and the text are prepared before the lock, so only the file write is
    // serialized.
    std::string text = WideToUTF8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", Now())) + " ";
    // One event is one line: breaks inside a message are written visibly.
    for (char c : WideToUTF8(line)) {
      if (c == '\n')
        text += "\\n";
      else if (c != '\r')
        text += c;
    }
    text += '\n';
    std::lock_guard<std::mutex> guard(lock_);
    open();
    if (fd_ < 0) return;
    // The descriptor is in append mode and each event is a single write call, so one event's text
    // goes to the file in one call.
    const ssize_t n = ::write(fd_, text.data(), text.size());
    (void)n;  // a log line that cannot be written is dropped; nothing else can be done
  }

  WideString FileName() {
    std::lock_guard<std::mutex> guard(lock_);
    return UTF8ToWide(fileName());
  }

 private:
  static std::string fileName() {
    WideString program = ProgramFileName();
    const auto cut = program.find_last_of(u"/\\");
    if (cut != WideString::npos) program = program.substr(cut + 1);
    // This fallback is used when the program path is empty or ends in a separator.
    if (program.empty()) program = u"qfsuite";
    return WideToUTF8(StateFolder()) + WideToUTF8(program) + ".log";
  }

  void open() {
    // While fd_ stays negative, every Write tries to open the file again, so a state folder that
    // appears later is picked up.
    if (fd_ >= 0) return;
    fd_ = ::open(fileName().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }

  std::mutex lock_;
  int fd_ = -1;
};

WideString textOf(const WCHAR* s) { return s ? WideString(s) : WideString(); }

}  // namespace

BOOL QFLogInit(int, int, int, int) {
  Log::Get().Open();
  return TRUE;
}

BOOL InitGlobalConfig(int, int, int, int) {
  Store::Get().EnsureLoaded();
  return TRUE;
}

void QFLog(const WCHAR* line) { Log::Get().Write(textOf(line)); }

const WCHAR* QFGetConfigStrPtr(const WCHAR* key) {
  thread_local WideString value;
  value = Store::Get().Read(textOf(key));
  return value.c_str();
}

BOOL QFGetConfigDbl(const WCHAR* key, double* value) {
  if (!value) return FALSE;
  double v = 0;
  // Trim lets stored numbers carry surrounding spaces. A key ending in "Password" is read from the
  // secret store here too.
  const bool ok = TryStrToFloat(Trim(Store::Get().Read(textOf(key))), v);
  *value = ok ? v : 0;
  return ok;
}

BOOL QFGetConfigInt(const WCHAR* key, int* value) {
  if (!value) return FALSE;
  int v = 0;
  const bool ok = TryStrToInt(Trim(Store::Get().Read(textOf(key))), v);
  *value = ok ? v : 0;
  return ok;
}

BOOL QFSetConfigStr(const WCHAR* key, const WCHAR* value) {
  return Store::Get().Write(textOf(key), textOf(value));
}

// Numbers are stored as text, so QFGetConfigStrPtr and the typed getters read the same entry.
BOOL QFSetConfigInt(const WCHAR* key, int value) { return Store::Get().Write(textOf(key), IntToStr(value)); }

BOOL QFSetConfigDbl(const WCHAR* key, double value) {
  return Store::Get().Write(textOf(key), FloatToStr(value));
}

BOOL QFConfigFlush() { return Store::Get().Flush(); }

void QFConfigReload() { Store::Get().Reload(); }

const WCHAR* QFLogFileName() {
  thread_local WideString name;
  name = Log::Get().FileName();
  return name.c_str();
}
