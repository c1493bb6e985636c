/*
 * Maps the Win32 file, directory-search, path, module, command-line and environment calls onto
 * POSIX. An open file is a FileObject that owns a descriptor, and a search is a FindObject holding
 * a listing sorted up front; both live behind handles from kernel::AddHandle and are found again
 * with kernel::Lookup. Share modes are enforced only among the handles of this process: each
 * FileObject is entered in a registry keyed by device and inode, CreateFileW checks a new open
 * against every entry for the same file, and DeleteFileW and MoveFileExW consult the registry
 * before they remove or rename.
 */
#include "platform/kernel/FileApi.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/KernelObjects.h"
#include "platform/kernel/Paths.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Access is reduced to three bits so that share checks compare like with like.
constexpr DWORD kRead = 1, kWrite = 2, kDelete = 4;

// GENERIC_ALL sets all three bits, and GENERIC_READ | GENERIC_WRITE gives kRead | kWrite. A
// request with none of the listed rights, such as attribute-only access, yields 0, which
// compatible treats as never conflicting.
DWORD normalizeAccess(DWORD access) {
  DWORD a = 0;
  if (access & (GENERIC_READ | FILE_READ_DATA | GENERIC_ALL)) a |= kRead;
  if (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_ALL)) a |= kWrite;
  if (access & (DELETE | GENERIC_ALL)) a |= kDelete;
  return a;
}

// Identifies a file by device and inode rather than by path, so two spellings of one path, or two
// hard links to one file, share a key.
struct FileKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

class FileObject;

// Which handles of this process have which file open, with what access and sharing.
struct ShareRegistry {
  std::mutex mutex;
  // Several handles may have one file open, hence a multimap. The pointers do not own their
  // objects; each FileObject removes its own entry when it is destroyed.
  std::multimap<FileKey, FileObject*> open;
};
// Allocated once and never freed, so FileObjects destroyed during static destruction still find
// the registry.
ShareRegistry& shares() {
  static auto* r = new ShareRegistry;
  return *r;
}

class FileObject final : public kernel::Object {
 public:
  int fd = -1;
  FileKey key{};
  DWORD access = 0;  // normalised kRead/kWrite/kDelete
  DWORD share = 0;
  // Set only after the share check has passed and the object has been entered in the registry; the
  // destructor touches the registry only when this is true.
  bool registered = false;
  // Native path that is unlinked when the object is destroyed, before its descriptor is closed.
  std::string deleteOnClose;

  // An object appears in the registry at most once, so the search stops at its first match.
  ~FileObject() override {
    if (registered) {
      std::lock_guard lock(shares().mutex);
      auto range = shares().open.equal_range(key);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
          shares().open.erase(it);
          break;
        }
      }
    }
    if (!deleteOnClose.empty()) ::unlink(deleteOnClose.c_str());
    if (fd >= 0) ::close(fd);
  }
};

// Windows' rule: a new open must allow what every existing open does, and every existing
// open must allow what the new one does. Opens without data access never conflict.
bool compatible(DWORD access, DWORD share, const FileObject& other) {
  // Example: an existing handle reads and shares only FILE_SHARE_READ. A new open that asks to
  // write fails because allows(FILE_SHARE_READ, kWrite) is false, even if the new open itself
  // shares everything.
  if (access == 0 || other.access == 0) return true;
  auto allows = [](DWORD shareMode, DWORD acc) {
    return (!(acc & kRead) || (shareMode & FILE_SHARE_READ)) &&
           (!(acc & kWrite) || (shareMode & FILE_SHARE_WRITE)) &&
           (!(acc & kDelete) || (shareMode & FILE_SHARE_DELETE));
  };
  return allows(other.share, access) && allows(share, other.access);
}

