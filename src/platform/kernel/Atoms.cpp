/*
 * Keeps two atom tables that follow the same rules: a process-local map guarded by a mutex, and a
 * global map that each Global* call loads from a file in the runtime folder, changes and writes
 * back while it holds an exclusive flock on a companion lock file. Names of the form "#n" never
 * enter either table; they map straight to integer atoms below MAXINTATOM. String atoms are
 * numbered from MAXINTATOM upward and carry a reference count: adding an existing name raises it,
 * deleting lowers it, and the entry goes at zero.
 */
#include "platform/kernel/Atoms.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/kernel/FileApi.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/WinError.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr size_t kMaxAtomName = 255;

// refs counts the adds of the name; the entry is removed when deletes bring it down to zero.
struct AtomEntry {
  WideString name;
  int refs = 0;
};
using AtomTable = std::map<ATOM, AtomEntry>;

// "#123" names integer atom 123 (1..0xBFFF); answers 0 for any other name.
ATOM integerAtom(const WideString& name) {
  // Each digit is checked against MAXINTATOM as it arrives, so the int cannot overflow: "#123"
  // gives 123, while "#49152" or "#12a" gives 0.
  if (name.size() < 2 || name[0] != u'#') return 0;
  int v = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9' || (v = v * 10 + (name[i] - u'0')) >= MAXINTATOM) return 0;
  }
  return static_cast<ATOM>(v);
}

// Linear search with AnsiSameText, so names that differ only in case find the same atom.
ATOM findIn(const AtomTable& t, const WideString& name) {
  for (const auto& [atom, e] : t)
    if (AnsiSameText(e.name, name)) return atom;
  return 0;
}

ATOM addTo(AtomTable& t, const WideString& name) {
  if (ATOM a = findIn(t, name)) {
    ++t[a].refs;
    return a;
  }
  // A new atom takes the lowest free number from MAXINTATOM up to 0xFFFF; when every number is
  // taken the add fails with ERROR_NOT_ENOUGH_MEMORY.
  ATOM a = MAXINTATOM;
  while (t.count(a) && a < 0xFFFF) ++a;
  if (t.count(a)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  t[a] = AtomEntry{name, 1};
  return a;
}

bool validName(const WCHAR* name, WideString& out) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out = name;
  // A name longer than kMaxAtomName (255) characters is refused, as is a null or empty one.
  if (out.size() > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Truncates to size-1 characters and always writes a terminator: the name "Hello" with size 3
// writes "He" and returns 2.
UINT copyName(const WideString& name, WCHAR* buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const size_t n = std::min<size_t>(name.size(), static_cast<size_t>(size - 1));
  std::copy(name.begin(), name.begin() + n, buffer);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

// ---- the shared table: one file, read and rewritten under an exclusive file lock ----

class GlobalTable {
 public:
  // The exclusive flock taken here is held until the destructor closes the descriptor, so each
  // Global* call loads, changes and saves the table without another process interleaving. When the
  // lock file cannot be opened, ok() is false but the table is still loaded.
  GlobalTable() {
    const std::string dir = WideToUTF8(RuntimeFolder());
    path_ = dir + "atoms";
    lockFd_ = ::open((dir + "atoms.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_EX);
    load();
  }
  ~GlobalTable() {
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
  }
  bool ok() const { return lockFd_ >= 0; }
  AtomTable& table() { return table_; }

  // Rewrites the whole table through WriteFileAtomic, so a reader never sees half a file.
  void save() {
    std::ostringstream out;
    // Names are written as hex of their UTF-8 form, so no character can break a line.
    static const char* hex = "0123456789abcdef";
    for (const auto& [atom, e] : table_) {
      out << atom << '\t' << e.refs << '\t';
      for (unsigned char c : WideToUTF8(e.name)) out << hex[c >> 4] << hex[c & 15];
      out << '\n';
    }
    WriteFileAtomic(path_, out.str(), 0600);
  }

 private:
  // One line per atom: number, tab, reference count, tab, hex name. Lines without two tabs, or
  // with a number outside MAXINTATOM..0xFFFF, are skipped; a missing file gives an empty table.
  void load() {
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      if (t1 == std::string::npos || t2 == std::string::npos) continue;
      const int atom = std::atoi(line.c_str());
      if (atom < MAXINTATOM || atom > 0xFFFF) continue;
      std::string name;
      for (size_t i = t2 + 1; i + 1 < line.size(); i += 2)
        name += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      table_[static_cast<ATOM>(atom)] = AtomEntry{UTF8ToWide(name), std::atoi(line.c_str() + t1 + 1)};
    }
  }

  std::string path_;
  int lockFd_ = -1;
  AtomTable table_;
};

std::mutex gLocalMutex;
// Allocated once and never freed, so it stays usable during static destruction; gLocalMutex guards
// it.
AtomTable& localTable() {
  static auto* t = new AtomTable;
  return *t;
}

}  // namespace

// Integer atoms are answered without touching the table. The table is saved only when an atom was
// added, and the lock is released when g goes out of scope after the save.
ATOM GlobalAddAtomW(const WCHAR* name) {
  WideString n;
  if (!validName(name, n)) return 0;
  if (ATOM a = integerAtom(n)) return a;
  GlobalTable g;
  if (!g.ok()) return 0;
  const ATOM a = addTo(g.table(), n);
  if (a) g.save();
  return a;
}

ATOM GlobalFindAtomW(const WCHAR* name) {
  WideString n;
  if (!validName(name, n)) return 0;
  if (ATOM a = integerAtom(n)) return a;
  GlobalTable g;
  const ATOM a = findIn(g.table(), n);
  if (!a) SetLastError(ERROR_FILE_NOT_FOUND);
  return a;
}

// Answers 0 on success and for integer atoms, which are never stored; an unknown atom comes back
// unchanged with ERROR_INVALID_HANDLE. The table is saved after every decrement.
ATOM GlobalDeleteAtom(ATOM atom) {
  if (atom < MAXINTATOM) return 0;
  GlobalTable g;
  auto it = g.table().find(atom);
  if (it == g.table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return atom;
  }
  if (--it->second.refs <= 0) g.table().erase(it);
  g.save();
  return 0;
}

UINT GlobalGetAtomNameW(ATOM atom, WCHAR* buffer, int size) {
  if (atom == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Integer atoms are formatted back into their name: atom 5 gives "#5".
  if (atom < MAXINTATOM) return copyName(u"#" + IntToStr(atom), buffer, size);
  GlobalTable g;
  auto it = g.table().find(atom);
  if (it == g.table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return copyName(it->second.name, buffer, size);
}

ATOM AddAtomW(const WCHAR* name) {
  WideString n;
  if (!validName(name, n)) return 0;
  if (ATOM a = integerAtom(n)) return a;
  std::lock_guard lock(gLocalMutex);
  return addTo(localTable(), n);
}

ATOM FindAtomW(const WCHAR* name) {
  WideString n;
  if (!validName(name, n)) return 0;
  if (ATOM a = integerAtom(n)) return a;
  std::lock_guard lock(gLocalMutex);
  return findIn(localTable(), n);
}

// Gives the same answers as GlobalDeleteAtom, but an unknown atom sets no error.
ATOM DeleteAtom(ATOM atom) {
  if (atom < MAXINTATOM) return 0;
  std::lock_guard lock(gLocalMutex);
  auto it = localTable().find(atom);
  if (it == localTable().end()) return atom;
  if (--it->second.refs <= 0) localTable().erase(it);
  return 0;
}

UINT GetAtomNameW(ATOM atom, WCHAR* buffer, int size) {
  if (atom == 0) return 0;
  if (atom < MAXINTATOM) return copyName(u"#" + IntToStr(atom), buffer, size);
  std::lock_guard lock(gLocalMutex);
  auto it = localTable().find(atom);
  return it == localTable().end() ? 0 : copyName(it->second.name, buffer, size);
}