bool statPath(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

// "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".".
std::string parentOf(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// ENOENT means "file not found" when the folder exists, else "path not found".
DWORD missingError(const std::string& native) {
  struct stat st;
  return statPath(parentOf(native), st) && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Sets the last error and also returns it.
DWORD failFromErrno(const std::string& native) {
  const DWORD code = errno == ENOENT ? missingError(native) : ErrnoToWinError(errno);
  SetLastError(code);
  return code;
}

// Unix dot-files count as hidden; "." is too short to qualify and ".." is excluded by name.
bool isHiddenName(const std::string& name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

// Read-only follows the owner's write bit alone; the group and other bits are not looked at.
DWORD attributesOf(const struct stat& st, const std::string& name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else
    a |= FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  if (isHiddenName(name)) a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

// Seconds are scaled to 100-ns units and nanoseconds are cut down to them, then the FILETIME of
// the Unix epoch is added: tv_sec 1 with tv_nsec 250 gives kFileTimeUnixEpoch + 10000002.
std::uint64_t toFileTime(const timespec& ts) {
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(static_cast<std::int64_t>(ts.tv_sec) * 10000000LL) +
         static_cast<std::uint64_t>(ts.tv_nsec / 100);
}

timespec fromFileTime(const FILETIME& ft) {
  const std::int64_t rel = static_cast<std::int64_t>(FileTimeToU64(ft) - kFileTimeUnixEpoch);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(rel / 10000000);
  ts.tv_nsec = static_cast<long>(rel % 10000000) * 100;
  // Times before 1970 give a negative remainder, so a second is borrowed to keep tv_nsec in
  // 0..999999999. A time 100 ns before the epoch (rel -1) first gives 0 s and -100 ns, then -1 s
  // and 999999900 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    --ts.tv_sec;
  }
  return ts;
}

// The creation time where the file system records one (statx birth time), else the
// earlier of the change and modification times.
FILETIME creationTime(int dirfd, const char* path, int flags, const struct stat& st) {
  // GetFileTime calls this with a descriptor, an empty path and AT_EMPTY_PATH; fillFindData calls
  // it with AT_FDCWD and a path.
  struct statx sx;
  if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    timespec ts{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
    return U64ToFileTime(toFileTime(ts));
  }
  // Only whole seconds are compared; when they are equal, the change time is taken.
  const timespec& t = st.st_mtim.tv_sec < st.st_ctim.tv_sec ? st.st_mtim : st.st_ctim;
  return U64ToFileTime(toFileTime(t));
}

std::shared_ptr<FileObject> lookupFile(HANDLE h) {
  auto f = kernel::Lookup<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Any handle of this process that lacks FILE_SHARE_DELETE blocks, whatever access it holds. Opens
// by other processes are not visible here.
bool openElsewhereWithoutShareDelete(const struct stat& st) {
  std::lock_guard lock(shares().mutex);
  auto range = shares().open.equal_range(FileKey{st.st_dev, st.st_ino});
  for (auto it = range.first; it != range.second; ++it)
    if (!(it->second->share & FILE_SHARE_DELETE)) return true;
  return false;
}

// Follows the Windows convention. When the text and its terminator do not fit, nothing is written
// and the size needed, terminator included, is returned; otherwise the length without the
// terminator is returned. "abc" with bufferLength 3 returns 4; with 4 it is copied and 3 is
// returned.
DWORD copyToBuffer(const WideString& text, DWORD bufferLength, WCHAR* buffer) {
  if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace

// Answers -1 for a handle that is not an open file. The descriptor stays owned by the FileObject,
// which closes it on destruction.
int FileHandleToFd(HANDLE h) {
  auto f = kernel::Lookup<FileObject>(h);
  return f ? f->fd : -1;
}

// Checks run in a fixed order before anything is opened: the name, the disposition range,
// directories, existence against the disposition, and the read-only attribute. The descriptor is
// opened next. The share check follows, because the file's identity is taken from the open
// descriptor, and truncation comes last.
HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string native = ToNativePath(name);
  const DWORD acc = normalizeAccess(access);
  struct stat st;
  const bool existed = statPath(native, st);
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS and OPEN_EXISTING or OPEN_ALWAYS.
  // CREATE_NEW reports that it exists; every other case is access denied.
  if (existed && S_ISDIR(st.st_mode)) {
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_NEW || disposition == CREATE_ALWAYS ||
        disposition == TRUNCATE_EXISTING) {
      SetLastError(disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (existed && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetLastError(missingError(native));
    return INVALID_HANDLE_VALUE;
  }
  // The read-only attribute forbids writing whoever we are (root ignores permissions).
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (existed && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR) && ((acc & kWrite) || truncates)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A request with neither read nor write access still gets a read-only descriptor, as directories
  // do.
  int oflags = O_CLOEXEC;
  if (existed && S_ISDIR(st.st_mode))
    oflags |= O_RDONLY | O_DIRECTORY;
  else if ((acc & kRead) && (acc & kWrite))
    oflags |= O_RDWR;
  else if (acc & kWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (disposition == CREATE_NEW) oflags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) oflags |= O_CREAT;
  // A file created for writing only still needs a readable descriptor for nothing else,
  // but truncation of a file opened without write access must be possible.
  if (truncates && !(acc & kWrite)) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
  // For a newly created file, mode 0666 is narrowed by the process umask.
  const int fd = ::open(native.c_str(), oflags, 0666);
  if (fd < 0) {
    failFromErrno(native);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->access = acc;
  // Share bits other than read, write and delete are dropped.
  file->share = share & (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  struct stat fst;
  ::fstat(fd, &fst);
  // The key comes from the open descriptor rather than the path, so a file replaced between the
  // earlier stat and this open is still identified correctly.
  file->key = FileKey{fst.st_dev, fst.st_ino};
  {
    std::lock_guard lock(shares().mutex);
    auto range = shares().open.equal_range(file->key);
    for (auto it = range.first; it != range.second; ++it) {
      // On refusal the object is dropped while the registry mutex is held. Because registered is
      // still false, its destructor does not lock again and only closes the descriptor.
      if (!compatible(acc, file->share, *it->second)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;  // the descriptor closes with the object
      }
    }
    // The entry is made before truncation, so a failing ftruncate below destroys the object and
    // removes this entry again.
    shares().open.emplace(file->key, file.get());
    file->registered = true;
  }
  // Truncation waits until the share check passed, so a refused open changes nothing.
  if (truncates && fst.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) file->deleteOnClose = native;
  HANDLE h = kernel::AddHandle(std::move(file));
  // On success, ERROR_ALREADY_EXISTS reports that CREATE_ALWAYS or OPEN_ALWAYS found the file
  // already there.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return h;
}

// Reads until toRead bytes have arrived or the file ends, retrying on EINTR. Reaching the end is
// success with a short count, and a read at the end succeeds with 0. On an error the bytes already
// read are still reported. The overlapped argument is ignored.
BOOL ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, void*) {
  if (read) *read = 0;
  auto f = lookupFile(h);
  if (!f) return FALSE;
  if (!(f->access & kRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD total = 0;
  auto* p = static_cast<char*>(buffer);
  while (total < toRead) {
    const ssize_t n = ::read(f->fd, p + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      if (read) *read = total;
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
}

// Writes in a loop until every byte is out, retrying on EINTR; on an error the count already
// written is reported.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written) *written = 0;
  auto f = lookupFile(h);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD total = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (total < toWrite) {
    const ssize_t n = ::write(f->fd, p + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      if (written) *written = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  return TRUE;
}

// An invalid method is refused with ERROR_INVALID_PARAMETER before lseek runs. lseek's EINVAL,
// chiefly a resulting offset below zero, becomes ERROR_NEGATIVE_SEEK.
BOOL SetFilePointerEx(HANDLE h, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const off_t pos = ::lseek(f->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWinError(errno));
    return FALSE;
  }
  if (newPosition) *newPosition = pos;
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* distanceHigh, DWORD method) {
  // When distanceHigh is given, the low part is taken as unsigned: distance -1 with high 0 means
  // 4294967295. Without distanceHigh, -1 is sign-extended to -1.
  LONGLONG d = distanceHigh ? (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance)
                            : static_cast<LONGLONG>(distance);
  LONGLONG pos = 0;
  if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(pos >> 32);
  // Cleared on success, so a caller can tell a real position whose low half equals
  // INVALID_SET_FILE_POINTER from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

BOOL GetFileSizeEx(HANDLE h, LONGLONG* size) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  *size = st.st_size;
  return TRUE;
}

// As with SetFilePointer, success clears the last error so that a size whose low half equals
// INVALID_FILE_SIZE can be told apart. Without sizeHigh, only the low 32 bits of the size come
// back.
DWORD GetFileSize(HANDLE h, DWORD* sizeHigh) {
  LONGLONG size = 0;
  if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

// Cuts or extends the file to the current file position.
BOOL SetEndOfFile(HANDLE h) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  if (!(f->access & kWrite)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  // EINVAL, which fsync returns for descriptors that do not support syncing, counts as success.
  if (::fsync(f->fd) != 0 && errno != EINVAL) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* access, FILETIME* write) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (creation) *creation = creationTime(f->fd, "", AT_EMPTY_PATH, st);
  if (access) *access = U64ToFileTime(toFileTime(st.st_atim));
  if (write) *write = U64ToFileTime(toFileTime(st.st_mtim));
  return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME* /*creation: not settable here*/, const FILETIME* access,
                 const FILETIME* write) {
  auto f = lookupFile(h);
  if (!f) return FALSE;
  timespec ts[2];
  // UTIME_OMIT keeps each time that is not given or is zero; the creation time is never changed.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  // A zero FILETIME means "leave it", as on Windows.
  if (access && FileTimeToU64(*access) != 0) ts[0] = fromFileTime(*access);
  if (write && FileTimeToU64(*write) != 0) ts[1] = fromFileTime(*write);
  if (::futimens(f->fd, ts) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// Follows symbolic links, so a link reports its target's attributes.
DWORD GetFileAttributesW(const WCHAR* name) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string native = ToNativePath(name);
  struct stat st;
  if (!statPath(native, st)) {
    failFromErrno(native);
    return INVALID_FILE_ATTRIBUTES;
  }
  // Trailing slashes are trimmed so the hidden test sees the last component: "/home/u/.cfg/" is
  // tested as ".cfg". For "/" the component is empty and never hidden.
  std::string trimmed = native;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return attributesOf(st, trimmed.substr(trimmed.rfind('/') + 1));
}

// Only FILE_ATTRIBUTE_READONLY has an effect. Setting it clears every write bit; clearing it
// restores just the owner's write bit. chmod runs only when the mode actually changes.
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes) {
  const std::string native = ToNativePath(name ? name : u"");
  struct stat st;
  if (!statPath(native, st)) {
    failFromErrno(native);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (!(mode & S_IWUSR))
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
    failFromErrno(native);
    return FALSE;
  }
  return TRUE;
}

// Uses lstat, so a symbolic link is itself removed rather than its target. The read-only test
// skips links, because their mode bits are not used.
BOOL DeleteFileW(const WCHAR* name) {
  const std::string native = ToNativePath(name ? name : u"");
  struct stat st;
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
    failFromErrno(native);
    return FALSE;
  }
  // A directory is refused with ERROR_ACCESS_DENIED.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (openElsewhereWithoutShareDelete(st)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (::unlink(native.c_str()) != 0) {
    failFromErrno(native);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(const WCHAR* name, LPSECURITY_ATTRIBUTES) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string native = ToNativePath(name);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Trailing slashes were stripped before mkdir. ENOENT means a missing parent and so maps to
  // ERROR_PATH_NOT_FOUND.
  if (::mkdir(native.c_str(), 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWinError(errno));
    return FALSE;
  }
  return TRUE;
}

// Uses lstat, so a symbolic link to a folder is not a folder and gets ERROR_DIRECTORY.
BOOL RemoveDirectoryW(const WCHAR* name) {
  const std::string native = ToNativePath(name ? name : u"");
  struct stat st;
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
    failFromErrno(native);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (::rmdir(native.c_str()) != 0) {
    // POSIX lets rmdir report a non-empty folder as EEXIST or ENOTEMPTY. EEXIST is mapped here;
    // ENOTEMPTY goes through ErrnoToWinError.
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWinError(errno));
    return FALSE;
  }
  return TRUE;
}

// Copies through this file's own handles, so the share checks apply: the source allows other
// readers only, and the destination allows no sharing at all. Data moves in 64 KiB blocks.
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists) {
  HANDLE src = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (src == INVALID_HANDLE_VALUE) return FALSE;
  FILETIME written;
  GetFileTime(src, nullptr, nullptr, &written);
  const DWORD attrs = GetFileAttributesW(from);
  // failIfExists selects CREATE_NEW, which fails on an existing target before anything is written;
  // otherwise CREATE_ALWAYS truncates the target.
  HANDLE dst =
      CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  if (dst == INVALID_HANDLE_VALUE) {
    // CloseHandle may change the last error, so the open's error is kept and set again.
    const DWORD err = GetLastError();
    CloseHandle(src);
    SetLastError(err);
    return FALSE;
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  while (true) {
    DWORD n = 0;
    if (!ReadFile(src, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    DWORD w = 0;
    if (!WriteFile(dst, buf.data(), n, &w, nullptr)) {
      ok = false;
      break;
    }
  }
  // Saved before SetFileTime and the closes can overwrite it.
  const DWORD err = GetLastError();
  if (ok) SetFileTime(dst, nullptr, nullptr, &written);  // a copy keeps the last-write time
  CloseHandle(dst);
  CloseHandle(src);
  if (!ok) {
    DeleteFileW(to);  // no half-written copy stays behind
    SetLastError(err);
    return FALSE;
  }
  // The read-only attribute is copied only after the copy has succeeded and both handles are
  // closed.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(to, FILE_ATTRIBUTE_READONLY);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// With MOVEFILE_DELAY_UNTIL_REBOOT nothing moves now. A "from<TAB>to" line is appended to the
// pending list in the config folder, with both paths expanded to full form so they do not depend
// on the current directory when RunPendingFileOperations runs; an empty target means deletion.
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    std::ofstream out(WideToUTF8(ConfigFolder()) + "pending-file-operations", std::ios::app);
    out << WideToUTF8(ExpandPath(from ? from : u"")) << '\t' << (to ? WideToUTF8(ExpandPath(to)) : "")
        << '\n';
    if (!out) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return TRUE;
  }
  // A null target deletes the source.
  if (!to) return DeleteFileW(from);
  const std::string src = ToNativePath(from ? from : u"");
  std::string dst = ToNativePath(to);
  struct stat st;
  if (src.empty() || ::lstat(src.c_str(), &st) != 0) {
    failFromErrno(src);
    return FALSE;
  }
  if (openElsewhereWithoutShareDelete(st)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  struct stat dstSt;
  const bool dstExists = ::lstat(dst.c_str(), &dstSt) == 0;
  // Same inode and device means a case-only rename or another hard link to the source, which must
  // not be refused as an existing target.
  const bool sameFile = dstExists && dstSt.st_ino == st.st_ino && dstSt.st_dev == st.st_dev;
  if (dstExists && !sameFile) {
    // A directory target is never replaced.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(dstSt.st_mode)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  // A rename that only changes the case of a name resolves the new name to the old file.
  if (sameFile) dst = ToNativePathExact(to);
  // Without replace, renameat2 with RENAME_NOREPLACE keeps a target that appears after the lstat
  // check from being overwritten.
  int r = (flags & MOVEFILE_REPLACE_EXISTING) || sameFile
              ? ::rename(src.c_str(), dst.c_str())
              : ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  // EINVAL means the file system does not support RENAME_NOREPLACE, so plain rename is used
  // instead.
  if (r != 0 && errno == EINVAL && !(flags & MOVEFILE_REPLACE_EXISTING))
    r = ::rename(src.c_str(), dst.c_str());
  // EXDEV means the source and target are on different file systems. A file is then copied and the
  // source deleted; directories are not moved this way.
  if (r != 0 && errno == EXDEV && !S_ISDIR(st.st_mode)) {
    if (!CopyFileW(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
    return DeleteFileW(from);
  }
  if (r != 0) {
    SetLastError(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                 : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : ErrnoToWinError(errno));
    return FALSE;
  }
  return TRUE;
}

// Never replaces an existing target.
BOOL MoveFileW(const WCHAR* from, const WCHAR* to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

// Reads every pending line first, then removes the list before running any of them, so each
// recorded operation is tried at most once. Failures are not reported, and lines without a tab are
// skipped.
void RunPendingFileOperations() {
  const std::string list = WideToUTF8(ConfigFolder()) + "pending-file-operations";
  std::ifstream in(list);
  if (!in) return;
  std::string line;
  std::vector<std::pair<WideString, WideString>> ops;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    ops.emplace_back(UTF8ToWide(line.substr(0, tab)), UTF8ToWide(line.substr(tab + 1)));
  }
  in.close();
  ::unlink(list.c_str());
  for (auto& [from, to] : ops) {
    if (to.empty())
      DeleteFileW(from.c_str());
    else
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  }
}

// ---- Find ---------------------------------------------------------------------------------

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  // "*.*" is widened to "*" so that names without a dot match too. Both strings are upper-cased,
  // which makes the match case-insensitive.
  if (mask == u"*.*") mask = u"*";
  const WideString n = AnsiUpperCase(name), m = AnsiUpperCase(mask);
  // Greedy matching that backtracks to the last "*": starM is where that star sits in the mask,
  // and starN is the name position it has absorbed up to.
  size_t ni = 0, mi = 0, starM = WideString::npos, starN = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == u'?' || m[mi] == n[ni])) {
      ++ni, ++mi;
    } else if (mi < m.size() && m[mi] == u'*') {
      starM = mi++;
      starN = ni;
    } else if (starM != WideString::npos) {
      // Backtrack: the last star takes one more character and matching resumes after it. For
      // "ABBC" against "A*C", the star absorbs the two Bs before "C" matches and the mask is used
      // up.
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == u'*') ++mi;
  // "name." matches a name without an extension, as on Windows.
  if (mi + 1 == m.size() && m[mi] == u'.' && n.find(u'.') == WideString::npos) return true;
  // Trailing stars were skipped above, so "AB*" matches "AB".
  return mi == m.size();
}

namespace {

// Names are captured when the search starts, so later additions to the folder do not appear.
class FindObject final : public kernel::Object {
 public:
  // Empty when the pattern named no folder, so entries are then looked up relative to the current
  // directory.
  std::string dir;  // native, with trailing '/'
  std::vector<std::string> names;
  size_t next = 0;
};

// stat follows symbolic links. Entries that vanished or cannot be stat'ed answer false, as do
// names of MAX_PATH characters or more, which would leave no room for the terminator in cFileName.
// The zeroed structure supplies that terminator.
bool fillFindData(const std::string& dir, const std::string& name, WIN32_FIND_DATAW* data) {
  const std::string path = dir + name;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const WideString wname = UTF8ToWide(name);
  if (wname.size() >= MAX_PATH) return false;
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = attributesOf(st, name);
  data->ftCreationTime = creationTime(AT_FDCWD, path.c_str(), 0, st);
  data->ftLastAccessTime = U64ToFileTime(toFileTime(st.st_atim));
  data->ftLastWriteTime = U64ToFileTime(toFileTime(st.st_mtim));
  // Directories report size 0.
  const std::uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  std::copy(wname.begin(), wname.end(), data->cFileName);
  return true;
}

bool nextEntry(FindObject& f, WIN32_FIND_DATAW* data) {
  while (f.next < f.names.size()) {
    if (fillFindData(f.dir, f.names[f.next++], data)) return true;  // vanished entries are skipped
  }
  return false;
}

}  // namespace

// The pattern is split at its last "/" into a folder and a mask; a pattern ending in "/" has an
// empty mask and finds nothing. The whole folder is read and filtered at once, then sorted, and a
// handle is made only if at least one entry can be reported.
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  const WideString p = NormalizeDelimiters(pattern ? pattern : u"");
  const size_t slash = p.rfind(u'/');
  const WideString dirPart = slash == WideString::npos ? WideString() : p.substr(0, slash + 1);
  const WideString mask = slash == WideString::npos ? p : p.substr(slash + 1);
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string dir = dirPart.empty() ? std::string("./") : ToNativePath(dirPart);
  if (dir.back() != '/') dir += '/';
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    SetLastError(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWinError(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  find->dir = dirPart.empty() ? std::string() : dir;
  const bool isRoot = dir == "/";
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // In "/" the "." and ".." entries are left out.
    if (isRoot && (name == "." || name == "..")) continue;
    if (MatchesMask(UTF8ToWide(name), mask)) find->names.push_back(name);
  }
  ::closedir(d);
  // Listings come in a stable order: "." and "..", then names ignoring case.
  std::sort(find->names.begin(), find->names.end(), [](const std::string& a, const std::string& b) {
    const bool da = a == "." || a == "..", db = b == "." || b == "..";
    if (da != db) return da;
    // "." sorts before ".." by length.
    if (da) return a.size() < b.size();
    const int c = AnsiCompareText(UTF8ToWide(a), UTF8ToWide(b));
    // Names that are equal apart from case are ordered by their bytes, so the order stays fixed.
    return c != 0 ? c < 0 : a < b;
  });
  if (!nextEntry(*find, data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return kernel::AddHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
  auto f = kernel::Lookup<FindObject>(h);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!nextEntry(*f, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

// Checks that the handle is a search handle, so a file handle cannot be closed through FindClose.
BOOL FindClose(HANDLE h) {
  if (!kernel::Lookup<FindObject>(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(h);
}

// ---- Paths, module, command line -----------------------------------------------------------

DWORD GetFullPathNameW(const WCHAR* name, DWORD bufferLength, WCHAR* buffer, WCHAR** filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  const WideString full = ExpandPath(name);
  const DWORD r = copyToBuffer(full, bufferLength, buffer);
  // filePart is set only when the path was copied. It points just after the last "/", at the start
  // of the buffer when there is no slash, and is null when the path ends in "/".
  if (filePart && r < bufferLength) {
    const size_t slash = full.rfind(u'/');
    *filePart = slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
  }
  return r;
}

// Answers WorkFolder, with copyToBuffer's size rules.
DWORD GetTempPathW(DWORD bufferLength, WCHAR* buffer) {
  return copyToBuffer(WorkFolder(), bufferLength, buffer);
}

// The name is the folder, up to three prefix characters, the low 16 bits of the number in hex, and
// ".tmp": "/tmp" with prefix "abcd" and unique 0x12345 gives "/tmp/abc2345.tmp" and returns
// 0x2345. tempFileName must hold MAX_PATH characters.
UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* tempFileName) {
  WideString dir = path ? WideString(path) : WideString();
  if (dir.empty() || !IsPathDelimiterChar(dir.back())) dir += u'/';
  const WideString pre = WideString(prefix ? prefix : u"").substr(0, 3);
  auto makeName = [&](UINT n) { return dir + pre + IntToHex(n & 0xFFFF, 1) + u".tmp"; };
  auto emit = [&](const WideString& name) {
    if (name.size() >= MAX_PATH) return false;
    std::copy(name.begin(), name.end(), tempFileName);
    tempFileName[name.size()] = 0;
    return true;
  };
  // A given number only builds the name; no file is created or checked.
  if (unique != 0) {
    if (!emit(makeName(unique))) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    return unique & 0xFFFF;
  }
  // Shared by all calls and threads, and started from the tick count so that separate runs begin
  // at different numbers.
  static std::atomic<UINT> counter{static_cast<UINT>(GetTickCount64())};
  // Tries each of the 65536 numbers at most once, skipping 0 because that is the value that asks
  // for a generated name. O_EXCL claims a name atomically, and the empty file stays behind as the
  // reservation.
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    UINT n = (counter++ & 0xFFFF);
    if (n == 0) continue;
    const WideString name = makeName(n);
    const std::string native = ToNativePath(name);
    const int fd = ::open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      if (!emit(name)) {
        ::unlink(native.c_str());
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
      }
      return n;
    }
    // Any error other than an existing name ends the search.
    if (errno != EEXIST) {
      failFromErrno(native);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// A null module means the program. For a loaded library, the link map's path is resolved with
// realpath when possible; the main program's link map has an empty name and also gives the program
// file.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size) {
  WideString name;
  if (!module) {
    name = ProgramFileName();
  } else {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
      char resolved[PATH_MAX];
      name = UTF8ToWide(::realpath(map->l_name, resolved) ? resolved : map->l_name);
    } else if (map) {
      name = ProgramFileName();
    } else {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
  }
  if (size == 0 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Windows convention for a short buffer: size-1 characters and a terminator are written, size is
  // returned and ERROR_INSUFFICIENT_BUFFER is set.
  if (name.size() >= size) {
    std::copy(name.begin(), name.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(name.size());
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) {
    SetLastErrorFromErrno();
    return 0;
  }
  return copyToBuffer(UTF8ToWide(buf), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(const WCHAR* path) {
  const std::string native = ToNativePath(path ? path : u"");
  if (::chdir(native.c_str()) != 0) {
    failFromErrno(native);
    return FALSE;
  }
  return TRUE;
}

namespace {

std::mutex gCmdMutex;
// Built once and replaced by SetCommandLineArgs. Replacing deletes the old string, so a pointer
// from GetCommandLineW stays valid only until the next SetCommandLineArgs.
WideString* gCommandLine = nullptr;

WideString joinArgs(const std::vector<std::string>& args) {
  WideString line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += u' ';
    line += QuoteCommandLineArg(UTF8ToWide(args[i]));
  }
  return line;
}

}  // namespace

// Arguments without a space, tab or quote stay as they are; others are quoted. a b becomes "a b",
// an empty argument becomes "", and say "hi" becomes "say hi" with its inner quotes gone.
WideString QuoteCommandLineArg(std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) return WideString(arg);
  // Quotes inside an argument cannot be written so that the suite's splitter (which only
  // toggles on quotes) reads them back; they are dropped rather than splitting the argument.
  WideString out = u"\"";
  for (char16_t c : arg)
    if (c != u'"') out += c;
  return out + u"\"";
}

void SetCommandLineArgs(int argc, char** argv) {
  // argv[0] is replaced by the program's full file name when one is known.
  std::vector<std::string> args(argv, argv + argc);
  if (!args.empty())
    args[0] = WideToUTF8(ProgramFileName().empty() ? UTF8ToWide(args[0]) : ProgramFileName());
  std::lock_guard lock(gCmdMutex);
  delete gCommandLine;
  gCommandLine = new WideString(joinArgs(args));
}

const WCHAR* GetCommandLineW() {
  std::lock_guard lock(gCmdMutex);
  // Without SetCommandLineArgs, the line is built on first use from /proc/self/cmdline, whose
  // arguments are separated by NUL bytes.
  if (!gCommandLine) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    if (!args.empty()) args[0] = WideToUTF8(ProgramFileName());
    gCommandLine = new WideString(joinArgs(args));
  }
  return gCommandLine->c_str();
}

// copyToBuffer's size rules apply; an empty value answers 0 without setting an error.
DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  const char* v = name ? std::getenv(WideToUTF8(name).c_str()) : nullptr;
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return copyToBuffer(UTF8ToWide(v), size, buffer);
}

BOOL SetEnvironmentVariableW(const WCHAR* name, const WCHAR* value) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string n = WideToUTF8(name);
  // A null value removes the variable.
  const int r = value ? ::setenv(n.c_str(), WideToUTF8(value).c_str(), 1) : ::unsetenv(n.c_str());
  if (r != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// ANSI names are converted with AnsiToWide and forwarded.
HANDLE CreateFileA(const char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  const WideString w = AnsiToWide(name ? name : "");
  return CreateFileW(w.c_str(), access, share, sa, disposition, flags, templateFile);
}

DWORD GetFileAttributesA(const char* name) {
  return GetFileAttributesW(AnsiToWide(name ? name : "").c_str());
}

BOOL CreateDirectoryA(const char* name, LPSECURITY_ATTRIBUTES sa) {
  return CreateDirectoryW(AnsiToWide(name ? name : "").c_str(), sa);
}

// Writes a temporary file beside the target, syncs it and renames it over the target, so readers
// see either the old file or the complete new one. On failure the temporary is removed and errno
// holds the first error.
bool WriteFileAtomic(const std::string& nativePath, const void* data, std::size_t size, unsigned mode) {
  // Unique per process and call, so threads replacing the same file never share a temporary.
  static std::atomic<unsigned> serial{0};
  // "/x/atoms" written by process 1234 on its first call uses "/x/atoms.~1234-0".
  const std::string temp = nativePath + ".~" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    // EINTR retries; a write of 0 bytes counts as failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The mode is set again: the umask may have narrowed what open gave.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), nativePath.c_str()) == 0) return true;
  if (ok) err = errno;
  ::unlink(temp.c_str());
  // Restored because unlink may have changed errno.
  errno = err;
  return false;
}

// The permission bits of an existing file, including setuid, setgid and sticky, or fallback when
// the file cannot be stat'ed.
unsigned ExistingFileMode(const std::string& nativePath, unsigned fallback) {
  struct stat st {};
  return ::stat(nativePath.c_str(), &st) == 0 ? (st.st_mode & 07777) : fallback;
}
